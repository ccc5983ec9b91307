// A fit of counts made by hfgen from a true model: the run of the two
// programs in a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "driver/run_util.hpp"

namespace hf::test {

// Writes `model` (a block without counts) and `head` (a block up to its
// counts) into d, makes fit.ctl from them with hfgen (base line 1000000,
// noise from `noise_start`) and runs hyperfit with `args` on it: its results
// are fit.doc, fit.json, ... in d.
inline void fit_generated(ScratchDir& d, const std::string& model, const std::string& head,
                          int noise_start, const std::string& args = "") {
  generate(d, "fit", model, head, "--base 1000000 --noise-start " + std::to_string(noise_start));
  const auto r = d.run(kBinary + "/hyperfit", args + " fit.ctl");
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace hf::test
