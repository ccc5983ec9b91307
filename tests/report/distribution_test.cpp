#include "report/distribution.hpp"

#include <cmath>

#include "report_fixture.hpp"

namespace hf::test {
namespace {

class DistributionTest : public ReportTest {
 protected:
  // Shares PCT(l) in PPC(l+2) as the report leaves them, and the heights.
  void shares(const std::vector<real>& pct, const std::vector<real>& h1) {
    r->un.NS = static_cast<int>(pct.size());
    for (int l = 1; l <= r->un.NS; ++l) {
      r->th.PPC(l + 2) = pct[static_cast<std::size_t>(l - 1)];
      r->th.PSUB(3, l) = h1[static_cast<std::size_t>(l - 1)];
    }
  }

  std::vector<std::string> lines_from(std::size_t first, std::size_t count) {
    const std::vector<std::string> all = lines(12);
    if (all.size() < first + count) return all;
    return {all.begin() + static_cast<std::ptrdiff_t>(first),
            all.begin() + static_cast<std::ptrdiff_t>(first + count)};
  }
};

// A row of the histogram: 2(5X,F6.2), 2X,F11.0, 2X, then the bar.
std::string bar_row(const std::string& ppc, const std::string& plis, const std::string& h1lis,
                    const std::string& bar) {
  return sp(5) + ppc + sp(5) + plis + sp(2) + h1lis + sp(2) + bar;
}

TEST(BarPosition, CellsAndTheZeroLine) {
  struct Case {
    real share;
    int position;
  };
  const Case cases[] = {
      {0.0f, 2},   {0.3f, 3},   {5.0f, 22},   {10.0f, 42},   {17.74f, 72},
      {17.75f, 2}, {100.0f, 2}, {-0.25f, 1},  {-0.5f, 2},    {-3.0f, 2},
      {-5.75f, 2}, {-6.0f, 2},  {1.0e30f, 2}, {-1.0e30f, 2}, {std::nanf(""), 2},
  };
  for (const Case& c : cases) EXPECT_EQ(bar_position(c.share), c.position) << c.share;
}

// One subspectrum holds the whole area: shares 0, 100, 0 smoothed to 25, 50,
// 25, every mark beyond the last cell, so each bar is the zero line alone.
TEST_F(DistributionTest, SingleSubspectrumHistogram) {
  shares({100.0f}, {20000.0f});
  r->opt.IOPT(14) = 1;
  distribution(*r, 100.0f);
  EXPECT_EQ(r->th.PLIS(1), 25.0f);
  EXPECT_EQ(r->th.PLIS(2), 50.0f);
  EXPECT_EQ(r->th.PLIS(3), 25.0f);
  EXPECT_EQ(r->th.H1LIS(3), 10000.0f);
  const std::vector<std::string> expected = {
      "  ",
      sp(3) + "LISSAGE" + sp(2) + "%" + sp(4) + "%LISSE" + sp(4) + "H1 LISSE" + sp(4) +
          "DIAGRAMME EN CARTOUCHES",
      "",
      sp(38) + "0" + sp(19) + "5%" + sp(17) + "10%",
      bar_row("  0.00", " 25.00", sp(9) + "0.", " !"),
      bar_row("100.00", " 50.00", sp(5) + "10000.", " !"),
      bar_row("  0.00", " 25.00", sp(9) + "0.", " !"),
  };
  EXPECT_EQ(lines_from(0, expected.size()), expected);
}

// Marks inside the bar, and a subspectrum without share (H1LIS = 0).
TEST_F(DistributionTest, HistogramMarks) {
  shares({1.2f, 98.8f, 0.0f}, {1000.0f, 2000.0f, 3000.0f});
  r->opt.IOPT(14) = 1;
  distribution(*r, 100.0f);
  EXPECT_EQ(r->th.H1LIS(5), 0.0f);
  const std::vector<std::string> expected = {
      // smoothed share 0.3 at position 3, share 0 at 2 under the zero line
      bar_row("  0.00", "  0.30", sp(9) + "0.", " !*"),
      // share 1.2 at position 6; smoothed 25.3 is off the scale, at 2
      bar_row("  1.20", " 25.30", sp(5) + "21083.", " !   X"),
      bar_row(" 98.80", " 49.70", sp(6) + "1006.", " !"),
      bar_row("  0.00", " 24.70", sp(9) + "0.", " !"),
      bar_row("  0.00", "  0.00", sp(9) + "0.", " !"),
  };
  EXPECT_EQ(lines_from(4, expected.size()), expected);
}

TEST_F(DistributionTest, ListingAndMeans) {
  shares({25.0f, 75.0f}, {1000.0f, 1000.0f});
  const real di[2] = {0.1f, 0.3f}, ch[2] = {300.0f, 340.0f}, teta[2] = {0.0f, 90.0f};
  for (int l = 1; l <= 2; ++l) {
    r->th.PSUB(1, l) = di[l - 1];
    r->th.PSUB(2, l) = 0.25f;
    r->th.PSUB(5, l) = ch[l - 1];
    r->th.PSUB(6, l) = 0.5f;  // ETA has no mean
    r->th.PSUB(7, l) = teta[l - 1];
  }
  distribution(*r, 100.0f);
  auto row = [](const std::string& ppc, const std::string& plis) {
    return sp(50) + ppc + sp(20) + plis;
  };
  const std::vector<std::string> expected = {
      sp(30) + "LISSAGE" + sp(19) + "%" + sp(22) + "%LISSE",
      "",
      row("  0.00", "  6.25"),
      "",
      row(" 25.00", " 31.25"),
      "",
      row(" 75.00", " 43.75"),
      "",
      row("  0.00", " 18.75"),
      "",
      "  ",
      " CALCUL SUR LES   2 PREMIERS SPECTRES",
      "",
      sp(16) + "DI" + sp(5) + "GA" + sp(8) + "H1" + sp(9) + " SQ" + sp(10) + "CH" + sp(10) + "ETA" +
          sp(9) + "TETA",
      // DI 0.25, SQ 0, CH 330, TETA 67.5; GA, H1 and ETA always 0
      " MOYENNE" + sp(5) + "  0.250  0.000" + sp(7) + "0.000" + sp(7) + "0.000" + sp(5) +
          "330.000" + sp(7) + "0.000" + sp(6) + "67.500",
      // mean squares: DI 0.07, CH 109200, TETA 6075
      " QUADRATIQUE  0.070  0.000" + sp(7) + "0.000" + sp(7) + "0.000" + sp(2) + "109200.000" +
          sp(7) + "0.000" + sp(4) + "6075.000",
  };
  EXPECT_EQ(lines(12), expected);
  EXPECT_EQ(r->th.PPC(2), 0.0f);
  EXPECT_EQ(r->th.PPC(5), 0.0f);
  EXPECT_EQ(r->th.PPC(6), 0.0f);
}

// Without any share (PCUM = 0) the means are 0 rather than undefined.
TEST_F(DistributionTest, NoSharesGiveZeroMeans) {
  shares({0.0f, 0.0f}, {0.0f, 0.0f});
  r->th.PSUB(5, 1) = 330.0f;
  distribution(*r, 0.0f);
  const std::vector<std::string> rep = lines(12);
  ASSERT_GE(rep.size(), 2u);
  EXPECT_EQ(rep[rep.size() - 2], " MOYENNE" + sp(5) + "  0.000  0.000" + sp(7) + "0.000" + sp(7) +
                                     "0.000" + sp(7) + "0.000" + sp(7) + "0.000" + sp(7) + "0.000");
}

}  // namespace
}  // namespace hf::test
