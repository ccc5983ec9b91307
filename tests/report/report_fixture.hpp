// Records with the report (unit 12) and the console on string streams, for the
// tests of the report writers.
#pragma once

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/records.hpp"

namespace hf::test {

// Relative tolerance of a few roundings in single precision.
inline constexpr float kRelTol = 8.0f * std::numeric_limits<float>::epsilon();

inline std::string sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    r = std::make_unique<Records>();
    r->io.attach(12, std::make_unique<std::ostringstream>());
    r->io.set_console(console);
  }

  std::string report_text() { return dynamic_cast<std::ostringstream&>(r->io.out(12)).str(); }

  // The report as lines, without their line ends.
  std::vector<std::string> report_lines() {
    std::vector<std::string> out;
    std::istringstream in(report_text());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  // Sets N channels of YEXP and YCALC to v (NP must be set first: YCALC is
  // column NP+2 of FITA).
  void flat_spectrum(int n, real v) {
    r->un.N = n;
    for (int i = 1; i <= n; ++i) {
      r->un.YEXP(i) = v;
      r->un.YCALC(i) = v;
    }
  }

  std::unique_ptr<Records> r;
  std::ostringstream console;
};

}  // namespace hf::test
