#include "fit/mamagt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "fit_fixture.hpp"
#include "support/records_fixture.hpp"
#include "support/tolerance.hpp"

namespace hf {
namespace {

using test::kEpsD;

// Fills, for the current B, the calculated spectrum (column NP+2 of FITA) and
// the derivative columns; `call` counts the model's calls from 1.
using TestModel = std::function<void(Records& r, int call)>;

// Runs mamagt on r.un (FITA, B, YEXP) and r.deux.W with the options given,
// evaluating `model`. Returns B at every call, and the summary in *summary.
std::vector<std::vector<float>> run_mamagt(Records& r, const FitOptions& o, const TestModel& model,
                                           FitSummary* summary = nullptr) {
  std::vector<std::vector<float>> calls;
  const Model m = [&]() {
    calls.emplace_back(r.un.B.data(), r.un.B.data() + r.un.NP);
    model(r, static_cast<int>(calls.size()));
  };
  const FitSummary s = mamagt(r, r.un.FITA.data(), decltype(r.un.FITA)::rows, r.un.B.data(),
                              r.un.YEXP.data(), r.un.N, r.un.NP, o, m, r.deux.W.data());
  if (summary != nullptr) *summary = s;
  return calls;
}

// The same, stopping at call `stop_at` by the pass limit alone.
std::vector<std::vector<float>> run_mamagt(Records& r, int stop_at, const TestModel& model) {
  FitOptions o;
  o.max_passes = stop_at - 1;
  o.tolerance = 0.0f;  // no change is below 0: the relative rule never stops
  return run_mamagt(r, o, model);
}

// y = B(1) + B(2) x with x = k - 1.
void straight_line(Records& r, int) {
  for (int k = 1; k <= r.un.N; ++k) {
    const float x = static_cast<float>(k - 1);
    r.un.FITA(k, 1) = 1.0f;
    r.un.FITA(k, 2) = x;
    r.un.YCALC(k) = r.un.B(1) + r.un.B(2) * x;
  }
}

TEST(Mamagt, StraightLineReachesTheLeastSquaresLine) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  r.un.N = 20;
  r.un.NP = 2;
  std::vector<double> a(40), y(20);
  for (int k = 1; k <= 20; ++k) {
    r.un.YEXP(k) =
        3.0f + 2.0f * static_cast<float>(k - 1) + 0.25f * std::sin(static_cast<float>(k));
    y[static_cast<std::size_t>(k - 1)] = r.un.YEXP(k);
    a[static_cast<std::size_t>(k - 1)] = 1.0;
    a[static_cast<std::size_t>(19 + k)] = k - 1;
  }
  // Normal equations in double.
  std::vector<double> m(4, 0.0), g(2, 0.0);
  for (int i = 0; i < 2; ++i) {
    for (int k = 0; k < 20; ++k) {
      g[static_cast<std::size_t>(i)] +=
          a[static_cast<std::size_t>(k + 20 * i)] * y[static_cast<std::size_t>(k)];
      for (int j = 0; j < 2; ++j) {
        m[static_cast<std::size_t>(i + 2 * j)] +=
            a[static_cast<std::size_t>(k + 20 * i)] * a[static_cast<std::size_t>(k + 20 * j)];
      }
    }
  }
  const auto best = test::solve_double(m, g, 2);

  run_mamagt(r, 25, straight_line);
  const double tol = 256.0 * kEpsD;
  EXPECT_NEAR(r.un.B(1), best[0], tol * std::abs(best[0]));
  EXPECT_NEAR(r.un.B(2), best[1], tol * std::abs(best[1]));
  // ANORM is the unscaled normal matrix of the last formation.
  EXPECT_EQ(r.vir.ANORM(1, 1), 20.0f);
  EXPECT_EQ(r.vir.ANORM(1, 2), 190.0f);
  EXPECT_EQ(r.vir.ANORM(2, 1), 190.0f);
  EXPECT_EQ(r.vir.ANORM(2, 2), 2470.0f);
  EXPECT_EQ(f.text(12), "");
}

TEST(Mamagt, ExponentialDecayReachesItsParameters) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  r.un.N = 40;
  r.un.NP = 2;
  for (int k = 1; k <= 40; ++k) {
    const double x = 0.5 * (k - 1);
    r.un.YEXP(k) = static_cast<float>(5.0 * std::exp(-0.3 * x));
  }
  r.un.B(1) = 3.0f;
  r.un.B(2) = 0.1f;
  run_mamagt(r, 40, [](Records& rr, int) {
    for (int k = 1; k <= rr.un.N; ++k) {
      const float x = 0.5f * static_cast<float>(k - 1);
      const float e = std::exp(-rr.un.B(2) * x);
      rr.un.FITA(k, 1) = e;
      rr.un.FITA(k, 2) = -rr.un.B(1) * x * e;
      rr.un.YCALC(k) = rr.un.B(1) * e;
    }
  });
  const double tol = 1024.0 * kEpsD;
  EXPECT_NEAR(r.un.B(1), 5.0, tol * 5.0);
  EXPECT_NEAR(r.un.B(2), 0.3, tol * 0.3);
  EXPECT_LT(r.vir.SSQ, 1e-8f);
}

