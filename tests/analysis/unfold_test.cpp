// Mirror recordings fitted unfolded: a recording whose second half runs at
// another velocity step than the first, made by hfgen, fitted as its two
// halves against its fold; the blocks that cannot be unfolded.
#include <gtest/gtest.h>

#include <array>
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

// A sextet of 256 folded channels: true shift -0.11 mm/s on the folded scale,
// width 0.12 mm/s, field 330 kOe.
const std::string kTrue =
    "TRUE\n256 8 0 1 513\n0.078125 1 0 0 0.0\n0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n"
    "0 0 0 0 0 0 0 0 0 0\n-0.11 0.12 400000 0 330 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0 0\n";
constexpr double kFoldPoint = 513.3;
constexpr double kSecondStep = 1.006;
constexpr double kCN = 0.078125;

// The block up to its counts: `keywords` after the title, then the layout of
// a mirror recording of `ncan` channels with ISYM `isym`.
std::string head(const std::string& keywords, int isym = 2, int ncan = 512) {
  return "MIRROR\n" + keywords + std::to_string(ncan) + " 8 " + std::to_string(isym) +
         " 1 513\n0.078125 1 0 0 0.0\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
         "0 0 0 0 0 0 0 0 0 0\n-0.1 0.14 700000 0 325 0 0 0 0 0 0\n1 1 1 0 1 0 0 0 0 0 0\n";
}

// Makes fit.ctl in d from the mirror recording and `block_head`, and runs it.
test::RunResult run_mirror(ScratchDir& d, const std::string& block_head,
                           const std::string& args = "") {
  test::generate(d, "fit", kTrue, block_head,
                 "--base 1000000 --noise-start 5 --mirror " + std::to_string(kFoldPoint) +
                     " --second-step " + std::to_string(kSecondStep));
  return d.run(kBinary + "/hyperfit", args + " fit.ctl");
}

TEST(UnfoldedMirror, RecoversTheSecondStepAndNarrowsTheLines) {
  ScratchDir folded, unfolded;
  ASSERT_EQ(run_mirror(folded, head("")).status, 0);
  const auto r = run_mirror(unfolded, head("UNFOLD\n"), "--json");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto f = test::subspectrum_rows(lines_of(folded.read("fit.doc")));
  const auto u = test::subspectrum_rows(lines_of(unfolded.read("fit.doc")));
  ASSERT_EQ(f.size(), 1u);
  ASSERT_EQ(u.size(), 1u);
  // The fold of two scales broadens the lines; the halves fitted apart do not.
  EXPECT_LT(u[0].value(2), f[0].value(2) - 3.0 * f[0].sigma(2));
  EXPECT_LT(std::fabs(u[0].value(2) - 0.12), 3.0 * u[0].sigma(2));
  EXPECT_LT(std::fabs(u[0].value(5) - 330.0), 3.0 * u[0].sigma(5));

  const auto json = nlohmann::json::parse(unfolded.read("fit.json"));
  const auto& s = json["blocks"][0]["unfolded"];
  const double ratio = s["step_ratio"];
  const double ratio_sd = s["step_ratio_sd"];
  EXPECT_GT(ratio_sd, 0.0);
  EXPECT_LT(std::fabs(ratio - kSecondStep), 3.0 * ratio_sd);
  EXPECT_NEAR(double(s["second_step"]), ratio * kCN, 1e-6);
  // The first half's zero is the centre of its channels; the fold's lies
  // (PLI - NCAN) / 2 channels from it (the fold point found is pulled off the
  // true one by the two steps, so the shift is checked at the true one). The
  // second half's true offset follows from the fold point and the two steps.
  const double PLI = s["fold_point"];
  EXPECT_NEAR(double(s["fold_zero"]), 0.5 * (PLI - 512.0) * kCN, 1e-6);
  const double s0 = 0.5 * (kFoldPoint - 512.0);
  EXPECT_LT(std::fabs(u[0].value(1) - s0 * kCN - -0.11), 3.0 * u[0].sigma(1));
  const double offset = kSecondStep * (kFoldPoint - 513.0 - s0) * kCN + s0 * kCN;
  EXPECT_LT(std::fabs(double(s["offset"]) - offset), 3.0 * double(s["offset_sd"]));

  const std::string doc = unfolded.read("fit.doc");
  EXPECT_NE(doc.find("UNFOLDED MIRROR RECORDING, PLI="), std::string::npos);
  EXPECT_NE(doc.find("RATIO OF THE STEPS"), std::string::npos);
}

