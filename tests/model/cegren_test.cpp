// Eigenvalues and eigenvectors of complex Hermitian matrices.
#include "model/cegren.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "support/tolerance.hpp"

#ifdef HF_HAVE_EIGEN
#include <Eigen/Eigenvalues>
#endif

namespace {

using cf = std::complex<float>;
using hf::test::kEps;
using hf::test::kEpsD;

// Maps a 1-based pair with i <= j to its place in the packed upper triangle, column by column:
// column j starts at j(j-1)/2, so (1,1) goes to 0, (1,2) to 1, (2,2) to 2 and (1,3) to 3.
int packed(int i, int j) { return i - 1 + j * (j - 1) / 2; }

// Full matrix (first index fastest) to packed upper triangle.
std::vector<cf> pack(const std::vector<cf>& full, int n) {
  // An n-by-n triangle holds n(n+1)/2 entries; for n = 4 that is the 10 used by the packed test
  // matrices.
  std::vector<cf> a(static_cast<std::size_t>(n * (n + 1) / 2));
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i)
      a[static_cast<std::size_t>(packed(i, j))] =
          full[static_cast<std::size_t>((i - 1) + (j - 1) * n)];
  return a;
}

// Column-major, index i + j·n: a real diagonal and each lower entry the conjugate of its upper
// one, so the matrix is Hermitian with every part within ±scale.
std::vector<cf> random_hermitian(std::mt19937& gen, int n, float scale) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<cf> m(static_cast<std::size_t>(n * n));
  auto at = [&](int i, int j) -> cf& { return m[static_cast<std::size_t>(i + j * n)]; };
  for (int j = 0; j < n; ++j) {
    at(j, j) = cf(scale * u(gen), 0.0f);
    for (int i = 0; i < j; ++i) {
      at(i, j) = cf(scale * u(gen), scale * u(gen));
      at(j, i) = std::conj(at(i, j));
    }
  }
  return m;
}

// The tests read eigenvalue i from the real part of diagonal entry (i,i) of the packed array after
// cegren.
float eigenvalue(const std::vector<cf>& a, int i) {
  return a[static_cast<std::size_t>(packed(i, i))].real();
}

