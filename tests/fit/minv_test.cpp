/*
 * Checks minv, which inverts a column-order float matrix in place and sets D to 1 when it succeeds
 * or 0 when a pivot is too small. Random matrices are compared with a double Gauss-Jordan inverse,
 * within a bound that grows with the condition number. Small matrices check exact inverses, the
 * row and column exchanges, and where the early stop leaves the matrix. Each call starts D at a
 * value minv must overwrite, so a call that never sets D fails.
 */
#include "fit/minv.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/limits.hpp"
#include "support/tolerance.hpp"

namespace hf {
namespace {

using test::kEpsD;

// Inverse of a (column order) in double: Gauss-Jordan with partial pivoting
// on [A | I].
std::vector<double> inverse_double(const std::vector<float>& a, int n) {
  const auto un = static_cast<std::size_t>(n);
  // The working matrix is n rows by 2n columns: A fills columns 0..n-1 and the identity fills
  // columns n..2n-1.
  std::vector<double> m(un * 2 * un, 0.0);  // row i, column j at i + n*j
  auto at = [&m, n](int i, int j) -> double& { return m[static_cast<std::size_t>(i + n * j)]; };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) at(i, j) = double(a[static_cast<std::size_t>(i + n * j)]);
    at(j, n + j) = 1.0;
  }
  for (int k = 0; k < n; ++k) {
    // Partial pivoting picks the largest magnitude in column k at or below row k, then swaps that
    // whole row of [A | I] into row k.
    int p = k;
    for (int i = k + 1; i < n; ++i) {
      if (std::abs(at(i, k)) > std::abs(at(p, k))) p = i;
    }
    for (int j = 0; j < 2 * n; ++j) std::swap(at(k, j), at(p, j));
    const double piv = at(k, k);
    for (int j = 0; j < 2 * n; ++j) at(k, j) /= piv;
    for (int i = 0; i < n; ++i) {
      if (i == k) continue;
      const double f = at(i, k);
      for (int j = 0; j < 2 * n; ++j) at(i, j) -= f * at(k, j);
    }
  }
  // The right half starts at column n, which in column order is offset n*n.
  return std::vector<double>(m.begin() + static_cast<std::ptrdiff_t>(un * un), m.end());
}

// The 1-norm is the largest column sum of magnitudes. Its product for A and its inverse gives
// cond(A) for the tolerance.
double norm1(const std::vector<double>& a, int n) {
  double best = 0.0;
  for (int j = 0; j < n; ++j) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += std::abs(a[static_cast<std::size_t>(i + n * j)]);
    best = std::max(best, s);
  }
  return best;
}

// Compares minv with the double inverse, within n * eps * cond(A) of the
// largest element of the inverse.
void expect_inverse(const std::vector<float>& a, int n) {
  std::vector<float> x = a;
  // -1 is neither result minv can give, so the check on D proves minv set it.
  float D = -1.0f;
  minv(x.data(), n, D);
  EXPECT_EQ(D, 1.0f);
  const auto ref = inverse_double(a, n);
  const std::vector<double> ad(a.begin(), a.end());
  const double cond = norm1(ad, n) * norm1(ref, n);
  double scale = 0.0;
  for (double v : ref) scale = std::max(scale, std::abs(v));
  // Example: for n = 3, cond = 10 and a largest inverse element of 2, the tolerance is 8 x 3 x 10
  // x 2 = 480 eps.
  const double tol = 8.0 * n * kEpsD * cond * scale;
  for (std::size_t k = 0; k < x.size(); ++k) {
    ASSERT_NEAR(x[k], ref[k], tol) << "n=" << n << " element " << k;
  }
}

TEST(Minv, RandomSymmetricPositiveDefinite) {
  std::mt19937 gen(20240611u);  // fixed start value: failures repeat
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int n : {1, 2, 3, 5, 10, 30, kMaxParams}) {
    std::vector<float> rmat(static_cast<std::size_t>(n * n));
    for (auto& v : rmat) v = u(gen);
    // A = R^T R + I, unequal diagonal so that later pivots come off the
    // diagonal order.
    std::vector<float> a(static_cast<std::size_t>(n * n));
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        // s sums R(k,i) R(k,j) over k, which gives (R^T R)(i,j), plus 1 on the diagonal, so A is
        // symmetric positive definite.
        double s = (i == j) ? 1.0 : 0.0;
        for (int k = 0; k < n; ++k) {
          s += double(rmat[static_cast<std::size_t>(k + n * i)]) *
               double(rmat[static_cast<std::size_t>(k + n * j)]);
        }
        a[static_cast<std::size_t>(i + n * j)] = static_cast<float>(s);
      }
    }
    expect_inverse(a, n);
  }
}