// With fit=none the second half keeps the scale given: a wrong ratio then
// leaves the fit worse than the fitted one.
TEST(UnfoldedMirror, ScaleHeldWhenNotFitted) {
  ScratchDir held;
  ASSERT_EQ(run_mirror(held, head("UNFOLD ratio=1.006 offset=0.0233 fit=none\n"), "--json").status,
            0);
  const auto json = nlohmann::json::parse(held.read("fit.json"));
  const auto& s = json["blocks"][0]["unfolded"];
  EXPECT_NEAR(double(s["step_ratio"]), 1.006, 1e-6);
  EXPECT_EQ(double(s["step_ratio_sd"]), 0.0);
  EXPECT_NEAR(double(s["offset"]), 0.0233, 1e-6);
}

// The deviations of DI, GA, H1 and CH and of the base line in a block's JSON.
std::array<double, 5> deviations(const nlohmann::json& block) {
  const auto& p = block["subspectra"][0]["parameters"];
  return {p["DI"]["sd"].get<double>(), p["GA"]["sd"].get<double>(), p["H1"]["sd"].get<double>(),
          p["CH"]["sd"].get<double>(), block["base_line"]["sd"].get<double>()};
}

// Halves of 1e6 and 1e7 counts, the scale held at the truth: the values the
// halves share have the deviation of the two halves alone combined,
// 1 / sqrt(1 / sd1^2 + 1 / sd2^2), and the first half's base line that of the
// first half alone. Each half alone is a spectrum of its channels and counts
// made apart.
TEST(UnfoldedMirror, HalvesOfDifferentCountsCombineByTheirOwnDeviations) {
  ScratchDir unfolded;
  const double offset = (kFoldPoint - 513.0) * kCN;
  test::generate(unfolded, "fit", kTrue,
                 head("UNFOLD offset=" + std::to_string(offset) + " fit=none\n"),
                 "--base 1000000 --second-base 10000000 --noise-start 5 --mirror " +
                     std::to_string(kFoldPoint));
  const auto r = unfolded.run(kBinary + "/hyperfit", "--json fit.ctl");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto u = deviations(nlohmann::json::parse(unfolded.read("fit.json"))["blocks"][0]);
  std::array<double, 5> alone[2];
  for (int half = 0; half < 2; ++half) {
    ScratchDir d;
    test::generate(d, "fit", kTrue,
                   "HALF\n256 8 0 1 513\n0.078125 1 0 0 0.0\n"
                   "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0\n"
                   "-0.1 0.14 700000 0 325 0 0 0 0 0 0\n1 1 1 0 1 0 0 0 0 0 0\n",
                   std::string("--base ") + (half == 0 ? "1000000" : "10000000") +
                       " --noise-start " + std::to_string(6 + half));
    ASSERT_EQ(d.run(kBinary + "/hyperfit", "--json fit.ctl").status, 0);
    alone[half] = deviations(nlohmann::json::parse(d.read("fit.json"))["blocks"][0]);
  }
  for (const std::size_t v : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(v);
    const double a = alone[0][v];
    const double b = alone[1][v];
    const double combined = 1.0 / std::sqrt(1.0 / (a * a) + 1.0 / (b * b));
    EXPECT_NEAR(u[v], combined, 0.1 * combined);
  }
  EXPECT_NEAR(u[4], alone[0][4], 0.1 * alone[0][4]);
}

