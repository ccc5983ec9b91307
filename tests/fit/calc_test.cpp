#include "fit/calc.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fit/mamagt.hpp"
#include "model/graph.hpp"
#include "model/rth.hpp"
#include "support/records_fixture.hpp"

namespace hf {
namespace {

// A model of the base line alone (no subspectra), NP parameters.
void base_only(Records& r, int NP, int N) {
  r.un.NS = 0;
  r.un.NP = NP;
  r.un.N = N;
}

TEST(Calc, PassLinesCarryTheLabelOnEveryLineAndTheCutLineLast) {
  struct Case {
    std::vector<float> b;
    bool cut;
    const char* lines;
  };
  const Case cases[] = {
      {{1.5f, -2.0f}, false, "  B CALC  0.15000E+01-0.20000E+01\n"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9},
       false,
       "  B CALC  0.10000E+01 0.20000E+01 0.30000E+01 0.40000E+01 0.50000E+01 0.60000E+01"
       " 0.70000E+01 0.80000E+01\n"
       "  B CALC  0.90000E+01\n"},
      {{21.0f, 0.0f}, true, "  B CALC  0.21000E+02 0.00000E+00\n"},
  };
  for (const auto& c : cases) {
    test::RecordsOnStrings f;
    write_pass(*f.r, 7, c.b, c.cut);
    EXPECT_EQ(f.text(12), std::string("   NUMERO DU PASSAGE      7\n") + c.lines +
                              (c.cut ? "  COUPURE   PAR    NMAX \n" : ""));
    EXPECT_EQ(f.text(Io::kConsole), c.lines);
  }
}

TEST(Calc, BaseLineAndBackgroundModes) {
  struct Case {
    const char* name;
    int iopt4;
    float HBRUIT;
    float height;  // background height expected in YCALC
    bool column;   // FITA(., NP-1) holds BRUIT
  };
  const Case cases[] = {
      {"none", 0, 2.0f, 0.0f, false},
      {"fixed height", 1, 2.0f, 2.0f, false},
      {"fixed height 0", 1, 0.0f, 0.0f, false},
      {"fitted height", 2, 2.0f, 5.0f, true},
      {"fitted height, other value", -3, 2.0f, 5.0f, true},
  };
  const int N = 4, NP = 3;
  for (const auto& c : cases) {
    test::RecordsOnStrings f;
    Records& r = *f.r;
    base_only(r, NP, N);
    r.un.FITA.fill(7.0f);
    r.un.B(1) = 0.5f;
    r.un.B(2) = 5.0f;
    r.un.B(3) = 100.0f;
    r.un.HBRUIT = c.HBRUIT;
    r.opt.IOPT(4) = c.iopt4;
    for (int i = 1; i <= N; ++i) r.un.BRUIT(i) = static_cast<float>(i);
    calc(r, FitLayout(r));
    for (int i = 1; i <= N; ++i) {
      const float bruit = static_cast<float>(i);
      EXPECT_EQ(r.un.YCALC(i), 100.0f + c.height * bruit) << c.name << " channel " << i;
      EXPECT_EQ(r.un.FITA(i, 1), 0.0f) << c.name;
      EXPECT_EQ(r.un.FITA(i, 2), c.column ? bruit : 0.0f) << c.name;
      EXPECT_EQ(r.un.FITA(i, 3), 1.0f) << c.name;
    }
    // Channels beyond N are not part of the spectrum.
    EXPECT_EQ(r.un.FITA(N + 1, 1), 7.0f) << c.name;
    EXPECT_EQ(r.un.YCALC(N + 1), 7.0f) << c.name;
  }
}

// raz clears FITA where the passes since the last reset wrote it: every row
// of the longest spectrum, whatever N is at the reset.
TEST(Calc, RazClearsEveryRowThePassesWrote) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  base_only(r, 3, kMaxChannels);
  r.un.B(3) = 5.0f;
  calc(r, FitLayout(r));
  ASSERT_EQ(r.un.YCALC(kMaxChannels), 5.0f);
  r.un.N = 16;
  calc(r, FitLayout(r));
  raz(r);
  const auto& A = r.un.FITA;
  for (int j = 1; j <= A.cols; ++j) {
    for (int i = 1; i <= A.rows; ++i) ASSERT_EQ(A(i, j), 0.0f) << i << "," << j;
  }
  EXPECT_EQ(r.un.N, kDefaultChannels);
  EXPECT_EQ(r.un.NP, 1);
}

// The whole engine: the minimiser with calc as its callback recovers the
// parameters of a line computed by the model itself.
TEST(Calc, TheMinimiserRecoversASyntheticLine) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  const int N = 128;
  const float DI = 0.2f, GA = 0.15f, H1 = 5000.0f, base = 100000.0f;
  r.un.N = N;
  r.un.NP = 4;
  r.un.NS = 1;
  rth(r, 1);
  graph(r, DI, GA, H1, N, 1);
  for (int i = 1; i <= N; ++i) r.un.YEXP(i) = base - r.gra.YSUB(i);
  for (int k = 1; k <= 3; ++k) {
    r.th.NB(k, 1) = 1;
    r.add.IPAR(k, 1) = k;
  }
  r.un.B(1) = 0.1f;
  r.un.B(2) = 0.2f;
  r.un.B(3) = 4000.0f;
  r.un.B(4) = 99000.0f;
  FitOptions o;
  o.tolerance = 1.0e-5f;
  const FitLayout layout(r);
  const FitSummary s = mamagt(
      r, r.un.FITA.data(), decltype(r.un.FITA)::rows, r.un.B.data(), r.un.YEXP.data(), N, r.un.NP,
      o, [&] { calc(r, layout); }, r.deux.W.data());
  EXPECT_EQ(s.reason, StopReason::converged);
  // Exact counts: the fit ends within a few times the stopping tolerance.
  const double kFit = 10.0 * double(o.tolerance);
  EXPECT_NEAR(r.un.B(1), DI, kFit);
  EXPECT_NEAR(r.un.B(2), GA, kFit * double(GA));
  EXPECT_NEAR(r.un.B(3), H1, kFit * double(H1));
  EXPECT_NEAR(r.un.B(4), base, kFit * double(base));
  EXPECT_GE(s.passes, 3);
  EXPECT_EQ(r.th.PSUB(1, 1), r.un.B(1));
}

}  // namespace
}  // namespace hf
