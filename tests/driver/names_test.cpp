#include "driver/names.hpp"

#include <gtest/gtest.h>

namespace hf {
namespace {

struct NameCase {
  const char* control;
  const char* report;
  const char* calc;
};

TEST(DeriveNames, CutAtFirstPointOfTheFileNamePart) {
  const NameCase cases[] = {
      {"essai.ctl", "essai.doc", "essai_calc.exp"},
      {"./essai.ctl", "./essai.doc", "./essai_calc.exp"},
      {"../data/run.ctl", "../data/run.doc", "../data/run_calc.exp"},
      {"essai.v2.ctl", "essai.doc", "essai_calc.exp"},
      {"dir.v1/essai", "dir.v1/essai.doc", "dir.v1/essai_calc.exp"},
      {"essai", "essai.doc", "essai_calc.exp"},
      {"/abs/path/fe.txt", "/abs/path/fe.doc", "/abs/path/fe_calc.exp"},
  };
  for (const auto& c : cases) {
    const RunNames n = derive_names(c.control);
    EXPECT_EQ(n.report, c.report) << c.control;
    EXPECT_EQ(n.calc, c.calc) << c.control;
  }
}

TEST(DeriveNames, EveryEnding) {
  const RunNames n = derive_names("fe.ctl");
  EXPECT_EQ(n.fit, "fe.fit");
  EXPECT_EQ(n.table, "fe.dat");
  EXPECT_EQ(n.params, "fe.par");
  EXPECT_EQ(n.dist, "fe.dis");
  EXPECT_EQ(n.stem, "fe");
}

}  // namespace
}  // namespace hf