TEST(Cegren, DiagonalMatrixIsOnlySorted) {
  // Only packed places 0, 2, 5 and 9 are nonzero, giving the diagonal (1, -1, -1, 1).
  std::vector<cf> a = {1.0f, 0.0f, -1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  // R starts as (7,7) so that any entry cegren leaves unwritten fails the comparison.
  std::vector<cf> r(16, cf(7.0f, 7.0f));
  hf::cegren(a.data(), r.data(), 4, 0);
  const float want[4] = {1.0f, 1.0f, -1.0f, -1.0f};
  // Descending order takes the 1s from rows 1 and 4, then the -1s from rows 3 and 2; these arrays
  // also fix the order of the ties.
  const int column_of[4] = {1, 4, 3, 2};  // identity column found in each column of R
  for (int j = 1; j <= 4; ++j) {
    EXPECT_EQ(eigenvalue(a, j), want[j - 1]);
    for (int i = 1; i <= 4; ++i) {
      const cf want_r = (i == column_of[j - 1]) ? cf(1.0f) : cf(0.0f);
      EXPECT_EQ(r[static_cast<std::size_t>((i - 1) + (j - 1) * 4)], want_r) << i << "," << j;
    }
  }
}

TEST(Cegren, ZeroMatrixGivesZeroAndIdentity) {
  std::vector<cf> a(10);
  std::vector<cf> r(16, cf(7.0f, 7.0f));
  hf::cegren(a.data(), r.data(), 4, 0);
  for (const cf& v : a) EXPECT_EQ(v, cf(0.0f));
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(r[static_cast<std::size_t>(i + 4 * j)], i == j ? cf(1.0f) : cf(0.0f));
}

TEST(Cegren, TwoByTwoExample) {
  const float tol = 4.0f * kEps;
  for (int MV : {0, 1}) {
    SCOPED_TRACE(MV);
    // a11 = 1, a12 = 0.5 - 0.3i, a22 = -1: the eigenvalues are ±sqrt(1 + 0.25 + 0.09) =
    // ±sqrt(1.34) = ±1.1575837.
    std::vector<cf> a = {cf(1.0f), cf(0.5f, -0.3f), cf(-1.0f)};
    std::vector<cf> r(4, cf(7.0f, -7.0f));
    hf::cegren(a.data(), r.data(), 2, MV);
    EXPECT_NEAR(eigenvalue(a, 1), 1.1575837f, tol * 1.2f);
    EXPECT_NEAR(eigenvalue(a, 2), -1.1575837f, tol * 1.2f);
    // With MV = 1 only the eigenvalues are checked; R must keep its fill.
    if (MV == 1) {
      for (const cf& v : r) EXPECT_EQ(v, cf(7.0f, -7.0f));  // R untouched
      continue;
    }
    // R in column-major order: first column (0.9653674, 0.2237149 + 0.1342290i).
    const cf want[4] = {cf(0.9653674f), cf(0.2237149f, 0.1342290f), cf(-0.2237149f, 0.1342290f),
                        cf(0.9653674f)};
    for (int p = 0; p < 4; ++p) {
      EXPECT_NEAR(r[static_cast<std::size_t>(p)].real(), want[p].real(), tol) << p;
      EXPECT_NEAR(r[static_cast<std::size_t>(p)].imag(), want[p].imag(), tol) << p;
    }
  }
}

// A positive factor scales the eigenvalues and leaves the eigenvectors. The
// diagonal is zero, so the matrix is scaled by its off-diagonal part; the two
// smallest factors take every entry below that range (entries subnormal),
// which needs the pre-scale.
TEST(Cegren, ScaleInvariance) {
  // Entries are small integers times 2^-10, so every scaled copy is exact.
  const std::vector<cf> full = {
      cf(0.0f),         cf(3.0f, 1.0f),   cf(-2.0f, 5.0f), cf(1.0f, -1.0f),
      cf(3.0f, -1.0f),  cf(0.0f),         cf(4.0f, 0.0f),  cf(-1.0f, 2.0f),
      cf(-2.0f, -5.0f), cf(4.0f, 0.0f),   cf(0.0f),        cf(6.0f, 3.0f),
      cf(1.0f, 1.0f),   cf(-1.0f, -2.0f), cf(6.0f, -3.0f), cf(0.0f)};
  auto scaled = [&](float f) {
    std::vector<cf> m = full;
    for (cf& v : m) v *= f;
    return pack(m, 4);
  };
  // The reference uses entries scaled by 2^-10; each case below applies a further power of two,
  // which only moves exponents.
  std::vector<cf> a_ref = scaled(std::ldexp(1.0f, -10));
  std::vector<cf> r_ref(16);
  hf::cegren(a_ref.data(), r_ref.data(), 4, 0);

  struct Case {
    int exp2;      // factor 2^exp2 relative to the reference
    float ev_tol;  // relative tolerance of the eigenvalues
  } const cases[] = {{-120, 8.0f * kEps},
                     {-30, 8.0f * kEps},
                     {40, 8.0f * kEps},
                     // Entries near 2^-140 keep only a few bits.
                     {-130, 1e-3f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exp2);
    std::vector<cf> a = scaled(std::ldexp(1.0f, -10 + c.exp2));
    std::vector<cf> r(16);
    hf::cegren(a.data(), r.data(), 4, 0);
    for (int i = 1; i <= 4; ++i) {
      const float want = std::ldexp(eigenvalue(a_ref, i), c.exp2);
      // The 1e-44 floor allows a few units of the smallest subnormal where the wanted eigenvalue
      // itself is tiny.
      EXPECT_NEAR(eigenvalue(a, i), want, c.ev_tol * std::abs(want) + 1e-44f) << i;
    }
    // Scaling by a power of two must leave R unchanged, so each entry is compared with the
    // reference directly.
    for (std::size_t p = 0; p < 16; ++p) EXPECT_LT(std::abs(r[p] - r_ref[p]), 16.0f * kEps) << p;
  }
}

// A NaN in the matrix must not keep the sweeps going.
TEST(Cegren, NanInputEnds) {
  // The NaN sits in the off-diagonal entry; the test passes as long as cegren returns.
  std::vector<cf> a = {cf(1.0f), cf(std::numeric_limits<float>::quiet_NaN()), cf(-1.0f)};
  std::vector<cf> r(4);
  hf::cegren(a.data(), r.data(), 2, 0);
  SUCCEED();
}

#ifdef HF_HAVE_EIGEN
// Random Hermitian matrices against a double-precision solver: eigenvalues,
// A·R = R·Λ, R unitary, descending order.
TEST(Cegren, AgreesWithReferenceSolver) {
  // A fixed seed makes the 600 trials repeat on every run.
  std::mt19937 gen(20240611u);
  for (int n : {2, 4}) {
    for (int trial = 0; trial < 300; ++trial) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " trial=" << trial);
      // Scales cycle through 1, 1e-3 and 5e2 so the tolerances are tried at several magnitudes.
      const float scale = (trial % 3 == 0) ? 1.0f : (trial % 3 == 1 ? 1e-3f : 5e2f);
      const std::vector<cf> full = random_hermitian(gen, n, scale);
      Eigen::MatrixXcd m(n, n);
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const cf v = full[static_cast<std::size_t>(i + j * n)];
          m(i, j) =
              std::complex<double>(static_cast<double>(v.real()), static_cast<double>(v.imag()));
        }
      // The Frobenius norm sets the absolute tolerance, since float rounding grows with the size
      // of the entries.
      const double norm = m.norm();
      const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> es(m);
      std::vector<cf> a = pack(full, n);
      std::vector<cf> r(static_cast<std::size_t>(n * n));
      hf::cegren(a.data(), r.data(), n, 0);

      const double tol = 8.0 * kEpsD * norm;
      Eigen::MatrixXcd R(n, n);
      Eigen::VectorXd lam(n);
      for (int j = 0; j < n; ++j) {
        lam(j) = static_cast<double>(eigenvalue(a, j + 1));
        // Eigen sorts ascending.
        EXPECT_NEAR(lam(j), es.eigenvalues()(n - 1 - j), tol) << j;
        if (j > 0) {
          EXPECT_GE(lam(j - 1), lam(j));
        }
        for (int i = 0; i < n; ++i) {
          const cf v = r[static_cast<std::size_t>(i + j * n)];
          R(i, j) =
              std::complex<double>(static_cast<double>(v.real()), static_cast<double>(v.imag()));
        }
      }
      // The residual A·R - R·Λ is near zero only if each column of R is an eigenvector for its own
      // eigenvalue.
      EXPECT_LT((m * R - R * lam.asDiagonal()).norm(), tol);
      // Unitarity has no norm factor: the columns have unit length whatever the scale of the
      // matrix.
      EXPECT_LT((R.adjoint() * R - Eigen::MatrixXcd::Identity(n, n)).norm(), 8.0 * kEpsD);
    }
  }
}
#endif

}  // namespace