// y = B(1) on four channels of value 1, with the derivative reported as 2:
// each step then covers about half the distance, (1 - b) / (2 (1 + LAMBDA)),
// so the damping of every step can be read back from B.
TEST(Mamagt, DampingFallsAfterAcceptedStepsAndRisesAfterARejection) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  r.un.N = 4;
  r.un.NP = 1;
  for (int k = 1; k <= 4; ++k) r.un.YEXP(k) = 1.0f;
  // Call 4 is made to fit worse, so its step is rejected; call 5 re-evaluates
  // at the point before that step; call 6 stops.
  const auto calls = run_mamagt(r, 6, [](Records& rr, int call) {
    for (int k = 1; k <= 4; ++k) {
      rr.un.FITA(k, 1) = 2.0f;
      rr.un.YCALC(k) = call == 4 ? 100.0f : rr.un.B(1);
    }
  });
  ASSERT_EQ(calls.size(), 6u);
  auto lambda = [&](int from, int to) {
    const double b0 = calls[static_cast<std::size_t>(from)][0];
    const double b1 = calls[static_cast<std::size_t>(to)][0];
    return (1.0 - b0) / (2.0 * (b1 - b0)) - 1.0;
  };
  const double tol = 16.0 * kEpsD;
  EXPECT_NEAR(lambda(0, 1), 0.01, tol);
  EXPECT_NEAR(lambda(1, 2), 0.002, tol);
  EXPECT_NEAR(lambda(2, 3), 0.0004, tol);
  EXPECT_EQ(calls[4], calls[2]);  // back at the last accepted point
  EXPECT_NEAR(lambda(2, 5), 0.002, tol);
  // The last sum taken is that of the rejected point; the normal matrix is
  // that of the re-evaluation.
  EXPECT_EQ(r.vir.SSQ, 4.0f * 99.0f * 99.0f);
  EXPECT_EQ(r.vir.ANORM(1, 1), 16.0f);
}

TEST(Mamagt, ATrialWithAnEqualSumIsRejected) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  r.un.N = 3;
  r.un.NP = 1;
  r.un.B(1) = 0.25f;
  for (int k = 1; k <= 3; ++k) r.un.YEXP(k) = 1.0f;
  // The spectrum does not follow B: every point has the same sum.
  const auto calls = run_mamagt(r, 3, [](Records& rr, int) {
    for (int k = 1; k <= 3; ++k) {
      rr.un.FITA(k, 1) = 1.0f;
      rr.un.YCALC(k) = 0.5f;
    }
  });
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_NE(calls[1][0], 0.25f);
  EXPECT_EQ(calls[2][0], 0.25f);
  EXPECT_EQ(r.un.B(1), 0.25f);
}

TEST(Mamagt, ACallbackThatStopsAtOnceLeavesBAndZeroesTheNormalMatrix) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  r.un.N = 10;
  r.un.NP = 2;
  r.un.B(1) = 1.5f;
  r.un.B(2) = 2.5f;
  r.vir.ANORM.fill(7.0f);
  r.vir.SSQ = -1.0f;
  const auto calls = run_mamagt(r, 1, straight_line);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(r.un.B(1), 1.5f);
  EXPECT_EQ(r.un.B(2), 2.5f);
  EXPECT_EQ(r.vir.SSQ, -1.0f);
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(r.vir.ANORM(i, j), (i <= 2 && j <= 2) ? 0.0f : 7.0f) << i << "," << j;
    }
  }
}

