// The figures that say how far a fit's values can be trusted and which of two
// models suits a spectrum: the correlations of the adjusted values (always in
// the JSON; with --correlations in the report and, for the strong pairs, on
// the console) and the model-comparison figures of the JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "driver/run_util.hpp"

namespace hf {
namespace {

using nlohmann::json;
using test::kBinary;
using test::kFits;
using test::kSource;
using test::lines_of;
using test::ScratchDir;

struct Fitted {
  json block;
  std::vector<std::string> report, console;
};

// Runs the control file with --json and the arguments.
Fitted run(const ScratchDir& d, const std::string& args) {
  const auto r = d.run(kBinary + "/hyperfit", "--json " + args + " fit.ctl");
  EXPECT_EQ(r.status, 0) << r.err;
  return {json::parse(d.read("fit.json"))["blocks"].at(0), lines_of(d.read("fit.doc")),
          lines_of(r.out)};
}

// The close singlets of the model file fitted with the records of `head`.
void generate(const ScratchDir& d, const std::string& head) {
  const auto g =
      d.run(kBinary + "/hfgen", "--base 1000000 --noise-start 5 --header '" + kFits + head +
                                    ".head' -o fit.ctl '" + kFits + "close_singlets.model'");
  ASSERT_EQ(g.status, 0) << g.err;
}

// F7.3 as the report writes it: a value that rounds to 0 has no sign.
std::string f3(double v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%7.3f", v);
  const std::string s = buf;
  return s == " -0.000" ? "  0.000" : s;
}

// The report with --correlations is the report without it and, after the
// block's last line, the names of the positions and the lower triangle in
// bands of ten columns, each entry the JSON's to three decimals. The console
// names exactly the pairs above 0.9, in the lower triangle's order.
TEST(Correlations, ReportConsoleAndJsonAgree) {
  struct Case {
    const char* name;
    bool generated;  // close singlets from hfgen; otherwise an example
  };
  for (const Case c : {Case{"close_singlets", true}, Case{"distribution", false}}) {
    SCOPED_TRACE(c.name);
    ScratchDir d;
    if (c.generated) {
      generate(d, c.name);
    } else {
      test::write_file(d / "fit.ctl", test::read_file(kSource + "/examples/" + c.name + ".ctl"));
    }
    const Fitted plain = run(d, "");
    const Fitted with = run(d, "--correlations");
    const json& cor = plain.block["correlations"];
    EXPECT_EQ(with.block["correlations"], cor);
    const auto& m = cor["matrix"];
    const int NP = plain.block["NP"];
    ASSERT_EQ(static_cast<int>(m.size()), NP);
    ASSERT_EQ(static_cast<int>(cor["names"].size()), NP);
    EXPECT_EQ(cor["names"][NP - 1], "base line");

    std::vector<std::string> section = {"  ", " CORRELATIONS OF THE ADJUSTED VALUES"};
    for (int i = 0; i < NP; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, " %4d  ", i + 1);
      section.push_back(name + cor["names"][i].get<std::string>());
    }
    std::vector<std::string> strong;
    for (int first = 0; first < NP; first += 10) {
      std::string head = "       ";
      for (int n = first; n < std::min(NP, first + 10); ++n) {
        char h[16];
        std::snprintf(h, sizeof h, "%7d", n + 1);
        head += h;
      }
      section.push_back("  ");
      section.push_back(head);
      for (int i = first; i < NP; ++i) {
        char row[16];
        std::snprintf(row, sizeof row, " %4d  ", i + 1);
        std::string line = row;
        for (int j = first; j <= std::min(i, first + 9); ++j) line += f3(m[i][j].get<double>());
        section.push_back(line);
      }
    }
    for (int i = 0; i < NP; ++i) {
      EXPECT_DOUBLE_EQ(m[i][i].get<double>(), 1.0);
      for (int j = 0; j < i; ++j) {
        const double r = m[i][j];
        EXPECT_EQ(m[j][i].get<double>(), r);
        EXPECT_LE(std::fabs(r), 1.0);
        if (std::fabs(r) > 0.9) {
          char v[16];
          std::snprintf(v, sizeof v, "%.3f", r);
          strong.push_back(" block 1: " + cor["names"][j].get<std::string>() + " and " +
                           cor["names"][i].get<std::string>() +
                           " are strongly correlated (r = " + v + ")");
        }
      }
    }
    // Two blocks of ten columns at least in the distribution; strong pairs in
    // the close singlets.
    EXPECT_EQ(c.generated, !strong.empty());
    if (!c.generated) {
      EXPECT_GT(NP, 20);
    }

    std::vector<std::string> want = plain.report;
    want.insert(want.end(), section.begin(), section.end());
    EXPECT_EQ(with.report, want);
    std::vector<std::string> console = plain.console;
    console.insert(console.end(), strong.begin(), strong.end());
    EXPECT_EQ(with.console, console);
  }
}

// Two singlets with the same shift and width, each with its height: the
// heights are not fixed apart, the normal matrix cannot be inverted, and no
// correlation is given.
TEST(Correlations, NoneWhenTheMatrixCannotBeInverted) {
  ScratchDir d;
  generate(d, "close_singlets");
  auto lines = lines_of(d.read("fit.ctl"));
  lines[8] = "2 2 1 0 0 0 0 0 0 0 0";  // the second singlet's flags: DI and GA tied
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  test::write_file(d / "fit.ctl", text);
  const Fitted r = run(d, "--correlations --max-passes 2");
  ASSERT_EQ(r.block["stop"]["reason"], "singular");
  EXPECT_TRUE(r.block["correlations"].is_null());
  ASSERT_GE(r.report.size(), 2u);
  EXPECT_EQ(r.report[r.report.size() - 2], " CORRELATIONS OF THE ADJUSTED VALUES");
  EXPECT_EQ(r.report.back(), " NOT DEFINED: THE NORMAL MATRIX COULD NOT BE INVERTED");
}

// One singlet fitted to two close ones against the right model: the figures
// follow their formulas, and both criteria choose the two singlets.
TEST(ModelComparison, TheRightModelHasTheLowerCriteria) {
  json two, one;
  for (const char* head : {"close_singlets", "one_singlet"}) {
    ScratchDir d;
    generate(d, head);
    const Fitted r = run(d, "");
    const json& mc = r.block["model_comparison"];
    const int k = mc["k"], n = mc["n"], N = r.block["N"], NP = r.block["NP"];
    EXPECT_EQ(k, NP);
    EXPECT_EQ(n, N);  // no zone, no empty channel
    const double chi2 = mc["chi2"];
    EXPECT_NEAR(chi2, r.block["QUI2"].get<double>() * (N - NP), 1e-5 * chi2);
    EXPECT_EQ(mc["QUI2"], r.block["QUI2"]);
    EXPECT_EQ(mc["SSQ"], r.block["SSQ"]);
    EXPECT_NEAR(mc["AIC"].get<double>(), chi2 + 2.0 * k, 1e-6 * chi2);
    EXPECT_NEAR(mc["BIC"].get<double>(), chi2 + k * std::log(double(n)), 1e-6 * chi2);
    (std::string(head) == "one_singlet" ? one : two) = mc;
  }
  EXPECT_EQ(two["k"], 7);
  EXPECT_EQ(one["k"], 4);
  EXPECT_LT(two["AIC"].get<double>() + 100.0, one["AIC"].get<double>());
  EXPECT_LT(two["BIC"].get<double>() + 100.0, one["BIC"].get<double>());
}

// Excluded zones take their channels out of n.
TEST(ModelComparison, ExcludedZonesAreNotCounted) {
  ScratchDir d;
  generate(d, "close_singlets");
  auto lines = lines_of(d.read("fit.ctl"));
  lines[4] = "20 29 0 0 0 0 0 0 0 0";  // IZ: channels 20 to 29
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  test::write_file(d / "fit.ctl", text);
  const Fitted r = run(d, "");
  EXPECT_EQ(r.block["model_comparison"]["n"], 256 - 10);
}

}  // namespace
}  // namespace hf
