#include "fit/deriv.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fit/calc.hpp"
#include "support/records_fixture.hpp"
#include "support/tolerance.hpp"

namespace hf {
namespace {

using test::kEpsD;

constexpr int kN = 64;
constexpr float kCN = 0.1f;

// Lorentzians of height h at velocity v0 (mm/s) with half width w, summed on
// channel i of the working axis, in double.
struct Line {
  double v0, w, h;
};
double lorentz(const std::vector<Line>& lines, int i) {
  const double vel = (i - (kN + 1) / 2.0) * double(kCN);
  double s = 0.0;
  for (const auto& ln : lines) {
    const double d = vel - ln.v0;
    s += ln.h * ln.w * ln.w / (d * d + ln.w * ln.w);
  }
  return s;
}

// One subspectrum l with every hyperfine parameter 0 but the ones given: with
// SQ = CH = 0 its eight lines coincide at DI.
void set_subspectrum(Records& r, int l, float DI, float GA, float H1, float SQ = 0.0f) {
  r.th.PSUB(1, l) = DI;
  r.th.PSUB(2, l) = GA;
  r.th.PSUB(3, l) = H1;
  r.th.PSUB(4, l) = SQ;
}

// deriv's transfer of subspectrum l at the records' B, with the layout they hold.
void transfer_of(Records& r, int l) {
  transfer(r, FitLayout(r), l, std::span<const real>(r.un.B.data(), 100));
}

void adjust(Records& r, int k, int l, int m, int flag = 1) {
  r.th.NB(k, l) = flag;
  r.add.IPAR(k, l) = m;
}

TEST(DerivTransfer, CarriesAdjustedEntriesAndTheirStandardDeviations) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  r.un.N = 10;
  r.un.NP = 4;
  r.un.NS = 2;
  set_subspectrum(r, 1, 9.0f, 0.3f, 9.0f);
  r.th.PSUB(5, 1) = 330.0f;
  adjust(r, 1, 1, 1);
  adjust(r, 3, 1, 2);
  r.th.IOGV(1) = 2;  // line 7 takes the width of line 2
  r.th.NBG(2, 1) = 1;
  r.add.IPARG(2, 1) = 3;
  r.un.B(1) = 0.5f;
  r.un.B(2) = 1000.0f;
  r.un.B(3) = 0.25f;
  r.un.B(4) = 9000.0f;
  // sd(m) = sqrt(|ANORM(m,m)| SSQ / (N - NP)) with SSQ / (N - NP) = 1.
  r.vir.SSQ = 6.0f;
  r.vir.ANORM(1, 1) = 4.0f;
  r.vir.ANORM(2, 2) = -9.0f;
  r.vir.ANORM(3, 3) = 16.0f;
  r.vir.SIGP.fill(-1.0f);
  r.vir.SIGG.fill(-1.0f);
  for (int j = 1; j <= 8; ++j) r.th.GVT(j, 1) = 7.0f;
  for (int m = 1; m <= decltype(r.un.FITA)::cols; ++m) {
    for (int i = 1; i <= decltype(r.un.FITA)::rows; ++i)
      r.un.FITA(i, m) = static_cast<float>(i + 1000 * m);
  }
  const auto before = r.un.FITA;

  transfer_of(r, 1);

