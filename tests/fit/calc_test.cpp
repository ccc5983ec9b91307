#include "fit/calc.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fit/mamagt.hpp"
#include "fit_fixture.hpp"
#include "model/graph.hpp"
#include "model/rth.hpp"

namespace hf {
namespace {

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A model of the base line alone (no subspectra), NP parameters.
void base_only(Records& r, int NP, int N) {
  r.un.NS = 0;
  r.un.NP = NP;
  r.un.N = N;
}

TEST(Calc, WritesThePassNumberAndTheParametersWithTheirLabelOnEveryLine) {
  struct Case {
    std::vector<float> b;
    const char* lines;
  };
  const Case cases[] = {
      {{1.5f, -2.0f}, "  B CALC  0.15000E+01-0.20000E+01\n"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9},
       "  B CALC  0.10000E+01 0.20000E+01 0.30000E+01 0.40000E+01 0.50000E+01 0.60000E+01"
       " 0.70000E+01 0.80000E+01\n"
       "  B CALC  0.90000E+01\n"},
  };
  for (const auto& c : cases) {
    test::FitRecords f;
    Records& r = *f.r;
    const int NP = static_cast<int>(c.b.size());
    base_only(r, NP, 3);
    for (int i = 1; i <= NP; ++i) r.un.B(i) = c.b[static_cast<std::size_t>(i - 1)];
    r.comp.NPASS = 7;
    real TOL = 0.001f;
    calc(r, TOL);
    EXPECT_EQ(f.report(), std::string("   NUMERO DU PASSAGE      7\n") + c.lines);
    EXPECT_EQ(f.console.str(), c.lines);
    EXPECT_EQ(r.comp.NPASS, 8);
  }
}

TEST(Calc, PassLimitStopsAfterNmaxPlusOnePassesWithOneCutLine) {
  test::FitRecords f;
  Records& r = *f.r;
  base_only(r, 2, 4);
  real TOL = 0.001f;
  int passes = 0;
  bool stop = false;
  while (!stop && passes < 100) {
    r.un.B(1) = static_cast<float>(passes) + 1.0f;  // never converges
    stop = calc(r, TOL);
    ++passes;
  }
  EXPECT_EQ(passes, 21);
  EXPECT_TRUE(r.calc.cut_by_nmax);
  const std::string rep = f.report();
  EXPECT_EQ(count_of(rep, "NUMERO DU PASSAGE"), 21);
  EXPECT_EQ(count_of(rep, " COUPURE   PAR    NMAX \n"), 1);
  // The cut line follows the parameter line of pass 20 and ends the report.
  const auto last_pass = rep.rfind("   NUMERO DU PASSAGE     20\n");
  ASSERT_NE(last_pass, std::string::npos);
  EXPECT_EQ(
      rep.substr(last_pass),
      "   NUMERO DU PASSAGE     20\n  B CALC  0.21000E+02 0.00000E+00\n  COUPURE   PAR    NMAX \n");
}

TEST(Calc, ConvergenceIsNeverDeclaredBeforePassTwo) {
  test::FitRecords f;
  Records& r = *f.r;
  base_only(r, 2, 4);
  r.un.B(1) = 3.0f;
  r.un.B(2) = 100.0f;
  real TOL = 0.001f;
  EXPECT_FALSE(calc(r, TOL));
  EXPECT_FALSE(calc(r, TOL));
  EXPECT_TRUE(calc(r, TOL));
  EXPECT_FALSE(r.calc.cut_by_nmax);
  EXPECT_EQ(count_of(f.report(), "COUPURE"), 0);
}

TEST(Calc, StopsWhenEveryRelativeChangeIsBelowTheTolerance) {
  struct Case {
    float before, after, TOL;
    bool stop;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0.001f, true},       // a parameter staying at 0 changes by 0
      {0.0f, 0.00001f, 0.001f, false},  // 0 to 1e-5 is a change of 0.5
      {0.0f, 0.00001f, 0.6f, true},
      {1.0f, 1.0005f, 0.001f, true},
      {1.0f, 1.002f, 0.001f, false},
      {1.0f, 1.0010005f, 0.001f, true},  // relative to the new value, not the old one
      {-50.0f, -50.01f, 0.001f, true},
  };
  for (const auto& c : cases) {
    test::FitRecords f;
    Records& r = *f.r;
    base_only(r, 2, 4);
    r.un.B(2) = 1000.0f;  // the base line does not move
    r.un.B(1) = c.before;
    real TOL = c.TOL;
    calc(r, TOL);
    calc(r, TOL);
    r.un.B(1) = c.after;
    EXPECT_EQ(calc(r, TOL), c.stop) << c.before << " -> " << c.after << " TOL " << c.TOL;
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
    test::FitRecords f;
    Records& r = *f.r;
    base_only(r, NP, N);
    r.un.FITA.fill(7.0f);
    r.un.B(1) = 0.5f;
    r.un.B(2) = 5.0f;
    r.un.B(3) = 100.0f;
    r.un.HBRUIT = c.HBRUIT;
    r.opt.IOPT(4) = c.iopt4;
    for (int i = 1; i <= N; ++i) r.un.BRUIT(i) = static_cast<float>(i);
    real TOL = 0.001f;
    calc(r, TOL);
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

// The whole engine: the minimiser with calc as its callback recovers the
// parameters of a line computed by the model itself.
TEST(Calc, TheMinimiserRecoversASyntheticLine) {
  test::FitRecords f;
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
  real TOL = 1.0e-5f;
  mamagt(
      r, r.un.FITA.data(), 256, r.un.B.data(), r.un.YEXP.data(), N, r.un.NP, TOL,
      [&r](real& t) { return calc(r, t); }, r.deux.W.data());
  // Exact counts: the fit ends within a few times the stopping tolerance.
  const double kFit = 10.0 * double(TOL);
  EXPECT_NEAR(r.un.B(1), DI, kFit);
  EXPECT_NEAR(r.un.B(2), GA, kFit * double(GA));
  EXPECT_NEAR(r.un.B(3), H1, kFit * double(H1));
  EXPECT_NEAR(r.un.B(4), base, kFit * double(base));
  EXPECT_GE(r.comp.NPASS, 3);
  EXPECT_EQ(r.th.PSUB(1, 1), r.un.B(1));
}

}  // namespace
}  // namespace hf
