// The results table (--table): the deviation of a share from the covariance
// of the fit, the alpha-iron column, and a whole run on a generated spectrum
// whose rows are checked against the report.
#include "analysis/results_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run_util.hpp"
#include "support/report_columns.hpp"

namespace hf {
namespace {

using test::kBinary;
using test::kExe;
using test::kFits;
using test::lines_of;
using test::ScratchDir;

std::vector<std::string> cells_of(const std::string& row) {
  std::vector<std::string> cells;
  std::stringstream s(row);
  for (std::string c; std::getline(s, c, '\t');) cells.push_back(c);
  if (!row.empty() && row.back() == '\t') cells.emplace_back();
  return cells;
}

// The columns of the table, in order.
const std::vector<std::string> kColumns = {
    "block", "title", "subspectrum", "DI",    "DI_sd", "DI_alpha", "DI_alpha_sd", "SQ",    "SQ_sd",
    "CH",    "CH_sd", "GA",          "GA_sd", "share", "share_sd", "QUI2",        "status"};

std::size_t column(const std::string& name) {
  for (std::size_t i = 0; i < kColumns.size(); ++i)
    if (kColumns[i] == name) return i;
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// Two sextets of one width, the records a fit of them leaves: N channels,
// the flags given (DI GA H1 of each), and the inverted normal matrix of the
// fitted positions with SSQ / (N - NP) = 1.
struct TwoSites {
  explicit TwoSites(const std::vector<int>& flags) : r(std::make_unique<Records>()) {
    Records& x = *r;
    x.un.NS = 2;
    x.un.N = 200;
    const real values[2][3] = {{0.30f, 0.1f, 300.0f}, {0.65f, 0.1f, 100.0f}};
    for (int l = 1; l <= 2; ++l) {
      for (int k = 1; k <= 3; ++k) {
        x.th.PSUB(k, l) = values[l - 1][k - 1];
        x.th.NB(k, l) = flags[static_cast<std::size_t>(3 * (l - 1) + k - 1)];
      }
    }
    b.layout = FitLayout::build(x);
    x.vir.SSQ = static_cast<real>(x.un.N - x.un.NP);
  }
  std::unique_ptr<Records> r;
  Block b;
};

// The share of a subspectrum in the area |GA| H1, with GA = 0.1 for both:
// share(1) = 100 H1(1) / (H1(1) + H1(2)) = 75 %, whose derivatives by the
// heights are 0.0625 and -0.1875 per count. A common width tied between the
// two changes no share: whatever its variance, it adds nothing.
TEST(ShareDeviation, FromTheCovarianceOfTheFittedValues) {
  struct Case {
    const char* name;
    std::vector<int> flags;  // DI GA H1 of subspectrum 1, then of 2
    double cov[3][3];        // of the positions 1..3 of B
    int l;
    double sd;  // < 0: none, no width or height fitted
  };
  const double var = 0.0625 * 0.0625 * 4.0 + 0.1875 * 0.1875 * 9.0 - 2.0 * 0.0625 * 0.1875;
  const Case cases[] = {
      {"heights", {0, 0, 1, 0, 0, 1}, {{4, 1, 0}, {1, 9, 0}, {0, 0, 0}}, 1, std::sqrt(var)},
      {"the other share", {0, 0, 1, 0, 0, 1}, {{4, 1, 0}, {1, 9, 0}, {0, 0, 0}}, 2, std::sqrt(var)},
      {"heights, uncorrelated",
       {0, 0, 1, 0, 0, 1},
       {{4, 0, 0}, {0, 9, 0}, {0, 0, 0}},
       1,
       std::sqrt(0.0625 * 0.0625 * 4.0 + 0.1875 * 0.1875 * 9.0)},
      // B: GA (shared), H1(1), H1(2).
      {"tied width", {0, 1, 1, 0, 2, 1}, {{50, 3, 3}, {3, 4, 1}, {3, 1, 9}}, 1, std::sqrt(var)},
      // B: H1(1) only.
      {"one height", {0, 0, 1, 0, 0, 0}, {{4, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 1, 0.0625 * 2.0},
      {"nothing fitted", {1, 0, 0, 1, 0, 0}, {{4, 0, 0}, {0, 4, 0}, {0, 0, 0}}, 1, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoSites s(c.flags);
    for (int m = 1; m <= 3; ++m)
      for (int n = 1; n <= 3; ++n) s.r->vir.ANORM(m, n) = static_cast<real>(c.cov[m - 1][n - 1]);
    const std::optional<double> sd = share_deviation(*s.r, s.b.layout, c.l);
    if (c.sd < 0.0) {
      EXPECT_FALSE(sd.has_value());
    } else {
      ASSERT_TRUE(sd.has_value());
      EXPECT_NEAR(*sd, c.sd, 1e-6 * c.sd);
    }
  }
}

TEST(ShareDeviation, OneSubspectrumOrNoDegreeOfFreedomGivesZero) {
  TwoSites s({0, 1, 1, 0, 1, 1});
  for (int m = 1; m <= 5; ++m) s.r->vir.ANORM(m, m) = 1.0f;
  s.r->un.NS = 1;
  EXPECT_EQ(share_deviation(*s.r, s.b.layout, 1), 0.0);
  s.r->un.NS = 2;
  EXPECT_GT(*share_deviation(*s.r, s.b.layout, 1), 0.0);
  s.r->un.N = s.r->un.NP;
  EXPECT_EQ(share_deviation(*s.r, s.b.layout, 1), 0.0);
}

// The isomer shift against alpha-iron: DI less the zero of the calibration,
// the two deviations combined; empty without a calibration.
TEST(ResultsTableRows, AlphaIronShift) {
  struct Case {
    const char* name;
    std::optional<ShiftZero> zero;
    int l;
    const char* shift;
    const char* sd;
  };
  const Case cases[] = {
      {"fitted DI", ShiftZero{-0.11, 0.0005, "block 1"}, 1, "0.4100", "0.0013"},
      {"fixed DI", ShiftZero{-0.11, 0.0005, "block 1"}, 2, "0.36000", "0.00050"},
      {"fixed DI, exact zero", ShiftZero{-0.11, 0.0, "given"}, 2, "0.360", "fixed"},
      {"fitted DI, exact zero", ShiftZero{-0.11, 0.0, "given"}, 1, "0.4100", "0.0012"},
      {"no calibration", std::nullopt, 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoSites s({1, 0, 1, 0, 0, 1});
    s.r->th.PSUB(1, 2) = 0.25f;
    s.r->vir.SIGP(1, 1) = 0.0012f;
    s.b.alpha_zero = c.zero;
    const auto rows = lines_of(results_table_rows(*s.r, s.b));
    ASSERT_EQ(rows.size(), 2u);
    const auto cells = cells_of(rows[static_cast<std::size_t>(c.l - 1)]);
    ASSERT_EQ(cells.size(), kColumns.size());
    EXPECT_EQ(cells[column("DI_alpha")], c.shift);
    EXPECT_EQ(cells[column("DI_alpha_sd")], c.sd);
  }
}

// The number of decimals of a printed value, 0 for a whole number.
int decimals(const std::string& text) {
  const std::size_t point = text.find('.');
  return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

// Two significant digits: the digits of the text without its leading zeros,
// and zeros after the last digit of a whole number standing for places.
bool two_significant_digits(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  digits.erase(0, digits.find_first_not_of('0'));
  if (text.find('.') == std::string::npos) digits.erase(digits.find_last_not_of('0') + 1);
  return digits.size() == 2 || (digits.size() == 1 && text.find('.') == std::string::npos);
}

// A generated spectrum of two sextets sharing one width, fitted; the same
// spectrum refitted with SQ fixed; a block abandoned for a wrong flag. The
// table has the header and one row per subspectrum of the two fitted blocks,
// each value rounded to its deviation's two digits, the deviations those of
// the report, the fixed values marked and printed as the report prints them.
TEST(ResultsTableRun, RowsAgreeWithTheReport) {
  ScratchDir d;
  const auto g = d.run(kBinary + "/hfgen", "--noise-start 7 --header '" + kFits +
                                               "tied_sextets.head' -o fit.ctl '" + kFits +
                                               "tied_sextets.model'");
  ASSERT_EQ(g.status, 0) << g.err;
  const std::string refit =
      "SAME SPECTRUM, SQ FIXED\n256 8 0 1 513\n0.078125 2 0 0 0.0\n"
      "0 0 0 0 0 0 0 0 0 2 0 0 0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0\n"
      "0.30 0.14 200000 -0.10 500 0 0 0 0 0 0\n1 1 1 0 1 0 0 0 0 0 0\n"
      "0.65 0.14 150000 0.05 450 0 0 0 0 0 0\n1 2 1 0 1 0 0 0 0 0 0\n";
  const std::string abandoned =
      "WRONG FLAG\n256 8 0 1 513\n0.078125 1 0 0 0.0\n"
      "0 0 0 0 0 0 0 0 0 2 0 0 0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0\n"
      "0.30 0.14 200000 -0.10 500 0 0 0 0 0 0\n7 0 0 0 0 0 0 0 0 0 0\n";
  test::write_file(d / "fit.ctl", d.read("fit.ctl") + refit + abandoned);
  const auto r = d.run(kExe, "--table fit.ctl");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto report = lines_of(d.read("fit.doc"));
  const auto subs = test::subspectrum_rows(report);
  ASSERT_EQ(subs.size(), 4u);
  std::vector<std::string> qui2;
  for (const auto& line : report)
    if (line.find("QUI2 =") != std::string::npos) qui2.push_back(test::field(line, 66, 13));
  ASSERT_EQ(qui2.size(), 2u);

  const auto rows = lines_of(d.read("fit.tsv"));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(cells_of(rows[0]), kColumns);

  struct Truth {
    int k;  // in PSUB
    const char* name;
    double value[2];
  };
  const Truth truths[] = {{1, "DI", {0.30, 0.65}},
                          {4, "SQ", {-0.10, 0.05}},
                          {5, "CH", {500.0, 450.0}},
                          {2, "GA", {0.14, 0.14}}};
  double shares = 0.0;
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(rows[i + 1]);
    const auto cells = cells_of(rows[i + 1]);
    ASSERT_EQ(cells.size(), kColumns.size());
    const int block = static_cast<int>(i / 2) + 1;
    const int l = static_cast<int>(i % 2) + 1;
    EXPECT_EQ(cells[column("block")], std::to_string(block));
    EXPECT_EQ(cells[column("title")], block == 1 ? "TWO SEXTETS, SECOND WIDTH TIED TO THE FIRST"
                                                 : "SAME SPECTRUM, SQ FIXED");
    EXPECT_EQ(cells[column("subspectrum")], std::to_string(l));
    EXPECT_EQ(cells[column("DI_alpha")], "");
    EXPECT_EQ(cells[column("DI_alpha_sd")], "");
    EXPECT_EQ(cells[column("QUI2")], qui2[static_cast<std::size_t>(block - 1)]);
    EXPECT_EQ(cells[column("status")], "ok");
    const auto& s = subs[i];
    for (const Truth& t : truths) {
      SCOPED_TRACE(t.name);
      const std::string value = cells[column(t.name)];
      const std::string sd = cells[column(std::string(t.name) + "_sd")];
      if (block == 2 && t.k == 4) {
        // Fixed: the report's three decimals, no deviation.
        EXPECT_EQ(sd, "fixed");
        EXPECT_EQ(value, s.value_text(t.k));
        continue;
      }
      EXPECT_TRUE(two_significant_digits(sd)) << sd;
      EXPECT_EQ(decimals(value), decimals(sd));
      // The report's deviation, to its two printed digits.
      EXPECT_NEAR(std::atof(sd.c_str()), s.sigma(t.k), 1e-6 * s.sigma(t.k));
      EXPECT_NEAR(std::atof(value.c_str()), s.value(t.k),
                  0.0005 + 0.5 * std::pow(10.0, -decimals(value)));
      EXPECT_LE(std::fabs(std::atof(value.c_str()) - t.value[l - 1]), 3.0 * s.sigma(t.k));
    }
    // A tied width has the deviation of the width it shares.
    if (l == 2) {
      EXPECT_EQ(cells[column("GA_sd")], cells_of(rows[i])[column("GA_sd")]);
      // share(2) = 100 - share(1): the same deviation.
      EXPECT_EQ(cells[column("share_sd")], cells_of(rows[i])[column("share_sd")]);
    }
    // About what the heights' deviations alone give, their covariance aside.
    const double H1[2] = {subs[i - (l - 1)].value(3), subs[i - (l - 1) + 1].value(3)};
    const double sH1[2] = {subs[i - (l - 1)].sigma(3), subs[i - (l - 1) + 1].sigma(3)};
    const double total = H1[0] + H1[1];
    const double rough = 100.0 * std::hypot(H1[1] * sH1[0], H1[0] * sH1[1]) / (total * total);
    const double share_sd = std::atof(cells[column("share_sd")].c_str());
    EXPECT_GT(share_sd, 0.5 * rough);
    EXPECT_LT(share_sd, 2.0 * rough);
    EXPECT_EQ(decimals(cells[column("share")]), decimals(cells[column("share_sd")]));
    shares += std::atof(cells[column("share")].c_str());
  }
  EXPECT_NEAR(shares, 200.0, 0.2);
}

}  // namespace
}  // namespace hf
