// Whether the error bars can be trusted: spectra of one known truth, each with
// its own Poisson noise, are fitted with a bootstrap. The pulls (value minus
// truth over the covariance deviation) must spread by 1, and the bootstrap's
// 68 % intervals must hold the truth 68 % of the time. The number of spectra
// is HF_COVERAGE_SPECTRA (default 40, the short check of every test run;
// `make check-coverage` runs 1000); the bounds are those of 1000 spectra,
// 0.07 and 4.5 %, widened by the square root of 1000 over the number run.
#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
}  // namespace hf
