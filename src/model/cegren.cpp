// Eigenvalues and eigenvectors of a complex Hermitian matrix by the cyclic
// Jacobi method with a decreasing threshold. Works on the packed upper
// triangle A and the eigenvector matrix R in place; no record is touched.
#include "model/cegren.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

namespace hf {

namespace {

using cplx = std::complex<double>;

// Largest order the local work tables hold; the program uses 2 and 4.
constexpr int kMaxOrder = 16;
constexpr int kMaxPacked = kMaxOrder * (kMaxOrder + 1) / 2;

constexpr double BIG = 1.0e30;
// The single-precision value nearest to 1e-44 (seven times the smallest
// subnormal float).
constexpr double TINY = 7.0 * static_cast<double>(std::numeric_limits<float>::denorm_min());
// A matrix whose every entry is below the ordinary scaling range is first
// multiplied by 2^100 (about 1.3e30): the largest such entry (about 1e-37)
// then lies near 1e-7, well inside the range of the ordinary scaling, and a
// power of two makes the multiplication and its undoing exact.
constexpr double PRESCALE = 1267650600228229401496703205376.0;

// Packed position (0-based) of element (i,j), i <= j, 1-based indices.
inline int packed(int i, int j) { return i - 1 + j * (j - 1) / 2; }

// Modulus as the root of the sum of squares: in double precision neither can
// overflow nor lose anything for values that came from single precision or
// from the scaled matrix, and it is much cheaper than the guarded library call.
inline double modulus(cplx z) { return std::sqrt(std::norm(z)); }

// Element (i,j) of the full Hermitian matrix held as its upper triangle.
inline cplx get(const cplx* a, int i, int j) {
  return i <= j ? a[packed(i, j)] : std::conj(a[packed(j, i)]);
}
inline void put(cplx* a, int i, int j, cplx v) {
  if (i <= j) {
    a[packed(i, j)] = v;
  } else {
    a[packed(j, i)] = std::conj(v);
  }
}

}  // namespace

void cegren(std::complex<float>* A, std::complex<float>* R, int N, int MV) {
  assert(N >= 2 && N <= kMaxOrder);
  const int NOFF = N * (N - 1) / 2;
  const int NTOT = N + NOFF;
  const bool vectors = MV != 1;

  cplx a[kMaxPacked];
  cplx v[kMaxOrder * kMaxOrder];
  auto rv = [&](int i, int j) -> cplx& {
    return v[static_cast<std::size_t>((i - 1) + (j - 1) * N)];
  };
  for (int p = 0; p < NTOT; ++p)
    a[p] = cplx(static_cast<double>(A[p].real()), static_cast<double>(A[p].imag()));
  if (vectors) {
    for (int j = 1; j <= N; ++j)
      for (int i = 1; i <= N; ++i) rv(i, j) = (i == j) ? 1.0 : 0.0;
  }

  double D = 0.0;
  double O = 0.0;
  for (int j = 1; j <= N; ++j) {
    for (int i = 1; i < j; ++i) O = std::max(O, modulus(a[packed(i, j)]));
    D = std::max(D, modulus(a[packed(j, j)]));
  }

  bool scaled = false;
  bool prescaled = false;
  double SCALE = 1.0;
  if (O != 0.0) {
    const double S1 = 1.0e37 / std::sqrt(static_cast<double>(NOFF));
    const double S2 = 1.0e-37 / std::sqrt(static_cast<double>(NOFF));
    if (D < TINY && O < S2) {
      prescaled = true;
      for (int p = 0; p < NTOT; ++p) a[p] *= PRESCALE;
      D *= PRESCALE;
      O *= PRESCALE;
      SCALE = D / BIG;
      if (SCALE < O / S1) SCALE = O / S1;
    } else if (D < TINY) {
      SCALE = O / S1;
    } else if (O < S2) {
      SCALE = D / BIG;
    } else {
      SCALE = D / BIG;
      if (SCALE < O / S1) SCALE = O / S1;
    }
    scaled = true;
    for (int p = 0; p < NTOT; ++p) a[p] /= SCALE;

    double SUM = 0.0;
    for (int j = 2; j <= N; ++j)
      for (int i = 1; i < j; ++i) SUM += std::norm(a[packed(i, j)]);

    // A matrix holding an infinity or a NaN would never meet a threshold and
    // the sweeps would not end: such a matrix is only sorted and unscaled.
    if (SUM > 0.0 && std::isfinite(SUM)) {
      const double ONORM = 1.414 * std::sqrt(SUM);
      const double THRMIN = ONORM * 1.0e-7 / N;
      double THR = ONORM;
      int IND = 0;
      int NSKIP = 0;
      double CLAST = 0.0;
      for (;;) {
        THR = THR / N;
        for (;;) {
          for (int L = 1; L <= N - 1; ++L) {
            for (int M = L + 1; M <= N; ++M) {
              const cplx aLM = a[packed(L, M)];
              const double mod = modulus(aLM);
              if (mod < THR) {
                ++NSKIP;
                if (NSKIP >= NOFF) IND = 0;
                continue;
              }
              IND = 1;
              const cplx aLL = a[packed(L, L)];
              const cplx aMM = a[packed(M, M)];
              const double X = (aLL.real() - aMM.real()) / 2.0;
              const double Y = std::sqrt(X * X + mod * mod);
              cplx W;
              if (X > 0.0) {
                W = aLM / (X + Y);
              } else if (X < 0.0) {
                W = aLM / (X - Y);
              } else {
                W = aLM / mod;
              }
              const double W2 = std::norm(W);
              const double T = 1.0 + W2;
              const double C = 1.0 / std::sqrt(T);
              const cplx S = C * W;
              CLAST = C;
              if (modulus(S) == 0.0) {
                ++NSKIP;
                continue;
              }
              NSKIP = 0;
              const cplx Sc = std::conj(S);
              for (int i = 1; i <= N; ++i) {
                if (i == L || i == M) continue;
                const cplx aiL = get(a, i, L);
                const cplx aiM = get(a, i, M);
                put(a, i, L, C * aiL + Sc * aiM);
                put(a, i, M, C * aiM - S * aiL);
              }
              if (vectors) {
                for (int i = 1; i <= N; ++i) {
                  const cplx riL = rv(i, L);
                  const cplx riM = rv(i, M);
                  rv(i, L) = C * riL + Sc * riM;
                  rv(i, M) = C * riM - S * riL;
                }
              }
              const double cross = 2.0 * (std::conj(W) * aLM).real();
              a[packed(L, L)] = cplx((aLL.real() + W2 * aMM.real() + cross) / T, 0.0);
              a[packed(M, M)] = cplx((aMM.real() + W2 * aLL.real() - cross) / T, 0.0);
              a[packed(L, M)] = (aLM - W * W * std::conj(aLM) + (aMM - aLL) * W) / T;
            }
          }
          if (IND != 1) break;
          IND = 0;
        }
        if (CLAST == 1.0) break;
        if (!(THR > THRMIN)) break;
      }
    }
  }

  // Exchange sort, descending; equal values stay where they are.
  for (int L = 1; L <= N; ++L) {
    for (int M = L; M <= N; ++M) {
      if (a[packed(L, L)].real() < a[packed(M, M)].real()) {
        std::swap(a[packed(L, L)], a[packed(M, M)]);
        if (vectors) {
          for (int i = 1; i <= N; ++i) std::swap(rv(i, L), rv(i, M));
        }
      }
    }
  }

  if (scaled) {
    for (int p = 0; p < NTOT; ++p) {
      a[p] *= SCALE;
      if (prescaled) a[p] /= PRESCALE;
    }
  }

  for (int p = 0; p < NTOT; ++p) {
    A[p] = std::complex<float>(static_cast<float>(a[p].real()), static_cast<float>(a[p].imag()));
  }
  if (vectors) {
    for (int p = 0; p < N * N; ++p) {
      R[p] = std::complex<float>(static_cast<float>(v[p].real()), static_cast<float>(v[p].imag()));
    }
  }
}

}  // namespace hf
