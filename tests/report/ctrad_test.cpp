/*
 * Tests ctrad, which puts the reduced chi-square in fig.QUI2 and writes it to the report on unit
 * 12. Each test loads counts, calculated values and weights into the records, calls ctrad, then
 * checks QUI2 and the report text.
 */
#include "report/ctrad.hpp"

#include <cmath>

#include "report_fixture.hpp"

namespace hf::test {
namespace {

class CtradTest : public ReportTest {};

struct QuiCase {
  const char* name;
  int N;
  int NP;
  std::vector<real> yexp, ycalc, w;
  // Expected QUI2; for "divided by the counts", (20²/400 + 5²/25 + 1²/1) / (3 − 1) = 1.5.
  real expected;
};

// Four channels of 100 counts, two of them calculated 10 counts off, give
// (1 + 1) / (4 - 2) = 1; the other rows vary one thing against that.
const QuiCase kQuiCases[] = {
    {"two channels off by ten",
     4,
     2,
     {100, 100, 100, 100},
     {110, 90, 100, 100},
     {1, 1, 1, 1},
     1.0f},
    {"weights scale each term",
     4,
     2,
     {100, 100, 100, 100},
     {110, 90, 100, 100},
     {2, 0.5f, 1, 1},
     1.25f},
    {"weight 0 channel adds nothing",
     5,
     3,
     {100, 100, 100, 100, 100},
     {110, 90, 100, 100, 500},
     {1, 1, 1, 1, 0},
     1.0f},
    {"zero counts are skipped", 4, 2, {0, 0, 0, 0}, {50, -50, 7, 0}, {1, 1, 1, 1}, 0.0f},
    {"exact fit", 3, 1, {40, 250, 1000}, {40, 250, 1000}, {1, 1, 1}, 0.0f},
    {"divided by the counts", 3, 1, {400, 25, 1}, {420, 20, 2}, {1, 1, 1}, 1.5f},
};

TEST_F(CtradTest, ReducedChiSquareOfTheCases) {
  for (const QuiCase& c : kQuiCases) {
    reset();
    r->un.N = c.N;
    r->un.NP = c.NP;
    for (int i = 1; i <= c.N; ++i) {
      r->un.YEXP(i) = c.yexp[static_cast<std::size_t>(i - 1)];
      r->un.YCALC(i) = c.ycalc[static_cast<std::size_t>(i - 1)];
      r->deux.W(i) = c.w[static_cast<std::size_t>(i - 1)];
    }
    ctrad(*r);
    // The tolerance scales with the expected value but never drops below kRelTol, so the zero
    // cases still get a margin.
    EXPECT_NEAR(r->fig.QUI2, c.expected, kRelTol * std::max(1.0f, c.expected)) << c.name;
  }
}

TEST_F(CtradTest, WritesTheValueAfterTwoEmptyLines) {
  // NP is set before flat_spectrum because YCALC is column NP+2 of FITA.
  r->un.NP = 2;
  flat_spectrum(4, 100.0f);
  r->un.YCALC(1) = 110.0f;
  r->un.YCALC(2) = 90.0f;
  ctrad(*r);
  EXPECT_EQ(text(12), "\n\n" + sp(60) + "QUI2 =   1.00000000\n");
}

TEST_F(CtradTest, NoDegreeOfFreedomGivesZeroAndSaysSo) {
  struct Case {
    int N, NP;
    const char* count;
  };
  // N − NP is 0 and −2; the report prints it right-aligned in four columns.
  const Case cases[] = {{2, 2, "   0"}, {1, 3, "  -2"}};
  for (const Case& c : cases) {
    reset();
    r->un.NP = c.NP;
    flat_spectrum(c.N, 100.0f);
    // One channel is off, so any chi-square actually computed would be nonzero; QUI2 must still be
    // 0.
    r->un.YCALC(1) = 50.0f;
    ctrad(*r);
    EXPECT_EQ(r->fig.QUI2, 0.0f);
    EXPECT_EQ(text(12),
              "\n\n" + sp(60) + "QUI2 NON DEFINI, N - NP =" + c.count + " DEGRES DE LIBERTE\n");
  }
}

}  // namespace
}  // namespace hf::test