  EXPECT_EQ(r.th.PSUB(1, 1), 0.5f);
  EXPECT_EQ(r.th.PSUB(3, 1), 1000.0f);
  EXPECT_EQ(r.th.PSUB(5, 1), 330.0f);
  EXPECT_EQ(r.vir.SIGP(1, 1), 2.0f);
  EXPECT_EQ(r.vir.SIGP(3, 1), 3.0f);
  // Whatever the table held, a value not adjusted has no deviation, and a
  // width tied to an adjusted one has the deviation of that one.
  EXPECT_EQ(r.vir.SIGP(5, 1), 0.0f);
  for (int j = 1; j <= 8; ++j) {
    const bool tied = j == 2 || j == 7;
    EXPECT_EQ(r.th.GVT(j, 1), tied ? 0.25f : 0.3f) << j;
    EXPECT_EQ(r.vir.SIGG(j, 1), tied ? 4.0f : 0.0f) << j;
  }
  for (int m = 1; m <= decltype(r.un.FITA)::cols; ++m) {
    for (int i = 1; i <= decltype(r.un.FITA)::rows; ++i)
      ASSERT_EQ(r.un.FITA(i, m), before(i, m)) << i << "," << m;
  }
}

TEST(DerivTransfer, StandardDeviationsAreZeroWithoutDegreesOfFreedom) {
  struct Case {
    int N, NP;
    float sd;
  };
  // ANORM(1,1) = 2, SSQ = 8.
  const Case cases[] = {{5, 5, 0.0f}, {3, 5, 0.0f}, {6, 5, 4.0f}, {9, 5, 2.0f}};
  for (const auto& c : cases) {
    test::RecordsOnStrings f;
    Records& r = *f.r;
    r.un.N = c.N;
    r.un.NP = c.NP;
    adjust(r, 2, 1, 1);
    r.th.NBG(1, 1) = 1;
    r.add.IPARG(1, 1) = 1;
    r.un.B(1) = 0.2f;
    r.vir.ANORM(1, 1) = 2.0f;
    r.vir.SSQ = 8.0f;
    transfer_of(r, 1);
    EXPECT_EQ(r.vir.SIGP(2, 1), c.sd) << "N=" << c.N << " NP=" << c.NP;
    EXPECT_EQ(r.vir.SIGG(1, 1), c.sd) << "N=" << c.N << " NP=" << c.NP;
  }
}

TEST(DerivTransfer, TiesAngleCopiesAndGeneratorEntriesWithoutSeries) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  r.un.N = 10;
  r.un.NP = 3;
  r.un.NS = 2;
  r.opt.IOPT(9) = 1;
  r.opt.IOPT(5) = 0;
  adjust(r, 1, 1, 1);
  adjust(r, 1, 2, 1, 2);  // DI of subspectrum 2 tied to that of subspectrum 1
  adjust(r, 9, 2, 2);     // BETA adjusted, but copied from TETA afterwards
  adjust(r, 4, 2, 3, 3);  // SQ left to the generator, which is not in use
  r.un.B(1) = 1.25f;
  r.un.B(2) = 99.0f;
  r.un.B(3) = 55.0f;
  r.th.PSUB(4, 2) = 0.7f;
  r.th.PSUB(7, 2) = 30.0f;
  r.th.PSUB(8, 2) = 40.0f;
  r.vir.SIGP(4, 2) = -1.0f;
  transfer_of(r, 1);
  transfer_of(r, 2);
  EXPECT_EQ(r.th.PSUB(1, 1), 1.25f);
  EXPECT_EQ(r.th.PSUB(1, 2), 1.25f);
  EXPECT_EQ(r.th.PSUB(9, 2), 30.0f);
  EXPECT_EQ(r.th.PSUB(10, 2), 40.0f);
  EXPECT_EQ(r.th.PSUB(4, 2), 0.7f);
  EXPECT_EQ(r.vir.SIGP(4, 2), 0.0f);  // a generator entry has no deviation
}

