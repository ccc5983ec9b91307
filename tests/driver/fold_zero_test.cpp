// The velocity zero of a mirror recording, fitted four ways. Raw channel c of
// the first half lies at (c - (NCAN/2 + 1)/2) x CN, and channel P - c, P the
// fold point, at the same velocity; hfgen --mirror P writes its model on the
// scale of the fold at P, so the model's lines lie s = (P - NCAN)/2 channels
// higher on the raw scale. The fits that keep the raw scale (the two halves
// unfolded, the mirror sum at the exact fold point) give the shift on it; the
// fold re-centres by s and gives it s x CN lower, the model's own shift.
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "driver/run_util.hpp"

namespace hf {
namespace {

using test::ScratchDir;

constexpr double kCN = 0.078125;
constexpr double kShift = 0.3;  // the model's DI, on the folded scale
// A doublet on 256 folded channels, written by hfgen without noise.
const std::string kModel =
    "DOUBLET: TRUE MODEL\n256 8 0 1 513\n0.078125 1 0 0 0.0\n"
    "0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0\n"
    "0.3 0.12 400000 0.6 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0 0\n";

// The block up to its counts: 512 raw channels, ISYM `isym` and NPLI `npli`,
// keyword lines `keywords`; DI, GA, H1 and SQ adjusted from starts off the truth.
std::string head(const std::string& keywords, int isym, int npli) {
  return "MIRROR\n" + keywords + "512 8 " + std::to_string(isym) + " 1 " + std::to_string(npli) +
         "\n0.078125 1 0 0 0.0\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0\n"
         "0.25 0.14 700000 0.5 0 0 0 0 0 0 0\n1 1 1 1 0 0 0 0 0 0 0\n";
}

// The JSON of the block `block_head` fitted to the recording about `fold_point`.
nlohmann::json fitted_block(double fold_point, const std::string& block_head) {
  ScratchDir d;
  test::generate(d, "fit", kModel, block_head,
                 "--base 1000000 --no-noise --mirror " + std::to_string(fold_point));
  const auto r = d.run(test::kExe, "--json fit.ctl");
  EXPECT_EQ(r.status, 0) << r.err;
  return nlohmann::json::parse(d.read("fit.json"))["blocks"][0];
}

// The DI fitted to the recording about `fold_point` by the block `block_head`.
double fitted_shift(double fold_point, const std::string& block_head) {
  const auto block = fitted_block(fold_point, block_head);
  EXPECT_EQ(block["status"], "fitted") << block.dump();
  if (block["status"] != "fitted") return std::numeric_limits<double>::quiet_NaN();
  return block["subspectra"][0]["parameters"]["DI"]["value"].get<double>();
}

TEST(FoldZero, RawScaleFitsHaveNoOffsetAndTheFoldHasHalfTheFoldPointsDistance) {
  const struct {
    double fold_point;
    bool whole;  // the mirror sum can be made at it
  } cases[] = {{513.0, true}, {511.0, true}, {513.3, false}, {514.6, false}, {511.5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("fold point " + std::to_string(c.fold_point));
    const double s = 0.5 * (c.fold_point - 512.0);
    const double raw = kShift + s * kCN;  // the model's shift on the raw scale
    // Unfolded, and summed at the fold point: the shift on the raw scale, to
    // the rounding of a fit without noise.
    EXPECT_NEAR(fitted_shift(c.fold_point, head("UNFOLD\n", 2, 513)), raw, 2e-5);
    if (c.whole) {
      const int npli = static_cast<int>(c.fold_point);
      EXPECT_NEAR(fitted_shift(c.fold_point, head("", 1, npli)), raw, 2e-5);
    }
    // Folded in pairs about the whole point P (a FOLD line): each channel at
    // the centre of its pair, raw channel i and raw channel P - i, half of
    // d = PLI - P above channel i of the raw scale. At a whole fold point that
    // is the raw scale itself; the fraction of a channel beyond P is known
    // from the differences of the pairs, here without noise.
    {
      const auto block = fitted_block(c.fold_point, head("FOLD\n", 2, 513));
      ASSERT_EQ(block["status"], "fitted") << block.dump();
      const auto& f = block["folded_in_pairs"];
      const double d = c.fold_point - f["pair_point"].get<double>();
      EXPECT_NEAR(f["fold_point"].get<double>(), c.fold_point, 1e-3);
      EXPECT_NEAR(block["subspectra"][0]["parameters"]["DI"]["value"].get<double>(),
                  raw - 0.5 * d * kCN, 2e-5);
      EXPECT_NEAR(f["fold_zero"].get<double>(), 0.5 * (f["pair_point"].get<double>() - 512.0) * kCN,
                  1e-6);
    }
    // Folded: s x CN lower (0.039 mm/s at 513, 0.102 at 514.6), to the
    // smoothing of the interpolation and the fold point found.
    EXPECT_NEAR(fitted_shift(c.fold_point, head("", 2, 513)), raw - s * kCN, 2e-3);
  }
}

}  // namespace
}  // namespace hf