// A recording whose last raw channel counted for 60 % of the dwell, as a data
// file: the unfolded fit of all 512 channels is spoiled by it; left out (NCAN
// one smaller, the FILE line choosing the channels), the halves are one
// channel apart and the fit finds every true value. A short first channel
// left out puts the longer half on the other side, and the zero of the first
// half half a channel on.
TEST(UnfoldedMirror, ShortChannelLeftOutAtEitherEndGivesUnequalHalves) {
  ScratchDir d;
  test::write_file(d / "true.ctl", kTrue);
  const auto record = [&](const std::string& dwell) {
    const auto g = d.run(kBinary + "/hfgen", "--base 1000000 --noise-start 5 --mirror " +
                                                 std::to_string(kFoldPoint) + " --second-step " +
                                                 std::to_string(kSecondStep) + " " + dwell +
                                                 " --format columns -o d.asc true.ctl");
    ASSERT_EQ(g.status, 0) << g.err;
  };
  const auto fit = [&](int ncan, const std::string& keys) {
    test::write_file(d / "fit.ctl", head("UNFOLD\n", 2, ncan) + "FILE d.asc" + keys + "\n");
    const auto r = d.run(kBinary + "/hyperfit", "--json fit.ctl");
    EXPECT_EQ(r.status, 0) << r.err;
    return nlohmann::json::parse(d.read("fit.json"))["blocks"][0];
  };
  record("--last-dwell 0.6");
  const auto kept = fit(512, "");
  EXPECT_GT(double(kept["unfolded"]["qui2_second_half"]), 10.0);

  const struct {
    const char* name;
    std::string dwell;  // hfgen's option for the short channel
    std::string keys;   // of the FILE line
    int first_half;     // its channels
    int dropped;        // the leading channels left out
  } cases[] = {
      {"last channel left out", "--last-dwell 0.6", " last=511", 256, 0},
      {"first channel left out", "--first-dwell 0.6", " first=2", 255, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record(c.dwell);
    const auto b = fit(511, c.keys);
    ASSERT_EQ(b["status"], "fitted") << d.read("fit.doc");
    EXPECT_EQ(int(b["N"]), c.first_half);
    const auto& u = b["unfolded"];
    EXPECT_LE(double(u["qui2_first_half"]), 1.1);
    EXPECT_LE(double(u["qui2_second_half"]), 1.1);
    const auto& p = b["subspectra"][0]["parameters"];
    const auto within = [](const nlohmann::json& v, double truth) {
      EXPECT_LT(std::fabs(double(v["value"]) - truth), 3.0 * double(v["sd"])) << v;
    };
    within(p["GA"], 0.12);
    within(p["H1"], 400000.0);
    within(p["CH"], 330.0);
    EXPECT_LT(std::fabs(double(u["step_ratio"]) - kSecondStep), 3.0 * double(u["step_ratio_sd"]));
    // The shift on the first half's scale: the true one on the folded scale
    // plus that scale's zero, taken at the true fold point, which a leading
    // channel left out moves down by two (the sum of a pair's channels).
    const double PLI = kFoldPoint - 2.0 * c.dropped;
    const double zero = 0.5 * (PLI - 511.0 + 255.0 - c.first_half) * kCN;
    within(p["DI"], -0.11 + zero);
  }
}

TEST(UnfoldedMirror, BlocksThatCannotBeUnfoldedAreAbandoned) {
  const struct {
    const char* name;
    std::string head;
    std::string message;
  } cases[] = {
      {"not a mirror recording", head("UNFOLD\n", 0),
       "UNFOLD: ISYM = 0: the block is not a mirror recording"},
      {"fold at a whole channel", head("UNFOLD\n", 1),
       "UNFOLD: ISYM = 1: the fold at a whole channel sums the halves as they are read"},
      {"in a series", head("UNFOLD\nSERIES blocks=2 mode=sequential\n"),
       "UNFOLD: the block is part of a series"},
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
