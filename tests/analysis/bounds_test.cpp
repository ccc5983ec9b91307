// The checks after every fit and the bounded fits: warnings on the console,
// in the JSON and in the results table's status column; BOUNDS lines and
// --bounds physical, whose fits stay inside their bounds and reach the truth
// from far starts; the F-test of "no significant absorption".
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/fit_checks.hpp"
#include "analysis/keywords.hpp"
#include "driver/run_util.hpp"
#include "text/errors.hpp"

namespace hf {
namespace {

using test::kBinary;
using test::ScratchDir;

// A sextet of 398 kOe: DI 0.296, 2e 0.006, GA 0.13, on 10^6 counts.
const char* const kSextetModel =
    "SEXTET 398 KOE: TRUE MODEL\n"
    "256 8 0 1 513\n"
    "0.078125 1 0 0 0.0\n"
    "0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n"
    "0 0 0 0 0 0 0 0 0 0\n"
    "0.296 0.13 100000 0.006 398 0 0 0 0 0 0\n"
    "0 0 0 0 0 0 0 0 0 0 0\n";

std::string sextet_head(double CH, const std::string& keywords = "") {
  return "SEXTET STARTED AWAY FROM ITS FIELD\n" + keywords +
         "256 8 0 1 513\n"
         "0.078125 1 0 0 0.0\n"
         "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
         "0 0 0 0 0 0 0 0 0 0\n"
         "0.296 0.13 100000 0.006 " +
         std::to_string(CH) +
         " 0 0 0 0 0 0\n"
         "1 1 1 1 1 0 0 0 0 0 0\n";
}

// Flat counts (a model without absorption) fitted with a doublet.
const char* const kFlatModel =
    "FLAT: NO ABSORPTION\n"
    "256 8 0 1 513\n"
    "0.078125 1 0 0 0.0\n"
    "0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n"
    "0 0 0 0 0 0 0 0 0 0\n"
    "0.3 0.13 0 0.8 0 0 0 0 0 0 0\n"
    "0 0 0 0 0 0 0 0 0 0 0\n";
const char* const kDoubletHead =
    "NOISE FITTED WITH A DOUBLET\n"
    "256 8 0 1 513\n"
    "0.078125 1 0 0 0.0\n"
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "0 0 0 0 0 0 0 0 0 0\n"
    "0.3 0.15 20000 0.8 0 0 0 0 0 0 0\n"
    "1 1 1 1 0 0 0 0 0 0 0\n";

nlohmann::json run_json(const ScratchDir& d, const std::string& args) {
  const auto r = d.run(kBinary + "/hyperfit", "--json --table " + args + " fit.ctl");
  EXPECT_EQ(r.status, 0) << r.err;
  return nlohmann::json::parse(d.read("fit.json"))["blocks"][0];
}

std::vector<std::string> kinds(const nlohmann::json& block) {
  std::vector<std::string> k;
  for (const auto& w : block["warnings"]) k.push_back(w["kind"]);
  return k;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// The last column of the table's row of subspectrum 1.
std::string status(const ScratchDir& d) {
  const auto lines = test::lines_of(d.read("fit.tsv"));
  EXPECT_GE(lines.size(), 2u);
  const std::string& row = lines.at(1);
  return row.substr(row.rfind('\t') + 1);
}

// The fit that motivated the checks: started at 430 kOe, the sextet ends with
// a negative width and no significant area. Every output says so, and gives
// |GA|; the report's lines stay as the defined fit writes them.
TEST(FitChecks, AFitThatLeftThePhysicalDomainIsWarnedOfEverywhere) {
  ScratchDir d;
  test::generate(d, "fit", kSextetModel, sextet_head(430.0), "--noise-start 3");
  const auto r = d.run(kBinary + "/hyperfit", "--json --table fit.ctl");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto block = nlohmann::json::parse(d.read("fit.json"))["blocks"][0];
  const auto k = kinds(block);
  EXPECT_TRUE(has(k, "negative_width"));
  EXPECT_TRUE(has(k, "not_significant"));
  EXPECT_NE(r.out.find(" WARNING block 1: subspectrum 1: width GA = -"), std::string::npos)
      << r.out;
  const double GA = block["subspectra"][0]["parameters"]["GA"]["value"];
  EXPECT_GT(GA, 0.0);
  EXPECT_NE(status(d).find("negative_width"), std::string::npos);
  EXPECT_NE(d.read("fit.doc").find("SPECTRE  1    0.299 -2.226"), std::string::npos);
  EXPECT_TRUE(block["bounds"].is_null());
}

// With --bounds physical the same spectrum is fitted to the truth from any
// start within 10 % of its field, and no value ends outside its bounds.
TEST(FitChecks, PhysicalBoundsReachTheTruthFromFarStarts) {
  for (const double CH : {358.2, 380.0, 410.0, 430.0, 437.8}) {
    SCOPED_TRACE("start CH " + std::to_string(CH));
    ScratchDir d;
    test::generate(d, "fit", kSextetModel, sextet_head(CH), "--noise-start 3");
    const auto block = run_json(d, "--bounds physical --max-passes 100");
    const auto& p = block["subspectra"][0]["parameters"];
    const struct {
      const char* name;
      double truth;
    } truth[] = {{"DI", 0.296}, {"GA", 0.13}, {"SQ", 0.006}, {"CH", 398.0}, {"H1", 100000.0}};
    for (const auto& t : truth) {
      const double v = p[t.name]["value"];
      const double sd = p[t.name]["sd"];
      EXPECT_GT(sd, 0.0) << t.name;
      EXPECT_LE(std::fabs(v - t.truth), 3.0 * sd) << t.name << " " << v << " +- " << sd;
    }
    EXPECT_EQ(block["bounds"]["origin"], "physical");
    for (const auto& b : block["bounds"]["values"]) {
      const double v = b["value"];
      if (!b["lower"].is_null()) {
        EXPECT_GE(v, double(b["lower"])) << b["name"];
      }
      if (!b["upper"].is_null()) {
        EXPECT_LE(v, double(b["upper"])) << b["name"];
      }
    }
    EXPECT_TRUE(block["warnings"].empty()) << block["warnings"].dump();
    EXPECT_EQ(status(d), "ok");
  }
}

// Counts without absorption: the doublet fitted to them is no absorption,
// bounded or not; the bounded fit keeps its height at or above 0.
TEST(FitChecks, PureNoiseIsNoSignificantAbsorption) {
  for (const int seed : {1, 2, 3}) {
    for (const std::string args : {"", "--bounds physical"}) {
      SCOPED_TRACE("noise " + std::to_string(seed) + " " + args);
      ScratchDir d;
      test::generate(d, "fit", kFlatModel, kDoubletHead, "--noise-start " + std::to_string(seed));
      const auto r = d.run(kBinary + "/hyperfit", "--json " + args + " fit.ctl");
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find(" WARNING block 1: no significant absorption"), std::string::npos);
      const auto block = nlohmann::json::parse(d.read("fit.json"))["blocks"][0];
      EXPECT_TRUE(has(kinds(block), "no_absorption"));
      if (!args.empty()) {
        EXPECT_GE(double(block["subspectra"][0]["parameters"]["H1"]["value"]), 0.0);
      }
    }
  }
}

// A BOUNDS range of one's own holds the value: a width held above the truth
// sits on its bound, which the warnings and the JSON say.
TEST(FitChecks, AGivenRangeHoldsItsValueOnTheBound) {
  ScratchDir d;
  test::generate(d, "fit", kSextetModel, sextet_head(400.0, "BOUNDS sub=1 GA=0.15:0.3\n"),
                 "--noise-start 3");
  const auto block = run_json(d, "");
  const float GA = block["subspectra"][0]["parameters"]["GA"]["value"];
  EXPECT_FLOAT_EQ(GA, 0.15f);
  EXPECT_EQ(block["bounds"]["origin"], "given");
  bool found = false;
  for (const auto& w : block["warnings"]) {
    if (w["kind"] == "at_bound" && w["value"] == "GA" && w["subspectrum"] == 1) found = true;
  }
  EXPECT_TRUE(found) << block["warnings"].dump();
  EXPECT_EQ(status(d), "at_bound");
  // set=none takes the command line's physical set away: no bounds at all.
  ScratchDir e;
  test::generate(e, "fit", kSextetModel, sextet_head(400.0, "BOUNDS set=none\n"),
                 "--noise-start 3");
  EXPECT_TRUE(run_json(e, "--bounds physical")["bounds"].is_null());
}

TEST(FitChecks, BoundsLines) {
  BlockOptions o;
  std::vector<std::string> positional;
  const LinePlace place{"a.ctl", 3, "block 1, keyword line"};
  parse_keyword_line("BOUNDS set=physical emission=yes", block_keywords(), o, positional, place);
  parse_keyword_line("BOUNDS sub=2 GA=0.05:1 ch=450:", block_keywords(), o, positional, place);
  parse_keyword_line("BOUNDS DI=:-1", block_keywords(), o, positional, place);
  EXPECT_EQ(o.bounds.set, BoundsOptions::Set::physical);
  EXPECT_TRUE(o.bounds.emission);
  ASSERT_EQ(o.bounds.lines.size(), 2u);
  EXPECT_EQ(o.bounds.lines[0].sub, 2);
  EXPECT_EQ(o.bounds.lines[0].values[1]->low, 0.05);
  EXPECT_EQ(o.bounds.lines[0].values[1]->high, 1.0);
  EXPECT_EQ(o.bounds.lines[0].values[4]->low, 450.0);
  EXPECT_FALSE(o.bounds.lines[0].values[4]->high);
  EXPECT_EQ(o.bounds.lines[1].sub, 0);
  EXPECT_FALSE(o.bounds.lines[1].values[0]->low);
  EXPECT_EQ(o.bounds.lines[1].values[0]->high, -1.0);

  const std::string range =
      "= a range LOW:HIGH of numbers, LOW not above HIGH, either side left "
      "out when free (as ";
  const struct {
    const char* line;
    std::string expected, found;
  } bad[] = {
      {"BOUNDS GA=1:0.5", "GA" + range + "GA=0:1 or GA=0:)", "GA=1:0.5"},
      {"BOUNDS GA=0.1", "GA" + range + "GA=0:1 or GA=0:)", "GA=0.1"},
      {"BOUNDS CH=:", "CH" + range + "CH=0:1 or CH=0:)", "CH=:"},
      {"BOUNDS CH=a:3", "CH" + range + "CH=0:1 or CH=0:)", "CH=a:3"},
      {"BOUNDS set=loose", "set=physical or none", "set=loose"},
      {"BOUNDS sub=2",
       "a range after sub= on BOUNDS, as GA=0.05:1 (DI, GA, H1, SQ, CH, ETA, TETA, GAMA, BETA or "
       "ALFA)",
       ""},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.line);
    BlockOptions b;
    try {
      parse_keyword_line(c.line, block_keywords(), b, positional, place);
      ADD_FAILURE() << "parsed";
    } catch (const InputError& e) {
      EXPECT_EQ(e.expected(), c.expected);
      EXPECT_EQ(e.found(), c.found);
    }
  }
}

// The p-value of the F-test against known values of the F distribution.
TEST(FitChecks, FTest) {
  const struct {
    double F, d1, d2, p;
  } cases[] = {
      {1.0, 2.0, 2.0, 0.5},         // F(2,2): P(F > f) = 1 / (1 + f)
      {3.0, 2.0, 2.0, 0.25},        //
      {2.4, 4.0, 250.0, 0.050623},  // F(4,250), from its closed form for even d1
      {1.0, 1.0, 1.0, 0.5},         // F(1,1): the median is 1
      {0.0, 3.0, 10.0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.F);
    EXPECT_NEAR(f_test_p(c.F, c.d1, c.d2), c.p, 5e-4);
  }
}

}  // namespace
}  // namespace hf