TEST(Mamagt, ChannelsOfWeightZeroContributeNothing) {
  // The same line fitted on 20 channels, and on 21 where the extra channel,
  // in the middle, is wild but has weight 0: every sum is the same.
  auto fit = [](bool extra, Records& r) {
    r.un.NP = 2;
    r.un.N = extra ? 21 : 20;
    int k = 0;
    for (int c = 1; c <= 20; ++c) {
      if (extra && c == 11) {
        ++k;
        r.un.YEXP(k) = 1.0e4f;
        r.deux.W(k) = 0.0f;
      }
      ++k;
      r.un.YEXP(k) = 1.0f + 0.5f * static_cast<float>(c) + 0.125f * static_cast<float>(c % 3);
    }
    run_mamagt(r, 6, [extra](Records& rr, int) {
      for (int kk = 1; kk <= rr.un.N; ++kk) {
        const int c = (extra && kk > 11) ? kk - 1 : kk;
        const float x = static_cast<float>(c - 1);
        rr.un.FITA(kk, 1) = 1.0f;
        rr.un.FITA(kk, 2) = x;
        rr.un.YCALC(kk) = rr.un.B(1) + rr.un.B(2) * x;
      }
    });
  };
  test::RecordsOnStrings plain, weighted;
  fit(false, *plain.r);
  fit(true, *weighted.r);
  const Records& p = *plain.r;
  const Records& w = *weighted.r;
  EXPECT_EQ(p.un.B(1), w.un.B(1));
  EXPECT_EQ(p.un.B(2), w.un.B(2));
  EXPECT_EQ(p.vir.SSQ, w.vir.SSQ);
  for (int i = 1; i <= 2; ++i) {
    for (int j = 1; j <= 2; ++j) EXPECT_EQ(p.vir.ANORM(i, j), w.vir.ANORM(i, j));
  }
}

TEST(Mamagt, AParameterWithoutEffectStopsWithAMessageAndKeepsTheSpectrum) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  r.un.N = 5;
  r.un.NP = 2;
  r.un.B(1) = 2.0f;
  r.un.B(2) = 3.0f;
  for (int k = 1; k <= 5; ++k) r.un.YEXP(k) = 10.0f;
  const auto calls = run_mamagt(r, 100, [](Records& rr, int) {
    for (int k = 1; k <= rr.un.N; ++k) {
      rr.un.FITA(k, 1) = 1.0f;
      rr.un.FITA(k, 2) = 0.0f;
      rr.un.YCALC(k) = rr.un.B(1) + static_cast<float>(k);
    }
  });
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(f.text(12), "  LA FONCTION EST INDEPENDANTE DU PARAMETRE NO   2\n");
  EXPECT_EQ(r.un.B(1), 2.0f);
  EXPECT_EQ(r.un.B(2), 3.0f);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(r.un.YCALC(k), 2.0f + static_cast<float>(k)) << k;
  EXPECT_EQ(r.vir.ANORM(1, 1), 5.0f);
  EXPECT_EQ(r.vir.ANORM(2, 2), 0.0f);
  // The sum of the point evaluated: (10 - 2 - k)^2 for k = 1..5.
  EXPECT_EQ(r.vir.SSQ, 49.0f + 36.0f + 25.0f + 16.0f + 9.0f);
}

}  // namespace
}  // namespace hf

