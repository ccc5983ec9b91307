// Whether a fit converged, told apart from what stopped it: hfgen spectra
// fitted with each stop rule, a fit cut while it still moves, a thin
// textured foil that the sigma rule brings to rest, and the FIT line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "driver/generated_fit.hpp"
#include "driver/run_util.hpp"

namespace hf {
namespace {

using nlohmann::json;
using test::ScratchDir;

// A sextet of 398 kOe with a small quadrupole shift 2ε over 512 channels of
// 0.05 mm/s, and its fit from DI 0.25, 2ε = 0 (keyword lines in `keywords`).
const std::string kSextetModel =
    "SEXTET 398 KOE: TRUE MODEL\n512 8 0 1 1025\n0.05 1 0 0 0.0\n"
    "0 0 0 0 0 0 0 0 0 1 10*0\n10*0\n0.296 0.13 150000 0.006 398 6*0\n11*0\n";
std::string sextet_head(const std::string& keywords = "") {
  return "SEXTET FROM DI 0.25, 2EPS 0\n" + keywords +
         "512 8 0 1 1025\n0.05 1 0 0 0.0\n20*0\n10*0\n0.25 0.14 140000 0.0 395 6*0\n"
         "1 1 1 1 1 6*0\n";
}

// A thin foil (effective thickness 0.05) with the texture <cos²θ> = 0.10, in
// the transmission integral, 4e7 counts a channel; fitted from the powder.
const std::string kTextureModel =
    "THIN TEXTURED FOIL: TRUE MODEL\nTHICK fs=0.7\nTEXTURE sub=1 c=0.10\n256 8 0 1 513\n"
    "0.05 1 0 0 0.0\n0 0 0 0 0 0 0 0 0 1 10*0\n10*0\n0.0 0.12 0.05 0 330 6*0\n11*0\n";
const std::string kTextureHead =
    "THIN TEXTURED FOIL\nTHICK fs=0.7\nTEXTURE sub=1 c=0.333333 fit=c\n256 8 0 1 513\n"
    "0.05 1 0 0 0.0\n20*0\n10*0\n0.03 0.14 0.04 0 325 6*0\n1 1 1 0 1 6*0\n";

struct Fit {
  json block;
  std::string console;
};

Fit fit(const std::string& model, const std::string& head, int noise, const std::string& args,
        const std::string& base = "1000000") {
  ScratchDir d;
  test::generate(d, "fit", model, head,
                 "--base " + base + " --noise-start " + std::to_string(noise));
  const auto r = d.run(test::kExe, args + " --json fit.ctl");
  EXPECT_EQ(r.status, 0) << r.err;
  return {json::parse(d.read("fit.json"))["blocks"].at(0), r.out};
}

TEST(Convergence, SextetsFromAShiftedStartConvergeByEitherRule) {
  for (const char* args : {"", "--stop sigma"}) {
    for (int noise = 1; noise <= 5; ++noise) {
      SCOPED_TRACE(std::string(args) + " noise " + std::to_string(noise));
      const Fit f = fit(kSextetModel, sextet_head(), noise, args);
      EXPECT_EQ(f.block["stop"]["reason"], "converged");
      EXPECT_TRUE(f.block["converged"].get<bool>());
      const json& c = f.block["convergence"];
      EXPECT_TRUE(c["by"] == "sigma" || c["by"] == "cycle") << c;
      EXPECT_LT(c["largest_step"]["sd"].get<double>(), 0.01);
    }
  }
}

// The thin textured foil under both rules. With the thick model's exact
// derivatives the defined damping settles it too (with derivatives by
// differences of the whole model it went between its point and a step it
// gave up, to the pass limit): every value within 0.01 of a deviation, the
// stop by its rule or by the pass limit. The sigma rule's damping brings it
// to rest, every value settled, without a cycle. Near the minimum the steps
// it gives up (a few hundredths of a deviation) gain less than the rounding
// of the model's sums, and shrinking them below 0.01 of a deviation takes
// some draws 22 or 23 passes: the limit here is 30.
TEST(Convergence, ThinTexturedFoilComesToRestUnderTheSigmaRule) {
  for (int noise = 1; noise <= 5; ++noise) {
    SCOPED_TRACE("noise " + std::to_string(noise));
    const Fit relative = fit(kTextureModel, kTextureHead, noise, "", "4e7");
    EXPECT_TRUE(relative.block["converged"].get<bool>()) << relative.block["convergence"];

    const Fit sigma =
        fit(kTextureModel, kTextureHead, noise, "--stop sigma --max-passes 30", "4e7");
    EXPECT_EQ(sigma.block["stop"]["reason"], "converged");
    EXPECT_LE(sigma.block["passes"].get<int>(), 30);
    EXPECT_TRUE(sigma.block["converged"].get<bool>());
    EXPECT_EQ(sigma.block["convergence"]["by"], "sigma");
    EXPECT_NE(sigma.console.find(" CONVERGED: the last pass moved every value by less than 0.01"),
              std::string::npos)
        << sigma.console;
    const json& c = sigma.block["subspectra"][0]["texture"];
    EXPECT_NEAR(c["value"].get<double>(), 0.10, 3.0 * c["sd"].get<double>());
  }
}

TEST(Convergence, AFitCutWhileMovingIsNotConverged) {
  const Fit f = fit(kSextetModel, sextet_head(), 1, "--max-passes 2");
  EXPECT_EQ(f.block["stop"]["reason"], "pass_limit");
  EXPECT_FALSE(f.block["converged"].get<bool>());
  const json& c = f.block["convergence"];
  EXPECT_EQ(c["by"], "moving");
  EXPECT_GT(c["largest_step"]["sd"].get<double>(), 1.0);
  EXPECT_NE(f.console.find(" NOT CONVERGED: "), std::string::npos) << f.console;
  EXPECT_NE(f.console.find(" of its deviation in the last pass\n"), std::string::npos);
}

// With the fit options the program has always had, the console is what it
// always was; the JSON judges the fit all the same.
TEST(Convergence, TheDefinedRunKeepsItsConsole) {
  const Fit f = fit(kSextetModel, sextet_head(), 2, "");
  EXPECT_EQ(f.console.find("CONVERGED"), std::string::npos) << f.console;
  EXPECT_TRUE(f.block["converged"].get<bool>());
}

TEST(FitLine, CarriesTheOptionsAndWinsOverTheCommandLine) {
  struct Case {
    const char* line;
    const char* args;
    const char* echo;  // the report's line of fit options, "" for none
    const char* stop;
  };
  const Case cases[] = {
      {"FIT stop=sigma passes=50", "", "        FIT NMAX=    50 TOL= 0.10000E-02 STOP=SIGMA",
       "sigma"},
      {"fit STOP=Sigma", "--max-passes 30", "        FIT NMAX=    30 TOL= 0.10000E-02 STOP=SIGMA",
       "sigma"},
      {"FIT stop=relative tolerance=1e-4", "--stop sigma --max-passes 40",
       "        FIT NMAX=    40 TOL= 0.10000E-03 STOP=RELATIVE", "relative"},
      // A line that restates the defaults over a command line that did not.
      {"FIT stop=relative passes=20 tolerance=0.001", "--stop sigma --max-passes 40", "",
       "relative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ScratchDir d;
    test::generate(d, "fit", kSextetModel, sextet_head(std::string(c.line) + "\n"),
                   "--base 1000000 --noise-start 3");
    const auto r = d.run(test::kExe, std::string(c.args) + " --json fit.ctl");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string report = d.read("fit.doc");
    const json block = json::parse(d.read("fit.json"))["blocks"].at(0);
    if (std::string(c.echo).empty()) {
      EXPECT_EQ(report.find("        FIT NMAX="), std::string::npos);
      EXPECT_TRUE(block["fit_options"].is_null());
    } else {
      EXPECT_NE(report.find(std::string(c.echo) + "\n"), std::string::npos) << report;
      EXPECT_EQ(block["fit_options"]["stop"]["value"], c.stop);
    }
    EXPECT_TRUE(block["converged"].get<bool>());
  }
}

TEST(FitLine, BadItemsNameTheLineAndWhatItExpects) {
  struct Case {
    const char* line;
    const char* expected;
  };
  const Case cases[] = {
      {"FIT stop=fast", "expected stop=relative or sigma, found \"stop=fast\""},
      {"FIT passes=0", "expected passes= an integer from 1 to 999999, found \"passes=0\""},
      {"FIT passes=2.5", "expected passes= an integer from 1 to 999999, found \"passes=2.5\""},
      {"FIT tolerance=0",
       "expected tolerance= a number from 1e-30 to 1e+30, found \"tolerance=0\""},
      {"FIT rule=sigma", "expected a key of FIT (stop, passes or tolerance), found \"rule=sigma\""},
      {"FIT stop=sigma stop=relative", "expected each key once, found \"stop=relative\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ScratchDir d;
    test::generate(d, "fit", kSextetModel, sextet_head(std::string(c.line) + "\n"),
                   "--base 1000000 --noise-start 3");
    const auto r = d.run(test::kExe, "fit.ctl");
    EXPECT_NE(r.err.find("fit.ctl:2: block 1, keyword line: " + std::string(c.expected)),
              std::string::npos)
        << r.err;
  }
}

}  // namespace
}  // namespace hf
