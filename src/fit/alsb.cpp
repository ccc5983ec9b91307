// alsb: solves the n x n system in A(1..n,1..n) for the m right-hand sides in
// columns n+1..n+m (rows 1..n) by Gaussian elimination with column exchanges,
// the pivot taken along the row; the solutions overwrite the right-hand sides.
// IP records the column permutation; IERR: 0 solved, 1 singular, 2 nearly
// singular (with a line to io's unit when io is given).
#include <cassert>
#include <cmath>
#include <cstddef>
#include <utility>

#include "fit/mamagt.hpp"

namespace hf {

void alsb(real* A, int IA, int n, int m, real* IP, int& IERR, Io* io, int unit) {
  assert(n >= 1 && IA >= n && m >= 0);
  auto a = [A, IA](int i, int j) -> real& {
    return A[static_cast<std::size_t>((i - 1) + IA * (j - 1))];
  };
  auto ip = [IP](int i) -> real& { return IP[i - 1]; };

  IERR = 0;
  for (int i = 1; i <= n; ++i) ip(i) = static_cast<real>(i);

  for (int k = 1; k <= n; ++k) {
    int p = k;
    real PIV = std::fabs(a(k, k));
    for (int j = k + 1; j <= n; ++j) {
      if (std::fabs(a(k, j)) >= PIV) {
        PIV = std::fabs(a(k, j));
        p = j;
      }
    }
    if (PIV == 0.0f) {
      IERR = 1;
      if (io != nullptr) io->write(unit, "(' MATRICE SINGULIERE')");
      return;
    }
    if (p > k) {
      for (int i = 1; i <= n; ++i) std::swap(a(i, k), a(i, p));
    }
    if (k > 1) {
      // The elements below the diagonal keep the multipliers of their pivot
      // step; with the row above they measure the cancellation in A(k,k).
      real S1 = 0.0f;
      real S2 = 0.0f;
      for (int j = 1; j <= k - 1; ++j) {
        const real prod = a(j, k) * a(k, j);
        S1 = S1 + prod;
        S2 = S2 + std::fabs(prod);
      }
      if (PIV <= 1.0e-6f * (std::fabs(a(k, k) - S1) + S2)) {
        IERR = 2;
        if (io != nullptr) io->write(unit, "('  MATRICE QUASI SINGULIERE')");
        return;
      }
    }
    const real akk = a(k, k);
    for (int j = k + 1; j <= n + m; ++j) a(k, j) = a(k, j) / akk;
    if (k < n) {
      for (int j = k + 1; j <= n + m; ++j) {
        const real akj = a(k, j);
        for (int i = k + 1; i <= n; ++i) a(i, j) = a(i, j) - a(i, k) * akj;
      }
    }
    if (p > k) std::swap(ip(k), ip(p));
  }
  if (n == 1) return;

  for (int j = n + 1; j <= n + m; ++j) {
    for (int ii = n; ii >= 2; --ii) {
      const real x = a(ii, j);
      for (int i = ii - 1; i >= 1; --i) a(i, j) = a(i, j) - x * a(i, ii);
    }
  }

  // Put the unknowns back in the order of the original columns.
  for (int i = 1; i <= n; ++i) {
    for (int p = static_cast<int>(ip(i)); p > i; p = static_cast<int>(ip(i))) {
      ip(i) = ip(p);
      ip(p) = static_cast<real>(p);
      for (int j = n + 1; j <= n + m; ++j) std::swap(a(i, j), a(p, j));
    }
  }
}

}  // namespace hf