// Full mode on one line (SQ = CH = 0): the columns of DI and GA against the
// central differences of the same steps in double, and the H1 column against
// -YSUB/H1. The line is half a channel wide, so that the curvature term of a
// one-sided quotient would stand well above the rounding of the differences.
TEST(DerivFull, SingleLineColumnsMatchCentralDifferences) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  r.un.N = kN;
  r.un.NP = 4;
  r.gra.CN = kCN;
  const float DI = 0.05f, GA = 0.05f, H1 = 1000.0f, base = 5000.0f;
  set_subspectrum(r, 1, 0.0f, 0.0f, 0.0f);
  adjust(r, 1, 1, 1);
  adjust(r, 2, 1, 2);
  adjust(r, 3, 1, 3);
  r.un.B(1) = DI;
  r.un.B(2) = GA;
  r.un.B(3) = H1;
  r.un.B(4) = base;

  calc(r, FitLayout(r));

  const float s = 0.001f * kCN;
  auto central = [](auto y, double y0, float step) {
    return ((y0 - y(-step)) / double(-step) + (y0 - y(step)) / double(step)) / 2.0;
  };
  const double kRound = 16.0 * kEpsD * double(H1) / double(s);
  for (int i = 1; i <= kN; ++i) {
    const double y0 = lorentz({{DI, GA, H1}}, i);
    EXPECT_NEAR(r.un.YCALC(i), double(base) - y0, 8.0 * kEpsD * double(base)) << i;
    const double dDI = central(
        [&](float st) {
          return lorentz({{double(DI + st), GA, H1}}, i);
        },
        y0, s);
    const double dGA = central(
        [&](float st) {
          return lorentz({{DI, double(GA + st), H1}}, i);
        },
        y0, s);
    EXPECT_NEAR(r.un.FITA(i, 1), dDI, kRound) << "DI, channel " << i;
    EXPECT_NEAR(r.un.FITA(i, 2), dGA, kRound) << "GA, channel " << i;
    EXPECT_NEAR(r.un.FITA(i, 3), -y0 / double(H1), 8.0 * kEpsD) << "H1, channel " << i;
    EXPECT_EQ(r.un.FITA(i, 4), 1.0f);
  }
  // A larger DI moves the absorption to the right: the calculated spectrum
  // rises left of the line and falls right of it.
  EXPECT_GT(r.un.FITA(20, 1), 0.0f);
  EXPECT_LT(r.un.FITA(45, 1), 0.0f);
}

TEST(DerivFull, AHeightOfZeroTakesTheSpectrumOfUnitHeight) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  r.un.N = kN;
  r.un.NP = 2;
  r.gra.CN = kCN;
  set_subspectrum(r, 1, 0.0f, 0.25f, 0.0f);
  adjust(r, 3, 1, 1);
  r.un.B(1) = 0.0f;
  r.un.B(2) = 100.0f;
  calc(r, FitLayout(r));
  for (int i = 1; i <= kN; ++i) {
    EXPECT_EQ(r.un.YCALC(i), 100.0f) << i;
    EXPECT_NEAR(r.un.FITA(i, 1), -lorentz({{0.0, 0.25, 1.0}}, i), 8.0 * kEpsD) << i;
  }
}

TEST(DerivFull, TiedSubspectraAccumulateInOneColumn) {
  // Reference: one subspectrum with DI adjusted.
  auto run = [](Records& r, int NS) {
    r.un.N = kN;
    r.un.NP = 2;
    r.un.NS = NS;
    r.gra.CN = kCN;
    for (int l = 1; l <= NS; ++l) {
      set_subspectrum(r, l, -1.0f, 0.2f, 500.0f);
      adjust(r, 1, l, 1, l == 1 ? 1 : 2);
    }
    r.un.B(1) = 0.1f;
    r.un.B(2) = 2000.0f;
    calc(r, FitLayout(r));
  };
  test::RecordsOnStrings one, three;
  run(*one.r, 1);
  run(*three.r, 3);
  const Records& a = *one.r;
  const Records& b = *three.r;
  for (int l = 1; l <= 3; ++l) EXPECT_EQ(b.th.PSUB(1, l), 0.1f) << l;
  for (int i = 1; i <= kN; ++i) {
    const double col = a.un.FITA(i, 1);
    const double sub = 2000.0 - double(a.un.YCALC(i));
    EXPECT_NEAR(b.un.FITA(i, 1), 3.0 * col, 4.0 * kEpsD * std::abs(3.0 * col)) << i;
    EXPECT_NEAR(b.un.YCALC(i), 2000.0 - 3.0 * sub, 8.0 * kEpsD * 2000.0) << i;
  }
}

TEST(DerivFull, ASubspectrumWithoutAdjustedEntriesOnlySubtractsItsSpectrum) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  r.un.N = kN;
  r.un.NP = 2;
  r.gra.CN = kCN;
  set_subspectrum(r, 1, 0.3f, 0.2f, 400.0f);
  r.un.B(2) = 1000.0f;
  for (int i = 1; i <= kN; ++i) r.un.FITA(i, 1) = 5.0f;
  calc(r, FitLayout(r));
  for (int i = 1; i <= kN; ++i) {
    EXPECT_NEAR(r.un.YCALC(i), 1000.0 - lorentz({{0.3, 0.2, 400.0}}, i), 8.0 * kEpsD * 1000.0);
    EXPECT_EQ(r.un.FITA(i, 1), 0.0f);
    EXPECT_EQ(r.un.FITA(i, 2), 1.0f);
  }
}