namespace hf {
namespace {

// The stop test and how the fit ends: what the summary says, what the
// observer is told, and the sigma rule against the deviations the report
// would print.

TEST(MamagtStop, RelativeChangeOfEveryParameterBelowTheTolerance) {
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
      {1.0f, 1.0f, 0.0f, false},  // nothing is below a tolerance of 0
  };
  for (const auto& c : cases) {
    const float before[2] = {c.before, 1000.0f};
    const float after[2] = {c.after, 1000.0f};
    EXPECT_EQ(relative_change_below(after, before, c.TOL), c.stop)
        << c.before << " -> " << c.after << " TOL " << c.TOL;
  }
}

// A problem of N channels, channel k of value y(k), with NP parameters.
Records& problem(test::RecordsOnStrings& f, int N, int NP, const std::function<float(int)>& y) {
  Records& r = *f.r;
  r.un.N = N;
  r.un.NP = NP;
  for (int k = 1; k <= N; ++k) r.un.YEXP(k) = y(k);
  return r;
}

FitOptions options(StopRule stop, int max_passes = 20, float tolerance = 0.001f) {
  FitOptions o;
  o.stop = stop;
  o.max_passes = max_passes;
  o.tolerance = tolerance;
  return o;
}

// y = B(1), derivative 1: the channels' values can only be approached.
void level(Records& r, int) {
  for (int k = 1; k <= r.un.N; ++k) {
    r.un.FITA(k, 1) = 1.0f;
    r.un.YCALC(k) = r.un.B(1);
  }
}

TEST(MamagtStop, PassLimitEndsTheFitAfterMaxPassesPlusOnePasses) {
  test::RecordsOnStrings f;
  Records& r = problem(f, 8, 1, [](int k) { return 1.0f + static_cast<float>(k) / 10.0f; });
  for (int limit : {20, 3}) {
    SCOPED_TRACE(limit);
    const FitOptions o = options(StopRule::relative, limit, 0.0f);
    std::vector<std::pair<int, bool>> told;
    int calls = 0;
    const FitSummary s = mamagt(
        r, r.un.FITA.data(), decltype(r.un.FITA)::rows, r.un.B.data(), r.un.YEXP.data(), r.un.N, 1,
        o, [&] { level(r, ++calls); }, r.deux.W.data(),
        [&](int pass, std::span<const real> B, bool cut) {
          EXPECT_EQ(B.size(), 1u);
          told.emplace_back(pass, cut);
        });
    EXPECT_EQ(calls, limit + 1);
    ASSERT_EQ(told.size(), static_cast<std::size_t>(limit + 1));
    for (int p = 0; p <= limit; ++p) {
      EXPECT_EQ(told[static_cast<std::size_t>(p)], std::make_pair(p, p == limit));
    }
    EXPECT_EQ(s.reason, StopReason::pass_limit);
    EXPECT_TRUE(s.cut());
    EXPECT_EQ(s.passes, limit + 1);
    EXPECT_EQ(s.SSQ, r.vir.SSQ);
    EXPECT_EQ(s.options, o);
  }
}

TEST(MamagtStop, ConvergenceIsNeverDeclaredBeforePassTwo) {
  // The model fits at once: the first step changes nothing, and its point,
  // whose sum is the same, is rejected; the pass after it stops.
  test::RecordsOnStrings f;
  Records& r = problem(f, 4, 1, [](int) { return 3.0f; });
  r.un.B(1) = 3.0f;
  FitSummary s;
  const auto calls = run_mamagt(r, FitOptions{}, level, &s);
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(s.reason, StopReason::converged);
  EXPECT_FALSE(s.cut());
  EXPECT_EQ(s.passes, 3);
  EXPECT_EQ(s.solves, 1);
}

TEST(MamagtStop, AParameterWithoutEffectIsNamedInTheSummary) {
  test::RecordsOnStrings f;
  Records& r = problem(f, 5, 3, [](int) { return 10.0f; });
  FitSummary s;
  run_mamagt(
      r, FitOptions{},
      [](Records& rr, int) {
        level(rr, 0);
        for (int k = 1; k <= rr.un.N; ++k) rr.un.FITA(k, 2) = rr.un.FITA(k, 3) = 0.0f;
      },
      &s);
  EXPECT_EQ(s.reason, StopReason::no_effect);
  EXPECT_EQ(s.parameter, 2);  // the first of them
  EXPECT_EQ(s.passes, 1);
  EXPECT_EQ(s.solves, 0);
  EXPECT_FALSE(s.cut());
}

// Standard deviations of the straight line y = B(1) + B(2) x, x = k - 1,
// k = 1..N, as the report gives them: the inverse of the normal matrix
// scaled by SSQ / (N - 2).
std::vector<double> line_deviations(int N, double SSQ) {
  double sx = 0.0, sxx = 0.0;
  for (int k = 0; k < N; ++k) {
    sx += k;
    sxx += double(k) * k;
  }
  const double det = N * sxx - sx * sx;
  const double scale = SSQ / (N - 2);
  return {std::sqrt(sxx / det * scale), std::sqrt(N / det * scale)};
}

// The largest move of any parameter between two points, in its deviations.
double moved(const std::vector<float>& a, const std::vector<float>& b,
             const std::vector<double>& sd) {
  double m = 0.0;
  for (std::size_t i = 0; i < sd.size(); ++i)
    m = std::max(m, std::fabs(double(a[i]) - double(b[i])) / sd[i]);
  return m;
}

TEST(MamagtStop, SigmaRuleStopsAtTheFirstAcceptedStepBelowAHundredthOfADeviation) {
  test::RecordsOnStrings f;
  Records& r = problem(f, 20, 2, [](int k) {
    return 3.0f + 2.0f * static_cast<float>(k - 1) + (k % 2 == 0 ? 0.25f : -0.25f);
  });
  r.un.B(1) = -10.0f;
  r.un.B(2) = 10.0f;
  FitSummary s;
  const auto calls = run_mamagt(r, options(StopRule::sigma), straight_line, &s);
  EXPECT_EQ(s.reason, StopReason::converged);
  ASSERT_GE(calls.size(), 3u);
  const std::size_t n = calls.size();
  const auto sd = line_deviations(20, r.vir.SSQ);
  // The last step went on from the point before it: it was accepted, and B
  // stays where it led.
  EXPECT_NE(calls[n - 1], calls[n - 3]);
  EXPECT_EQ(r.un.B(1), calls[n - 1][0]);
  EXPECT_LT(moved(calls[n - 1], calls[n - 2], sd), 0.01);
  EXPECT_GE(moved(calls[n - 2], calls[n - 3], sd), 0.01);
}

TEST(MamagtStop, SigmaRuleStopsAfterARejectedStepTooSmallToMatter) {
  // The spectrum does not follow B: every step is rejected, the damping grows
  // and the steps shrink until one moves B by less than 0.01 of its deviation.
  test::RecordsOnStrings f;
  Records& r = problem(f, 3, 1, [](int) { return 1.0f; });
  r.un.B(1) = 0.25f;
  FitSummary s;
  const auto calls = run_mamagt(
      r, options(StopRule::sigma),
      [](Records& rr, int) {
        level(rr, 0);
        for (int k = 1; k <= 3; ++k) rr.un.YCALC(k) = 0.5f;
      },
      &s);
  EXPECT_EQ(s.reason, StopReason::converged);
  ASSERT_GE(calls.size(), 5u);
  ASSERT_LT(calls.size(), 21u);
  const std::size_t n = calls.size();
  // sqrt(1/3 x SSQ / 2) with SSQ = 3 x 0.5^2 at every point.
  const std::vector<double> sd = {std::sqrt(1.0 / 3.0 * 0.75 / 2.0)};
  EXPECT_EQ(calls[n - 1][0], 0.25f);  // back at the point before the step
  EXPECT_LT(moved(calls[n - 2], calls[n - 1], sd), 0.01);
  EXPECT_GE(moved(calls[n - 4], calls[n - 3], sd), 0.01);
}

TEST(MamagtStop, StatusOfTheLastSolveAndTheCountOfFailedOnes) {
  // Two parameters with the same column, and a sum that falls at every pass:
  // every step is accepted, the damping falls below the rounding of 1 + LAMBDA
  // and the scaled system becomes singular.
  test::RecordsOnStrings f;
  Records& r = problem(f, 6, 2, [](int) { return 1.0f; });
  FitSummary s;
  run_mamagt(
      r, options(StopRule::relative, 15, 0.0f),
      [](Records& rr, int call) {
        level(rr, 0);
        for (int k = 1; k <= 6; ++k) {
          rr.un.FITA(k, 2) = 1.0f;
          rr.un.YCALC(k) = 1.0f + 1.0f / static_cast<float>(call);
        }
      },
      &s);
  EXPECT_EQ(s.reason, StopReason::pass_limit);
  EXPECT_EQ(s.solves, 15);
  EXPECT_GT(s.failed_solves, 0);
  EXPECT_NE(s.IERR, 0);
  EXPECT_NE(f.text(12).find("SINGULIERE"), std::string::npos) << f.text(12);
}

// A model that fits exactly: every step is 0, none lowers S = 0, and the
// deviations are 0, so no step is below a hundredth of one. The sigma rule
// stops once the passes go between the same two points, not at the limit.
TEST(MamagtStop, SigmaRuleStopsOnACycle) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  r.un.N = 4;
  r.un.NP = 1;
  r.un.B(1) = 1.0f;
  for (int k = 1; k <= 4; ++k) {
    r.un.YEXP(k) = 1.0f;
    r.deux.W(k) = 1.0f;
  }
  FitOptions o;
  o.stop = StopRule::sigma;
  FitSummary s;
  const auto calls = run_mamagt(
      r, o,
      [](Records& rr, int) {
        for (int k = 1; k <= 4; ++k) {
          rr.un.FITA(k, 1) = 1.0f;
          rr.un.YCALC(k) = rr.un.B(1);
        }
      },
      &s);
  EXPECT_EQ(calls.size(), 5u);
  EXPECT_EQ(s.reason, StopReason::converged);
  EXPECT_TRUE(s.cycle);
  EXPECT_EQ(s.last_step, std::vector<real>{0.0f});
}

