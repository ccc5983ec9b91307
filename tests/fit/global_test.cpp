// The global fit of several blocks: its block-by-block solution against the
// dense normal equations of the whole vector, which the test assembles in
// double from the same derivative columns.
#include "fit/global.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "fit/calc.hpp"
#include "fit/evaluate.hpp"
#include "fit_fixture.hpp"
#include "support/records_fixture.hpp"

namespace hf {
namespace {

constexpr int kN = 128;

// A sextet of 128 channels whose shift DI, width GA, height H1 and field CH
// are fitted, with its base line: counts of the model at the true values
// (shift `di`), with a fixed scatter of about one square root of the counts.
// Or of n channels, and with a second subspectrum, a doublet held fixed.
void sextet(Records& r, real di, int n = kN, bool doublet = false) {
  r.un.N = n;
  r.un.NS = doublet ? 2 : 1;
  r.gra.CN = 0.1f;
  const real truth[10] = {di, 0.12f, 400000.0f, 0.0f, 330.0f, 0, 0, 0, 0, 0};
  const int nb[10] = {1, 1, 1, 0, 1, 0, 0, 0, 0, 0};
  const real second[10] = {0.4f, 0.2f, 100000.0f, 0.8f, 0, 0, 0, 0, 0, 0};
  for (int k = 1; k <= 10; ++k) {
    r.th.PSUB(k, 1) = truth[k - 1];
    r.th.NB(k, 1) = nb[k - 1];
    r.th.PSUB(k, 2) = doublet ? second[k - 1] : 0.0f;
  }
  const FitLayout layout = FitLayout::build(r);
  r.un.B(layout.base_line()) = 1.0e6f;
  std::vector<real> y(static_cast<std::size_t>(n));
  Evaluation e;
  e.transfer = true;
  evaluate(r, layout, std::span<const real>(r.un.B.data(), 5), y, e);
  for (int i = 1; i <= n; ++i) {
    const real scatter = static_cast<real>((i * 37) % 11 - 5) * 200.0f;
    r.un.YEXP(i) = y[static_cast<std::size_t>(i - 1)] + scatter;
  }
  // The start, off the truth.
  r.un.B(1) = di + 0.03f;
  r.un.B(2) = 0.15f;
  r.un.B(3) = 350000.0f;
  r.un.B(4) = 326.0f;
  r.un.B(5) = 1.0e6f + 300.0f;
}

struct Series {
  std::vector<test::RecordsOnStrings> records;
  std::vector<GlobalBlock> blocks;
  explicit Series(std::initializer_list<real> shifts) : records(shifts.size()) {
    std::size_t k = 0;
    for (const real di : shifts) {
      Records& r = *records[k++].r;
      sextet(r, di);
      GlobalBlock g;
      g.r = &r;
      g.layout = FitLayout(r);
      g.shared = {g.layout.value(5, 1)};  // the field
      blocks.push_back(g);
    }
  }
};

// The dense normal matrix and gradient of the whole vector at the blocks'
// present values: the field first, then each block's DI, GA, H1, base line.
void dense(const Series& s, std::vector<double>& M, std::vector<double>& g, int& n) {
  const int K = static_cast<int>(s.blocks.size());
  n = 1 + 4 * K;
  M.assign(static_cast<std::size_t>(n * n), 0.0);
  g.assign(static_cast<std::size_t>(n), 0.0);
  for (int k = 0; k < K; ++k) {
    const Records& r = *s.blocks[static_cast<std::size_t>(k)].r;
    // Global index of the block's positions 1..5 of B.
    const int at[5] = {1 + 4 * k, 2 + 4 * k, 3 + 4 * k, 0, 4 + 4 * k};
    for (int i = 1; i <= kN; ++i) {
      const double d = double(r.un.YEXP(i)) - double(r.un.YCALC(i));
      for (int a = 0; a < 5; ++a) {
        const double ca = double(r.un.FITA(i, a + 1));
        g[static_cast<std::size_t>(at[a])] += ca * d;
        for (int b = 0; b < 5; ++b)
          M[static_cast<std::size_t>(at[a] + n * at[b])] += ca * double(r.un.FITA(i, b + 1));
      }
    }
  }
}

// The dense inverse, column by column.
std::vector<std::vector<double>> inverse(const std::vector<double>& M, int n) {
  std::vector<std::vector<double>> inv;
  for (int j = 0; j < n; ++j) {
    std::vector<double> e(static_cast<std::size_t>(n), 0.0);
    e[static_cast<std::size_t>(j)] = 1.0;
    inv.push_back(test::solve_double(M, e, n));
  }
  return inv;
}

TEST(GlobalFit, CovarianceByBlocksIsTheInverseOfTheWholeNormalMatrix) {
  Series s{-0.1f, 0.0f, 0.2f};
  const GlobalResult res = global_fit(s.blocks, FitOptions{});
  ASSERT_EQ(res.fit.reason, StopReason::converged);
  ASSERT_FALSE(res.singular);
  EXPECT_EQ(res.N, 3 * kN);
  EXPECT_EQ(res.NP, 13);
  for (auto& b : s.blocks) calc(*b.r, b.layout);
  std::vector<double> M, g;
  int n = 0;
  dense(s, M, g, n);
  const auto inv = inverse(M, n);
  const auto c = [&inv](int i, int j) {
    return inv[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
  };
  for (int k = 0; k < 3; ++k) {
    const int at[5] = {1 + 4 * k, 2 + 4 * k, 3 + 4 * k, 0, 4 + 4 * k};
    const std::vector<real>& C = res.blocks[static_cast<std::size_t>(k)].covariance;
    for (int a = 0; a < 5; ++a) {
      for (int b = 0; b < 5; ++b) {
        // Float sums: to a part in a thousand of the deviations' product.
        const double tol = 2e-3 * std::sqrt(c(at[a], at[a]) * c(at[b], at[b]));
        EXPECT_NEAR(double(C[static_cast<std::size_t>(a + 5 * b)]), c(at[a], at[b]), tol)
            << "block " << k << " (" << a << "," << b << ")";
      }
    }
  }
  // The shared field's deviation is the global one.
  const double sd = std::sqrt(c(0, 0) * double(res.fit.SSQ) / double(res.N - res.NP));
  EXPECT_NEAR(double(res.shared_sd[0]), sd, 1e-3 * sd);
}

TEST(GlobalFit, EndsAtTheMinimumOfTheWholeVector) {
  Series s{-0.1f, 0.0f, 0.2f};
  const GlobalResult res = global_fit(s.blocks, FitOptions{});
  for (auto& b : s.blocks) calc(*b.r, b.layout);
  std::vector<double> M, g;
  int n = 0;
  dense(s, M, g, n);
  // One undamped step of the dense normal equations moves no value by more
  // than a tenth of its deviation.
  const std::vector<double> dx = test::solve_double(M, g, n);
  const double scale = double(res.fit.SSQ) / double(res.N - res.NP);
  const auto inv = inverse(M, n);
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double sd = std::sqrt(inv[k][k] * scale);
    EXPECT_LT(std::fabs(dx[static_cast<std::size_t>(i)]), 0.1 * sd) << i;
  }
  // Every block holds the shared field, and the shifts are found.
  const real shifts[3] = {-0.1f, 0.0f, 0.2f};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(res.blocks[k].B[3], res.shared[0]);
    EXPECT_NEAR(res.blocks[k].B[0], shifts[k], 0.01f);
  }
  EXPECT_NEAR(res.shared[0], 330.0f, 0.5f);
}

// Every block weighted by 1 / its base line, as a series weights them: the
// same values as with unit weights (one weight for all moves no minimum),
// the inverse normal matrix 1e6 times the unweighted one (each to the stop
// rule: the two fits stop a little apart), and deviations from
// it times max(1, SSQ / (N - NP)), here 1: the scatter of these counts is
// below their base line.
TEST(GlobalFit, ABlockWeightScalesTheInverseAndTheDeviationsTakeMaxOneChiSquare) {
  Series unit{-0.1f, 0.0f, 0.2f};
  Series weighted{-0.1f, 0.0f, 0.2f};
  for (GlobalBlock& b : weighted.blocks) b.weight = 1.0e-6f;
  const GlobalResult u = global_fit(unit.blocks, FitOptions{});
  const GlobalResult w = global_fit(weighted.blocks, FitOptions{});
  ASSERT_FALSE(u.singular);
  ASSERT_FALSE(w.singular);
  EXPECT_NEAR(w.fit.SSQ, u.fit.SSQ * 1.0e-6f, 1e-3f * w.fit.SSQ);
  EXPECT_GT(u.scale, 1.0f);
  EXPECT_EQ(w.scale, 1.0f);
  EXPECT_NEAR(u.scale, u.fit.SSQ / static_cast<real>(u.N - u.NP), 1e-6f * u.scale);
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    for (std::size_t m = 0; m < 5; ++m) {
      const double cu = double(u.blocks[k].covariance[m + 5 * m]);
      const double cw = double(w.blocks[k].covariance[m + 5 * m]);
      EXPECT_NEAR(cw, cu * 1e6, 1e-2 * cu * 1e6) << m;
      EXPECT_NEAR(w.blocks[k].B[m], u.blocks[k].B[m], 1e-2 * std::sqrt(cu * double(u.scale)));
    }
  }
  const double c = double(w.blocks[0].covariance[3 + 5 * 3]);
  EXPECT_NEAR(double(w.shared_sd[0]), std::sqrt(c), 1e-5 * std::sqrt(c));
  EXPECT_EQ(deviation_scale(10.0f, 7, 2), 2.0f);
  EXPECT_EQ(deviation_scale(4.0f, 7, 2), 1.0f);
  EXPECT_EQ(deviation_scale(4.0f, 2, 2), 0.0f);
}