// A quadrupole doublet (SQ = 1, CH = 0, powder): lines 1, 2, 5, 6 at DI + SQ/2
// and 3, 4, 7, 8 at DI - SQ/2, each group half of H1.
TEST(DerivFull, TiedWidthsMoveWithTheirLeadingLineAndAreRestored) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  r.un.N = kN;
  r.un.NP = 3;
  r.gra.CN = kCN;
  const float GA = 0.3f, H1 = 1000.0f, w1 = 0.35f, w3 = 0.25f;
  set_subspectrum(r, 1, 0.0f, GA, H1, 1.0f);
  r.th.IOGV(1) = 1;
  r.th.NBG(1, 1) = 1;
  r.th.NBG(3, 1) = 1;
  r.add.IPARG(1, 1) = 1;
  r.add.IPARG(3, 1) = 2;
  r.un.B(1) = w1;
  r.un.B(2) = w3;
  r.un.B(3) = 3000.0f;

  calc(r, FitLayout(r));

  // A line of width w keeps the area of width GA: height (H1/2) GA / w.
  auto upper = [&](double w) { return Line{0.5, w, double(H1) / 2.0 * double(GA) / w}; };
  auto lower = [&](double w) { return Line{-0.5, w, double(H1) / 2.0 * double(GA) / w}; };
  const float h = 0.001f * kCN;
  const double kRound = 32.0 * kEpsD * double(H1) / double(h);
  for (int i = 1; i <= kN; ++i) {
    const double y0 = lorentz({upper(w1), lower(w3)}, i);
    EXPECT_NEAR(r.un.YCALC(i), 3000.0 - y0, 8.0 * kEpsD * 3000.0) << i;
    const double d1 = (y0 - lorentz({upper(double(w1 + h)), lower(w3)}, i)) / double(h);
    const double d3 = (y0 - lorentz({upper(w1), lower(double(w3 + h))}, i)) / double(h);
    EXPECT_NEAR(r.un.FITA(i, 1), d1, kRound) << "width 1, channel " << i;
    EXPECT_NEAR(r.un.FITA(i, 2), d3, kRound) << "width 3, channel " << i;
  }
  const float expected[8] = {w1, w1, w3, w3, w1, w1, w3, w3};
  for (int j = 1; j <= 8; ++j) EXPECT_EQ(r.th.GVT(j, 1), expected[j - 1]) << j;
}

TEST(DerivFull, SplittingColumnUsesANewLinePatternPerStep) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  r.un.N = kN;
  r.un.NP = 2;
  r.gra.CN = kCN;
  const float DI = 0.1f, GA = 0.2f, H1 = 1000.0f, SQ = 1.0f;
  set_subspectrum(r, 1, DI, GA, H1, 0.0f);
  adjust(r, 4, 1, 1);
  r.un.B(1) = SQ;
  r.un.B(2) = 3000.0f;

  calc(r, FitLayout(r));

  auto doublet = [&](double sq) {
    const double di = DI, ga = GA, h = H1 / 2.0f;
    return std::vector<Line>{{di + sq / 2.0, ga, h}, {di - sq / 2.0, ga, h}};
  };
  const float step = 0.01f;
  const double kRound = 64.0 * kEpsD * double(H1) / double(step);
  for (int i = 1; i <= kN; ++i) {
    const double y0 = lorentz(doublet(SQ), i);
    const double dm = (y0 - lorentz(doublet(double(SQ - step)), i)) / double(-step);
    const double dp = (y0 - lorentz(doublet(double(SQ + step)), i)) / double(step);
    EXPECT_NEAR(r.un.FITA(i, 1), (dm + dp) / 2.0, kRound) << i;
  }
  EXPECT_FLOAT_EQ(r.th.PSUB(4, 1), SQ);
}

}  // namespace
}  // namespace hf