// The sigma rule's damping follows the gain of each step: a step that gains
// what it foresaw divides LAMBDA by 3, one that gains nothing doubles it,
// rejections in a row multiply it by 5, 10, 20; the relative rule keeps its
// factors of 5.
TEST(Damping, TheSigmaRuleFollowsTheGainOfEachStep) {
  Damping sigma(StopRule::sigma);
  EXPECT_EQ(sigma.take(100.0f), Damping::Point::first);
  EXPECT_EQ(sigma.take(90.0f, 10.0f), Damping::Point::lower);  // rho = 1
  EXPECT_FLOAT_EQ(sigma.LAMBDA(), 0.01f / 3.0f);
  EXPECT_EQ(sigma.take(89.0f, 2.0f), Damping::Point::lower);  // rho = 1/2: kept
  EXPECT_FLOAT_EQ(sigma.LAMBDA(), 0.01f / 3.0f);
  sigma.take(88.9999f, 1.0f);  // next to no gain: doubled
  EXPECT_NEAR(sigma.LAMBDA(), 0.02f / 3.0f, 1e-5f);
  const real before = sigma.LAMBDA();
  for (const real factor : {5.0f, 50.0f, 1000.0f}) {
    EXPECT_EQ(sigma.take(95.0f, 1.0f), Damping::Point::higher);
    EXPECT_FLOAT_EQ(sigma.LAMBDA(), before * factor);
  }
  sigma.take(80.0f, 0.0f);  // nothing foreseen: no gain judged, doubled
  EXPECT_FLOAT_EQ(sigma.LAMBDA(), before * 2000.0f);

  Damping relative;
  relative.take(100.0f);
  relative.take(90.0f, 10.0f);
  EXPECT_FLOAT_EQ(relative.LAMBDA(), 0.002f);
  relative.take(95.0f);
  relative.take(95.0f);
  EXPECT_FLOAT_EQ(relative.LAMBDA(), 0.05f);
}

