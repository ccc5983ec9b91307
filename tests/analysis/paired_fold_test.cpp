// Mirror recordings folded in pairs (FOLD): a sextet made by hfgen, folded in
// pairs against the interpolating fold of the same counts; the blocks that
// cannot be folded in pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "driver/run_util.hpp"
#include "support/report_columns.hpp"

namespace hf {
namespace {

using test::kBinary;
using test::lines_of;
using test::ScratchDir;

// A sextet of 256 folded channels: shift 0.20 mm/s on the scale of the fold
// by interpolation (its zero at the fold point), width 0.13 mm/s, field
// 330 kOe. The pairs' scale has its zero (P - NCAN) / 2 channels higher.
const std::string kTrue =
    "TRUE\n256 8 0 1 513\n0.078125 1 0 0 0.0\n0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n"
    "0 0 0 0 0 0 0 0 0 0\n0.20 0.13 300000 -0.05 330 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0 0\n";

// The block up to its counts: `keywords` after the title, then the layout of
// a 512-channel mirror recording with ISYM `isym`.
std::string head(const std::string& keywords, int isym = 2) {
  return "MIRROR\n" + keywords + "512 8 " + std::to_string(isym) +
         " 1 513\n0.078125 1 0 0 0.0\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
         "0 0 0 0 0 0 0 0 0 0\n0.22 0.14 560000 -0.03 326 0 0 0 0 0 0\n1 1 1 1 1 0 0 0 0 0 0\n";
}

// Makes fit.ctl in d from the recording mirrored about `fold_point` and
// `block_head`, and runs it.
test::RunResult run_mirror(ScratchDir& d, const std::string& block_head, double fold_point = 514.79,
                           const std::string& args = "") {
  test::generate(d, "fit", kTrue, block_head,
                 "--base 1000000 --noise-start 11 --mirror " + std::to_string(fold_point));
  return d.run(kBinary + "/hyperfit", args + " fit.ctl");
}

TEST(FoldInPairs, KeepsTheWidthsAndTheNoiseOfTheCounts) {
  ScratchDir interpolated, paired;
  ASSERT_EQ(run_mirror(interpolated, head("")).status, 0);
  const auto r = run_mirror(paired, head("FOLD\n"), 514.79, "--json");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto f = test::subspectrum_rows(lines_of(interpolated.read("fit.doc")));
  const auto p = test::subspectrum_rows(lines_of(paired.read("fit.doc")));
  ASSERT_EQ(f.size(), 1u);
  ASSERT_EQ(p.size(), 1u);
  // The interpolation smooths the counts: broader lines, smaller deviations.
  EXPECT_GT(f[0].value(2), 0.13 + 5.0 * f[0].sigma(2));
  EXPECT_LT(std::fabs(p[0].value(2) - 0.13), 3.0 * p[0].sigma(2));
  EXPECT_GT(p[0].sigma(2), 1.1 * f[0].sigma(2));
  // The shift on the pairs' scale, 1.5 channels above the fold's.
  EXPECT_LT(std::fabs(p[0].value(1) - (0.20 + 1.5 * 0.078125)), 3.0 * p[0].sigma(1));
  EXPECT_LT(std::fabs(p[0].value(5) - 330.0), 3.0 * p[0].sigma(5));

  const std::string doc = paired.read("fit.doc");
  EXPECT_NE(doc.find("FOLDED IN PAIRS WITHOUT INTERPOLATION: CHANNEL I WITH CHANNEL   515 - I"),
            std::string::npos);
  EXPECT_NE(doc.find("2 CHANNELS WITHOUT A MIRROR CHANNEL"), std::string::npos);
  const auto json = nlohmann::json::parse(paired.read("fit.json"));
  const auto& block = json["blocks"].at(0);
  const auto& fold = block["folded_in_pairs"];
  EXPECT_EQ(fold["pair_point"], 515);
  EXPECT_EQ(fold["unpaired_channels"], 2);
  EXPECT_FALSE(fold["fold_point_given"].get<bool>());
  EXPECT_NEAR(fold["fold_zero"].get<double>(), 1.5 * 0.078125, 1e-6);
  // The fold point from the differences of the pairs, with its deviation.
  EXPECT_LT(std::fabs(fold["fold_point"].get<double>() - 514.79),
            3.0 * fold["fold_point_sd"].get<double>());
  EXPECT_LT(fold["fold_point_sd"].get<double>(), 0.05);
  // Folded counts are sums of two counts: QUI2 near 1, not near 0.5.
  EXPECT_GT(block["QUI2"].get<double>(), 0.8);
}

// A fold point given on the line pairs about it, here one whole channel
// below NCAN + 1: the top channels lose their mirror channel.
TEST(FoldInPairs, AtTheFoldPointGiven) {
  ScratchDir d;
  const auto r = run_mirror(d, head("FOLD point=510.0\n"), 510.0, "--json");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto p = test::subspectrum_rows(lines_of(d.read("fit.doc")));
  ASSERT_EQ(p.size(), 1u);
  EXPECT_LT(std::fabs(p[0].value(2) - 0.13), 3.0 * p[0].sigma(2));
  EXPECT_LT(std::fabs(p[0].value(1) - (0.20 - 0.078125)), 3.0 * p[0].sigma(1));
  const auto fold = nlohmann::json::parse(d.read("fit.json"))["blocks"].at(0)["folded_in_pairs"];
  EXPECT_EQ(fold["fold_point"], 510.0);
  EXPECT_EQ(fold["fold_point_sd"], 0.0);
  EXPECT_EQ(fold["pair_point"], 510);
  EXPECT_EQ(fold["unpaired_channels"], 3);
  EXPECT_TRUE(fold["fold_point_given"].get<bool>());
  EXPECT_NE(d.read("fit.doc").find("(GIVEN BY THE FOLD LINE)"), std::string::npos);
}

TEST(FoldInPairs, BlocksThatCannotBeFoldedInPairsAreAbandoned) {
  const struct {
    const char* name;
    std::string head;
    std::string message;
  } cases[] = {
      {"not a mirror recording", head("FOLD\n", 0),
       "FOLD: ISYM = 0: the block is not a mirror recording"},
      {"sum at a whole channel", head("FOLD\n", 1), "FOLD: ISYM = 1: the sum at NPLI"},
      {"with UNFOLD", head("FOLD\nUNFOLD\n"), "FOLD: the block is fitted unfolded (UNFOLD)"},
      {"in a series", head("FOLD\nSERIES blocks=2 mode=sequential\n"),
       "FOLD: the block is part of a series"},
      {"fold point far off", head("FOLD point=700\n"),
       "FOLD: the fold point 700.00 leaves more than half the channels without a pair; with NCAN "
       "= 512 it must lie between 385 and 641"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir d;
    const auto r = run_mirror(d, c.head);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(d.read("fit.doc").find("QUI2 ="), std::string::npos);
  }
}

}  // namespace
}  // namespace hf