TEST(GlobalFit, PassLimitAndObserverSeeTheSharedValues) {
  Series s{0.0f, 0.1f};
  FitOptions o;
  o.max_passes = 2;
  std::vector<int> passes;
  std::vector<real> fields;
  bool cut = false;
  const GlobalResult res =
      global_fit(s.blocks, o, [&](int pass, std::span<const real> shared, bool c) {
        passes.push_back(pass);
        ASSERT_EQ(shared.size(), 1u);
        fields.push_back(shared[0]);
        cut = c;
      });
  EXPECT_EQ(res.fit.reason, StopReason::pass_limit);
  EXPECT_EQ(passes, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(cut);
  EXPECT_EQ(fields.front(), 326.0f);  // the first block's start
  EXPECT_EQ(res.fit.passes, 3);
}

// Blocks of different sizes (a second subspectrum, fewer channels) held
// apart and put in turn into one set of work records, which the first of
// them leaves with entries past the others' sizes: the fit is that of the
// blocks on records of their own, to the bit, and each block's held records
// end where its own records do.
TEST(GlobalFit, BlocksHeldApartFitAsBlocksOnRecordsOfTheirOwn) {
  struct Shape {
    real di;
    int n;
    bool doublet;
  };
  const Shape shapes[3] = {{-0.1f, kN, true}, {0.0f, 96, false}, {0.2f, kN, false}};
  std::vector<test::RecordsOnStrings> own(3);
  test::RecordsOnStrings work;
  std::vector<HeldRecords> held;
  std::vector<GlobalBlock> alone;
  for (std::size_t k = 0; k < 3; ++k) {
    Records& r = *own[k].r;
    sextet(r, shapes[k].di, shapes[k].n, shapes[k].doublet);
    held.emplace_back(r);
    GlobalBlock g;
    g.r = &r;
    g.layout = FitLayout(r);
    g.shared = {g.layout.value(5, 1)};
    alone.push_back(g);
  }
  std::vector<GlobalBlock> apart = alone;
  for (std::size_t k = 0; k < 3; ++k) {
    apart[k].r = work.r.get();
    apart[k].held = &held[k];
  }
  const GlobalResult a = global_fit(alone, FitOptions{});
  const GlobalResult h = global_fit(apart, FitOptions{});
  EXPECT_EQ(h.fit.passes, a.fit.passes);
  EXPECT_EQ(h.fit.SSQ, a.fit.SSQ);
  EXPECT_EQ(h.shared, a.shared);
  EXPECT_EQ(h.shared_sd, a.shared_sd);
  EXPECT_EQ(h.N, 2 * kN + 96);
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(h.blocks[k].B, a.blocks[k].B);
    EXPECT_EQ(h.blocks[k].covariance, a.blocks[k].covariance);
    EXPECT_EQ(h.blocks[k].SSQ, a.blocks[k].SSQ);
    held[k].put(*work.r);
    const Records& w = *work.r;
    const Records& r = *own[k].r;
    EXPECT_EQ(w.un.N, r.un.N);
    for (int l = 1; l <= r.un.NS; ++l) {
      for (int m = 1; m <= 10; ++m) EXPECT_EQ(w.th.PSUB(m, l), r.th.PSUB(m, l)) << m << "," << l;
      for (int j = 1; j <= 8; ++j) {
        EXPECT_EQ(w.raies.H(j, l), r.raies.H(j, l)) << j << "," << l;
        EXPECT_EQ(w.raies.X0(j, l), r.raies.X0(j, l)) << j << "," << l;
      }
    }
    for (int i = 1; i <= r.un.N; ++i) EXPECT_EQ(w.deux.W(i), r.deux.W(i)) << i;
  }
}

}  // namespace
}  // namespace hf