TEST(PassTail, TellsTheLastStepAndATwoPointCycle) {
  PassTail t;
  EXPECT_TRUE(t.last_step().empty());
  const std::vector<real> a{1.0f, 2.0f};
  const std::vector<real> b{1.5f, 2.0f};
  const std::vector<real> c{1.25f, 2.0f};
  t.take(a);
  t.take(b);
  EXPECT_EQ(t.last_step(), (std::vector<real>{0.5f, 0.0f}));
  t.take(a);
  EXPECT_FALSE(t.cycle());  // three passes are no cycle yet
  t.take(c);
  EXPECT_FALSE(t.cycle());  // a, b, a, c: the step given up changed
  t.take(a);
  t.take(c);
  EXPECT_TRUE(t.cycle());  // a, c, a, c
  EXPECT_EQ(t.last_step(), (std::vector<real>{0.25f, 0.0f}));
  t.take(a);
  EXPECT_TRUE(t.cycle());  // c, a, c, a
  t.take(a);
  EXPECT_FALSE(t.cycle());
}

TEST(JudgeConvergence, StepsInDeviationsTellEachVerdict) {
  const real nan = std::nanf("");
  struct Case {
    std::vector<real> step;
    bool cycle;
    std::vector<real> sd;
    Convergence by;
    int value;
  };
  const Case cases[] = {
      // A value near 0 moving by much of itself, little of its deviation.
      {{0.00004f, -0.000001f}, false, {0.005f, 0.01f}, Convergence::sigma, 1},
      {{0.00004f, -0.0002f}, false, {0.005f, 0.01f}, Convergence::moving, 2},
      {{0.00004f, 0.0f}, true, {0.005f, 0.01f}, Convergence::cycle, 1},
      {{0.0004f, 0.0f}, true, {0.005f, 0.01f}, Convergence::stalled, 1},
      {{0.0f, 0.0f}, false, {0.005f, 0.0f}, Convergence::undetermined, 0},
      {{0.0f, 0.0f}, false, {nan, 0.01f}, Convergence::undetermined, 0},
      {{}, false, {0.005f, 0.01f}, Convergence::undetermined, 0},
      {{0.0f, 0.0f}, false, {}, Convergence::undetermined, 0},
  };
  for (const Case& c : cases) {
    FitSummary f;
    f.last_step = c.step;
    f.cycle = c.cycle;
    judge_convergence(f, c.sd);
    EXPECT_EQ(f.convergence, c.by) << convergence_name(c.by);
    EXPECT_EQ(f.largest_value, c.value) << convergence_name(c.by);
    EXPECT_EQ(f.converged(), c.by == Convergence::sigma || c.by == Convergence::cycle);
  }
}

}  // namespace
}  // namespace hf
