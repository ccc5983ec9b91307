// minv: inverts a square matrix in place by Gauss-Jordan elimination with
// complete pivoting. A holds n*n reals in column order, (i,j) at i + n(j-1);
// D is 1 when the inversion completed, 0 when a pivot of magnitude 1e-5 or
// less stopped it (A is then left as transformed so far).
#include "fit/minv.hpp"

#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "core/limits.hpp"

namespace hf {

void minv(float* A, int n, float& D) {
  assert(n >= 1 && n <= kMaxParams);
  auto a = [A, n](int i, int j) -> float& {
    return A[static_cast<std::size_t>((i - 1) + n * (j - 1))];
  };
  // Row and column where the pivot of each step was found, 1-based.
  std::array<int, kMaxParams + 1> L{};
  std::array<int, kMaxParams + 1> M{};

  D = 1.0f;
  for (int k = 1; k <= n; ++k) {
    float BIGA = a(k, k);
    L[k] = k;
    M[k] = k;
    // Only a strictly larger magnitude replaces the pivot: the first largest
    // element of the column-wise scan wins.
    for (int j = k; j <= n; ++j) {
      for (int i = k; i <= n; ++i) {
        if (std::fabs(BIGA) < std::fabs(a(i, j))) {
          BIGA = a(i, j);
          L[k] = i;
          M[k] = j;
        }
      }
    }
    // The exchanges change the sign of the moved-out values; the final
    // exchanges below undo them with the opposite sign.
    const int lk = L[k];
    if (lk > k) {
      for (int c = 1; c <= n; ++c) {
        const float HOLD = -a(k, c);
        a(k, c) = a(lk, c);
        a(lk, c) = HOLD;
      }
    }
    const int mk = M[k];
    if (mk > k) {
      for (int r = 1; r <= n; ++r) {
        const float HOLD = -a(r, k);
        a(r, k) = a(r, mk);
        a(r, mk) = HOLD;
      }
    }
    // Absolute threshold on the unscaled elements.
    if (!(std::fabs(BIGA) > 1.0e-5f)) {
      D = 0.0f;
      return;
    }
    for (int i = 1; i <= n; ++i) {
      if (i != k) a(i, k) = a(i, k) / (-BIGA);
    }
    for (int j = 1; j <= n; ++j) {
      if (j == k) continue;
      const float akj = a(k, j);
      for (int i = 1; i <= n; ++i) {
        if (i != k) a(i, j) = a(i, k) * akj + a(i, j);
      }
    }
    for (int j = 1; j <= n; ++j) {
      if (j != k) a(k, j) = a(k, j) / BIGA;
    }
    a(k, k) = 1.0f / BIGA;
  }

  for (int k = n - 1; k >= 1; --k) {
    const int i = L[k];
    if (i > k) {
      for (int j = 1; j <= n; ++j) {
        const float HOLD = a(j, k);
        a(j, k) = -a(j, i);
        a(j, i) = HOLD;
      }
    }
    const int j = M[k];
    if (j > k) {
      for (int c = 1; c <= n; ++c) {
        const float HOLD = a(k, c);
        a(k, c) = -a(j, c);
        a(j, c) = HOLD;
      }
    }
  }
}

}  // namespace hf

namespace hf {

std::vector<float> inverse_of_block(const float* a, int lda, int n, float& D) {
  std::vector<float> work(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  std::size_t k = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) work[k++] = a[static_cast<std::size_t>(i + lda * j)];
  minv(work.data(), n, D);
  return work;
}

}  // namespace hf
