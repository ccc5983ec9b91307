// Whether the error bars can be trusted: spectra of one known truth, each with
// its own Poisson noise, are fitted with a bootstrap. The pulls (value minus
// truth over the covariance deviation) must spread by 1, and the bootstrap's
// 68 % intervals must hold the truth 68 % of the time. The number of spectra
// is HF_COVERAGE_SPECTRA (default 40, the short check of every test run;
// `make check-coverage` runs 1000); the bounds are those of 1000 spectra,
// 0.07 and 4.5 %, widened by the square root of 1000 over the number run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "driver/run_util.hpp"

namespace hf {
namespace {

using nlohmann::json;
using test::kBinary;
using test::ScratchDir;

const std::string kCases = std::string(HF_SOURCE_DIR) + "/tests/coverage/";

int spectra() {
  const char* n = std::getenv("HF_COVERAGE_SPECTRA");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 40;
}

struct Tally {
  double pulls = 0.0, squares = 0.0;
  int n = 0, covered = 0;
};

// Fits `spectra()` spectra of the case and checks every value of `truth`.
void check(const std::string& name, const std::map<std::string, double>& truth) {
  ScratchDir d;
  const int m = spectra();
  std::map<std::string, Tally> tally;
  for (int i = 1; i <= m; ++i) {
    const auto g = d.run(kBinary + "/hfgen", "--noise-start " + std::to_string(1000 + i) +
                                                 " --header '" + kCases + name +
                                                 ".head' -o c.ctl '" + kCases + name + ".model'");
    ASSERT_EQ(g.status, 0) << g.err;
    const auto r = d.run(kBinary + "/hyperfit",
                         "--json --bootstrap 200 --seed " + std::to_string(i) + " c.ctl");
    ASSERT_EQ(r.status, 0) << r.err;
    const json block = json::parse(d.read("c.json"))["blocks"].at(0);
    const json& params = block["subspectra"][0]["parameters"];
    for (const json& v : block["bootstrap"]["values"]) {
      const std::string what = v["name"];
      const auto t = truth.find(what);
      ASSERT_NE(t, truth.end()) << what;
      const std::string key = what.substr(0, what.find(' '));
      const json& fitted = key == "base" ? block["base_line"] : params[key];
      const double value = key == "base" ? fitted["fitted"] : fitted["value"];
      const double pull = (value - t->second) / fitted["sd"].get<double>();
      Tally& s = tally[what];
      s.pulls += pull;
      s.squares += pull * pull;
      ++s.n;
      s.covered += v["interval_68"][0] <= t->second && t->second <= v["interval_68"][1] ? 1 : 0;
    }
  }
  const double widen = std::sqrt(1000.0 / m);
  std::printf(
      "%s, %d spectra: pull mean, pull spread (1 +- %.3f), 68 %% coverage (68 +- %.1f %%)\n",
      name.c_str(), m, 0.07 * widen, 4.5 * widen);
  for (const auto& [what, s] : tally) {
    const double mean = s.pulls / s.n;
    const double spread = std::sqrt((s.squares - s.n * mean * mean) / (s.n - 1));
    const double coverage = 100.0 * s.covered / s.n;
    std::printf("  %-24s %7.3f %7.3f %7.1f %%\n", what.c_str(), mean, spread, coverage);
    EXPECT_NEAR(spread, 1.0, 0.07 * widen) << name << ": " << what;
    EXPECT_NEAR(coverage, 68.0, 4.5 * widen) << name << ": " << what;
  }
  std::fflush(stdout);
}

TEST(Coverage, Sextet) {
  check("sextet", {{"DI of subspectrum 1", 0.20},
                   {"GA of subspectrum 1", 0.12},
                   {"H1 of subspectrum 1", 400000.0},
                   {"SQ of subspectrum 1", -0.05},
                   {"CH of subspectrum 1", 330.0},
                   {"base line", 1.0e6}});
}

TEST(Coverage, Doublet) {
  check("doublet", {{"DI of subspectrum 1", 0.30},
                    {"GA of subspectrum 1", 0.13},
                    {"H1 of subspectrum 1", 150000.0},
                    {"SQ of subspectrum 1", 0.80},
                    {"base line", 1.0e6}});
}

// A mirror recording folded in pairs (FOLD): for each fold point, spectra
// made by hfgen --mirror are fitted folded in pairs and unfolded (UNFOLD
// fit=offset, the same model with a base line for each half). The width must
// come out true within 1 % on average, the pulls of DI, GA, CH and the fold
// point spread by 1, QUI2 average 1, and the folded fit agree with the
// unfolded one within 0.3 sigma on average. Bounds: 0.1 on the spread, 0.05
// on QUI2 and 0.3 on the difference for 1000 spectra, widened by the square
// root of 1000 over the number run (the unfolded shift rests on the first
// half alone, the second's offset being free, so the two shifts differ by
// about one sigma from spectrum to spectrum); the mean width is held to its
// bound as it stands.
struct FoldTally {
  double sum = 0.0, squares = 0.0;
  int n = 0;
  void add(double x) {
    sum += x;
    squares += x * x;
    ++n;
  }
  double mean() const { return sum / n; }
  double spread() const { return std::sqrt((squares - n * mean() * mean()) / (n - 1)); }
};

void check_fold(double fold_point) {
  ScratchDir d;
  const int m = spectra();
  const double widen = std::sqrt(1000.0 / m);
  // The truth of tests/coverage/mirror.model, whose shift is on the scale of
  // the interpolating fold (its zero at the fold point). The pairs' scale has
  // its zero (P - NCAN) / 2 channels higher, P the whole fold point of the
  // pairs; the unfolded fit's, the first half's, (PLI - NCAN) / 2 channels.
  const double CN = 0.078125;
  const std::map<std::string, double> truth = {{"DI", 0.20}, {"GA", 0.13}, {"CH", 330.0}};
  std::map<std::string, FoldTally> pulls, differences;
  FoldTally width, qui2;
  for (int i = 1; i <= m; ++i) {
    const auto g = d.run(kBinary + "/hfgen",
                         "--base 1000000 --mirror " + std::to_string(fold_point) +
                             " --noise-start " + std::to_string(5000 + i) + " --header '" + kCases +
                             "mirror.head' -o f.ctl '" + kCases + "mirror.model'");
    ASSERT_EQ(g.status, 0) << g.err;
    std::string text = d.read("f.ctl");
    const std::size_t at = text.find("\nFOLD\n");
    ASSERT_NE(at, std::string::npos);
    test::write_file(d / "u.ctl", text.replace(at, 6, "\nUNFOLD fit=offset\n"));
    const auto rf = d.run(kBinary + "/hyperfit", "--json f.ctl");
    ASSERT_EQ(rf.status, 0) << rf.err;
    const auto ru = d.run(kBinary + "/hyperfit", "--json u.ctl");
    ASSERT_EQ(ru.status, 0) << ru.err;
    const json folded = json::parse(d.read("f.json"))["blocks"].at(0);
    const json unfolded = json::parse(d.read("u.json"))["blocks"].at(0);
    ASSERT_TRUE(folded.contains("folded_in_pairs")) << folded.dump();
    const json& f = folded["folded_in_pairs"];
    const double pairs_zero = 0.5 * (f["pair_point"].get<double>() - 512.0) * CN;
    const double first_half_zero = 0.5 * (fold_point - 512.0) * CN;
    const json& fp = folded["subspectra"][0]["parameters"];
    const json& up = unfolded["subspectra"][0]["parameters"];
    for (const auto& [key, t] : truth) {
      const bool shift = key == "DI";
      const double value = fp[key]["value"].get<double>() - (shift ? pairs_zero : 0.0);
      const double sd = fp[key]["sd"].get<double>();
      pulls[key].add((value - t) / sd);
      const double other = up[key]["value"].get<double>() - (shift ? first_half_zero : 0.0);
      differences[key].add((value - other) / sd);
    }
    pulls["fold point"].add((f["fold_point"].get<double>() - fold_point) /
                            f["fold_point_sd"].get<double>());
    width.add(fp["GA"]["value"].get<double>());
    qui2.add(folded["QUI2"].get<double>());
  }
  std::printf("fold in pairs at %.2f, %d spectra: GA %.5f (0.13 +- 1 %%), QUI2 %.4f (1 +- %.3f)\n",
              fold_point, m, width.mean(), qui2.mean(), 0.05 * widen);
  EXPECT_NEAR(width.mean(), 0.13, 0.0013) << fold_point;
  EXPECT_NEAR(qui2.mean(), 1.0, 0.05 * widen) << fold_point;
  std::printf("  %-12s %9s %9s %16s\n", "value", "pull mean", "spread", "folded-unfolded");
  for (const auto& [what, p] : pulls) {
    const bool compared = differences.count(what) != 0;
    const double diff = compared ? differences.at(what).mean() : 0.0;
    std::printf("  %-12s %9.3f %9.3f %16.3f\n", what.c_str(), p.mean(), p.spread(), diff);
    EXPECT_NEAR(p.spread(), 1.0, 0.1 * widen) << fold_point << ": " << what;
    if (compared) {
      EXPECT_LT(std::fabs(diff), 0.3 * widen) << fold_point << ": " << what;
    }
  }
  std::fflush(stdout);
}

TEST(Coverage, FoldInPairs) {
  for (const double p : {513.0, 513.5, 514.79, 516.0}) check_fold(p);
}

}  // namespace
}  // namespace hf