TEST(Minv, RandomGeneralMatricesNeedRowAndColumnExchanges) {
  std::mt19937 gen(77u);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int n : {2, 3, 4, 7, 12}) {
    std::vector<float> a(static_cast<std::size_t>(n * n));
    for (auto& v : a) v = u(gen);
    expect_inverse(a, n);
  }
}

TEST(Minv, SmallExactCases) {
  struct Case {
    const char* name;
    int n;
    std::vector<float> a;
    std::vector<float> inv;
  };
  const Case cases[] = {
      {"diagonal 2 and 4", 2, {2.0f, 0.0f, 0.0f, 4.0f}, {0.5f, 0.0f, 0.0f, 0.25f}},
      {"single element", 1, {4.0f}, {0.25f}},
      {"single negative element", 1, {-2.0f}, {-0.5f}},
      // The largest element is (2,1): a row exchange alone.
      {"row exchange",
       2,
       {1.0f, 4.0f, 2.0f, 2.0f},
       {-1.0f / 3.0f, 2.0f / 3.0f, 1.0f / 3.0f, -1.0f / 6.0f}},
      // The largest element is (1,2): a column exchange alone.
      {"column exchange",
       2,
       {1.0f, 2.0f, 4.0f, 2.0f},
       {-1.0f / 3.0f, 1.0f / 3.0f, 2.0f / 3.0f, -1.0f / 6.0f}},
  };
  for (const auto& c : cases) {
    std::vector<float> x = c.a;
    float D = -1.0f;
    minv(x.data(), c.n, D);
    EXPECT_EQ(D, 1.0f) << c.name;
    for (std::size_t k = 0; k < x.size(); ++k) {
      // The tolerance is relative, so every expected zero must come out exactly zero.
      EXPECT_NEAR(x[k], c.inv[k], 4.0 * kEpsD * double(std::abs(c.inv[k])))
          << c.name << " element " << k;
    }
  }
}

TEST(Minv, LargestElementOffDiagonalGivesTheInverse) {
  // Symmetric; the column-wise scan meets (3,2) first: both exchanges happen.
  const std::vector<float> a = {1.0f, 0.5f, 0.2f, 0.5f, 2.0f, 9.0f, 0.2f, 9.0f, 3.0f};
  std::vector<float> x = a;
  float D = 0.0f;
  minv(x.data(), 3, D);
  EXPECT_EQ(D, 1.0f);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // s is (A X)(i,j) in double and must be within 64 eps of the identity.
      double s = 0.0;
      for (int k = 0; k < 3; ++k)
        s += double(a[static_cast<std::size_t>(i + 3 * k)]) *
             double(x[static_cast<std::size_t>(k + 3 * j)]);
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 64.0 * kEpsD) << i << "," << j;
    }
  }
}

TEST(Minv, SmallPivotsStopWithDZero) {
  struct Case {
    const char* name;
    int n;
    std::vector<float> a;
    bool unchanged;  // stopped at the first step, before any reduction
  };
  const Case cases[] = {
      {"zero row", 2, {1.0f, 0.0f, 2.0f, 0.0f}, false},
      {"all elements 1e-6", 2, {1e-6f, 1e-6f, 1e-6f, 1e-6f}, true},
      {"single element at the threshold", 1, {1e-5f}, true},
      {"zero matrix", 3, std::vector<float>(9, 0.0f), true},
  };
  for (const auto& c : cases) {
    std::vector<float> x = c.a;
    // D starts at 1, so only minv can turn it to 0.
    float D = 1.0f;
    minv(x.data(), c.n, D);
    EXPECT_EQ(D, 0.0f) << c.name;
    // Cases that stop at the first step must leave every element bit for bit as given. A lone
    // element of 1e-5 already counts as too small.
    if (c.unchanged) {
      EXPECT_EQ(x, c.a) << c.name;
    }
  }
}

TEST(Minv, ZeroRowStopsAtTheStepWhoseBlockIsZero) {
  // Step 1 pivots on 2 at (1,2) and reduces; step 2 finds nothing left.
  std::vector<float> x = {1.0f, 0.0f, 2.0f, 0.0f};
  float D = 1.0f;
  minv(x.data(), 2, D);
  EXPECT_EQ(D, 0.0f);
  EXPECT_FLOAT_EQ(x[0], 0.5f);  // A(1,1) = 1/pivot after step 1
}

}  // namespace
}  // namespace hf
