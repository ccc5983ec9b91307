// The fold point search of a mirror recording whose fold point lies outside
// the default window: a sextet made by hfgen, mirrored about 495.5 over 512
// channels, abandoned by default and folded with a wider window, by
// interpolation and in pairs.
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

// An iron foil of 256 folded channels: shift -0.11 mm/s on the scale of the
// fold by interpolation, width 0.12 mm/s, field 330 kOe.
const std::string kTrue =
    "TRUE\n256 8 0 1 513\n0.078125 1 0 0 0.0\n0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n"
    "0 0 0 0 0 0 0 0 0 0\n-0.11 0.12 150000 0 330 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0 0\n";

constexpr double kPoint = 495.5;
constexpr double kStep = 0.078125;

// The block up to its counts: `keywords` after the title, the start of the
// shift `shift`.
std::string head(const std::string& keywords, const std::string& shift) {
  return "MIRROR\n" + keywords + "512 8 2 1 513\n0.078125 1 0 0 0.0\n20*0\n10*0\n" + shift +
         " 0.15 250000 0 320 0 0 0 0 0 0\n1 1 1 0 1 0 0 0 0 0 0\n";
}

test::RunResult run_mirror(ScratchDir& d, const std::string& block_head) {
  test::generate(d, "fit", kTrue, block_head,
                 "--base 100000 --noise-start 3 --mirror " + std::to_string(kPoint));
  return d.run(kBinary + "/hyperfit", "--json fit.ctl");
}

TEST(FoldSearch, AFoldPointBeyondTheWindowAbandonsTheBlock) {
  ScratchDir d;
  const auto r = run_mirror(d, head("", "-0.05"));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string message =
      "the fold point search found its best whole point 519 at the end of its window 505 to 519 "
      "(NCAN +- 7): the fold point most likely lies beyond it; search wider with window=all (385 "
      "to 641) or window=LOW:HIGH on a FOLDPOINT line (or the FOLD line) after the block's title";
  EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
  EXPECT_NE(d.read("fit.doc").find(message), std::string::npos);
  EXPECT_TRUE(test::subspectrum_rows(lines_of(d.read("fit.doc"))).empty());
}

// The wider window on a FOLDPOINT line (the fold by interpolation) and on the
// FOLD line (the fold in pairs, started from that search): the fold point
// within a tenth of a channel, the values within 3 sigma. The pairs' scale has
// its zero (496 - 512) / 2 channels below the fold's, and the shift's start
// is given on it.
TEST(FoldSearch, AWiderWindowFindsIt) {
  const struct {
    const char* what;
    std::string head;
    double shift;  // the true shift on the fold's scale
  } cases[] = {
      {"by interpolation", head("FOLDPOINT window=all\n", "-0.05"), -0.11},
      {"in pairs", head("FOLD window=all\n", "-0.70"), -0.11 - 8.0 * kStep},
      {"in pairs, window asked on FOLDPOINT", head("FOLD\nFOLDPOINT window=450:540\n", "-0.70"),
       -0.11 - 8.0 * kStep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    const auto r = run_mirror(d, c.head);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = test::subspectrum_rows(lines_of(d.read("fit.doc")));
    ASSERT_EQ(rows.size(), 1u) << r.out;
    EXPECT_LT(std::fabs(rows[0].value(1) - c.shift), 3.0 * rows[0].sigma(1));
    EXPECT_LT(std::fabs(rows[0].value(5) - 330.0), 3.0 * rows[0].sigma(5));
    const auto block = nlohmann::json::parse(d.read("fit.json"))["blocks"].at(0);
    const double qui2 = block["QUI2"].get<double>();
    if (block.contains("folded_in_pairs")) {
      const auto& fold = block["folded_in_pairs"];
      EXPECT_EQ(fold["pair_point"], 496);
      EXPECT_NEAR(fold["fold_point"].get<double>(), kPoint, 0.1);
      EXPECT_LT(std::fabs(rows[0].value(2) - 0.12), 3.0 * rows[0].sigma(2));
      EXPECT_GT(qui2, 0.8);
      EXPECT_LT(qui2, 1.25);
    } else {
      EXPECT_NEAR(block["fold"]["point"].get<double>(), kPoint, 0.1);
      // The interpolation smooths the counts (QUI2 below 1 at a fold point
      // near NCAN + 1); here it also sums the 17 top channels of the first
      // half with channels of the same half, which hfgen does not record as
      // their mirror.
      EXPECT_GT(qui2, 0.5);
      EXPECT_LT(qui2, 1.3);
    }
  }
}

// A fold in pairs about a point of its own does not take the search's point:
// the search ending at its window does not abandon it.
TEST(FoldSearch, AFoldPointOfItsOwnNeedsNoWindow) {
  ScratchDir d;
  const auto r = run_mirror(d, head("FOLD point=495.5\n", "-0.70"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("the fold point search found"), std::string::npos) << r.out;
  const auto block = nlohmann::json::parse(d.read("fit.json"))["blocks"].at(0);
  EXPECT_EQ(block["folded_in_pairs"]["fold_point"], kPoint);
  EXPECT_LT(block["QUI2"].get<double>(), 1.25);
}

// A window asked for where no fold point is searched, or one that cannot be
// searched, abandons the block with a message.
TEST(FoldSearch, WindowsThatCannotBeSearched) {
  const struct {
    const char* what;
    std::string head;
    std::string message;
  } cases[] = {
      {"mirror sum",
       "MIRROR\nFOLDPOINT window=all\n512 8 1 1 513\n0.078125 1 0 0 0.0\n20*0\n"
       "10*0\n-0.05 0.15 250000 0 320 0 0 0 0 0 0\n1 1 1 0 1 0 0 0 0 0 0\n",
       "window= asks for a wider fold point search, but with ISYM = 1 the halves are summed at "
       "NPLI, which is not searched; a fold point search needs ISYM = 2"},
      {"beyond half the channels", head("FOLDPOINT window=300:\n", "-0.05"),
       "window=300: of the fold point search reaches beyond the fold points that pair at least "
       "half the channels: with NCAN = 512 they lie within 385 to 641 (window=all)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    const auto r = run_mirror(d, c.head);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace hf
