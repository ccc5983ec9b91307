// Each loop is written once, as a template over a vector type of 4, 8 or 16
// reals, and compiled into a function per vector unit with that unit's target
// attribute. Only additions, subtractions, multiplications and divisions of
// single reals are used, lane by lane, with no contraction into fused
// multiply-adds (the build forbids it), so every lane rounds exactly as the
// plain loop does.
#include "model/channel_sums.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace hf {

namespace {

constexpr std::array<VectorUnit, 4> kUnits = {VectorUnit::plain, VectorUnit::sse2, VectorUnit::avx2,
                                              VectorUnit::avx512};

// ---- The loops one value at a time.

// The channels i = first..N of add_lorentzian.
void add_lorentzian_from(int first, real* y, int N, real X0, real G2, real G2H) {
  for (int i = first; i <= N; ++i) {
    const real d = static_cast<real>(i) - X0;
    y[i - 1] = y[i - 1] + G2H / (d * d + G2);
  }
}

void add_lorentzian_plain(real* y, int N, real X0, real G2, real G2H) {
  add_lorentzian_from(1, y, N, X0, G2, G2H);
}

// The points f = first..NF of add_gaussian.
void add_gaussian_from(int first, real* y, int NF, real X0, real twoG2, real H, real ecap) {
  for (int f = first; f <= NF; ++f) {
    const real d = static_cast<real>(f) - X0;
    const real u = d * d / twoG2;
    const real e = u > 140.0f ? ecap : std::exp(-u);
    y[f - 1] = y[f - 1] + H * e;
  }
}

void add_gaussian_plain(real* y, int NF, real X0, real twoG2, real H, real ecap) {
  add_gaussian_from(1, y, NF, X0, twoG2, H, ecap);
}

void convolution_sums_plain(const real* fk, const real* nk, int NT, real T2, const real* fb,
                            real* out) {
  for (int a = 0; a < kConvolutionLanes; ++a) {
    real s = 0.0f;
    for (int i = 0; i < NT; ++i) {
      const real d = fb[a] - fk[i];
      s = s + nk[i] / (d * d + T2);
    }
    out[a] = s;
  }
}

void normal_sums_plain(const real* rows, int N, int NP, int stride, const real* d, const real* w,
                       real* grad, real* square) {
  for (int j = 0; j < stride; ++j) {
    real s = 0.0f;
    for (int k = 0; k < N; ++k) s = s + (d[k] * rows[k * stride + j]) * w[k];
    grad[j] = s;
  }
  for (int i = 0; i < NP; ++i) {
    for (int j = 0; j < stride; ++j) {
      real s = 0.0f;
      for (int k = 0; k < N; ++k) s = s + (rows[k * stride + i] * rows[k * stride + j]) * w[k];
      square[i * stride + j] = s;
    }
  }
}

// The variants of the wider units are built only where the processor has
// them; elsewhere they are the vector types of the compiler without a target.
#if defined(__x86_64__)
#define HF_X86 1
#define HF_TARGET(unit) [[gnu::target(unit)]]
#else
#define HF_TARGET(unit)
#endif

typedef real Vec4 __attribute__((vector_size(4 * sizeof(real))));
typedef real Vec8 __attribute__((vector_size(8 * sizeof(real))));
typedef real Vec16 __attribute__((vector_size(16 * sizeof(real))));

template <typename Vec>
constexpr int kWidth = static_cast<int>(sizeof(Vec) / sizeof(real));

// Vectors pass by reference only: by value their passing would depend on the
// vector unit.
template <typename Vec>
[[gnu::always_inline]] inline void load(Vec& v, const real* p) {
  std::memcpy(&v, p, sizeof v);
}

template <typename Vec>
[[gnu::always_inline]] inline void store(real* p, const Vec& v) {
  std::memcpy(p, &v, sizeof v);
}

// The numbers 1..W of the first points of a loop, exact as reals, as are
// those of every later step (the loops stay far below 2^24 points).
template <typename Vec>
[[gnu::always_inline]] inline void first_points(Vec& v) {
  for (int a = 0; a < kWidth<Vec>; ++a) v[a] = static_cast<real>(a + 1);
}

// ---- The loops side by side, over a vector type.

// The points p = 1..n of one line side by side, y[p-1] = y[p-1] + its term at
// d = p - X0: G2H / (d² + G2) for a Lorentzian (a = G2, b = G2H), or for a
// Gaussian (a = twoG2, b = H) H·e, e being ecap past the cap and the
// exponential, one value at a time, where a lane needs it. Returns the
// points done, a whole number of vectors.
template <typename Vec, bool kGaussian>
[[gnu::always_inline]] inline int add_line_lanes(real* y, int n, real X0, real a, real b,
                                                 real ecap) {
  constexpr int W = kWidth<Vec>;
  Vec point;
  first_points(point);
  int p = 0;
  for (; p + W <= n; p += W) {
    const Vec d = point - X0;
    Vec term;
    if constexpr (kGaussian) {
      const Vec u = d * d / a;
      // u grows with |d|, rounding included: when the lane nearest the line
      // is past kExpIsZero, so are all.
      const real nearest = point[W - 1] <= X0 ? u[W - 1] : point[0] >= X0 ? u[0] : 0.0f;
      Vec e;
      if (nearest > kExpIsZero) {
        e = u > 140.0f ? ecap - Vec{} : Vec{};
      } else {
        for (int k = 0; k < W; ++k) {
          e[k] = u[k] > 140.0f ? ecap : u[k] > kExpIsZero ? 0.0f : std::exp(-u[k]);
        }
      }
      term = b * e;
    } else {
      term = b / (d * d + a);
    }
    Vec v;
    load(v, y + p);
    store(y + p, v + term);
    point = point + static_cast<real>(W);
  }
  return p;
}

template <typename Vec>
[[gnu::always_inline]] inline void add_lorentzian_lanes(real* y, int N, real X0, real G2,
                                                        real G2H) {
  const int done = add_line_lanes<Vec, false>(y, N, X0, G2, G2H, 0.0f);
  add_lorentzian_from(done + 1, y, N, X0, G2, G2H);
}

template <typename Vec>
[[gnu::always_inline]] inline void add_gaussian_lanes(real* y, int NF, real X0, real twoG2, real H,
                                                      real ecap) {
  const int done = add_line_lanes<Vec, true>(y, NF, X0, twoG2, H, ecap);
  add_gaussian_from(done + 1, y, NF, X0, twoG2, H, ecap);
}

template <typename Vec>
[[gnu::always_inline]] inline void convolution_sums_lanes(const real* fk, const real* nk, int NT,
                                                          real T2, const real* fb, real* out) {
  constexpr int W = kWidth<Vec>;
  constexpr int V = kConvolutionLanes / W;
  static_assert(kConvolutionLanes % W == 0);
  Vec f[V];
  Vec acc[V];
  for (int v = 0; v < V; ++v) {
    load(f[v], fb + v * W);
    acc[v] = Vec{};
  }
  for (int i = 0; i < NT; ++i) {
    for (int v = 0; v < V; ++v) {
      const Vec d = f[v] - fk[i];
      acc[v] = acc[v] + nk[i] / (d * d + T2);
    }
  }
  for (int v = 0; v < V; ++v) store(out + v * W, acc[v]);
}

// t[j] = t[j] + (a·x[j])·s for j = 0..n-1, n a whole number of vectors.
template <typename Vec>
[[gnu::always_inline]] inline void add_scaled(real* t, const real* x, int n, real a, real s) {
  constexpr int W = kWidth<Vec>;
  for (int j = 0; j < n; j += W) {
    Vec tv;
    Vec xv;
    load(tv, t + j);
    load(xv, x + j);
    store(t + j, tv + (a * xv) * s);
  }
}

template <typename Vec>
[[gnu::always_inline]] inline void normal_sums_lanes(const real* rows, int N, int NP, int stride,
                                                     const real* d, const real* w, real* grad,
                                                     real* square) {
  for (int j = 0; j < stride; ++j) grad[j] = 0.0f;
  for (int p = 0; p < NP * stride; ++p) square[p] = 0.0f;
  for (int k = 0; k < N; ++k) {
    const real* x = rows + static_cast<std::ptrdiff_t>(k) * stride;
    add_scaled<Vec>(grad, x, stride, d[k], w[k]);
    for (int i = 0; i < NP; ++i) add_scaled<Vec>(square + i * stride, x, stride, x[i], w[k]);
  }
}

// ---- One function per vector unit and loop.

void add_lorentzian_sse2(real* y, int N, real X0, real G2, real G2H) {
  add_lorentzian_lanes<Vec4>(y, N, X0, G2, G2H);
}
HF_TARGET("avx2") void add_lorentzian_avx2(real* y, int N, real X0, real G2, real G2H) {
  add_lorentzian_lanes<Vec8>(y, N, X0, G2, G2H);
}
HF_TARGET("avx512f") void add_lorentzian_avx512(real* y, int N, real X0, real G2, real G2H) {
  add_lorentzian_lanes<Vec16>(y, N, X0, G2, G2H);
}

void add_gaussian_sse2(real* y, int NF, real X0, real twoG2, real H, real ecap) {
  add_gaussian_lanes<Vec4>(y, NF, X0, twoG2, H, ecap);
}
HF_TARGET("avx2") void add_gaussian_avx2(real* y, int NF, real X0, real twoG2, real H, real ecap) {
  add_gaussian_lanes<Vec8>(y, NF, X0, twoG2, H, ecap);
}
HF_TARGET("avx512f")
void add_gaussian_avx512(real* y, int NF, real X0, real twoG2, real H, real ecap) {
  add_gaussian_lanes<Vec16>(y, NF, X0, twoG2, H, ecap);
}

void convolution_sums_sse2(const real* fk, const real* nk, int NT, real T2, const real* fb,
                           real* out) {
  convolution_sums_lanes<Vec4>(fk, nk, NT, T2, fb, out);
}
HF_TARGET("avx2")
void convolution_sums_avx2(const real* fk, const real* nk, int NT, real T2, const real* fb,
                           real* out) {
  convolution_sums_lanes<Vec8>(fk, nk, NT, T2, fb, out);
}
HF_TARGET("avx512f")
void convolution_sums_avx512(const real* fk, const real* nk, int NT, real T2, const real* fb,
                             real* out) {
  convolution_sums_lanes<Vec16>(fk, nk, NT, T2, fb, out);
}

void normal_sums_sse2(const real* rows, int N, int NP, int stride, const real* d, const real* w,
                      real* grad, real* square) {
  normal_sums_lanes<Vec4>(rows, N, NP, stride, d, w, grad, square);
}
HF_TARGET("avx2")
void normal_sums_avx2(const real* rows, int N, int NP, int stride, const real* d, const real* w,
                      real* grad, real* square) {
  normal_sums_lanes<Vec8>(rows, N, NP, stride, d, w, grad, square);
}
HF_TARGET("avx512f")
void normal_sums_avx512(const real* rows, int N, int NP, int stride, const real* d, const real* w,
                        real* grad, real* square) {
  normal_sums_lanes<Vec16>(rows, N, NP, stride, d, w, grad, square);
}

// The function of `unit` among the variants of one loop.
template <typename F>
F variant(VectorUnit unit, F plain, F sse2, F avx2, F avx512) {
  switch (unit) {
    case VectorUnit::sse2:
      return sse2;
    case VectorUnit::avx2:
      return avx2;
    case VectorUnit::avx512:
      return avx512;
    case VectorUnit::plain:
      break;
  }
  return plain;
}

}  // namespace

std::span<const VectorUnit> vector_units() { return kUnits; }

bool vector_unit_available(VectorUnit unit) {
  switch (unit) {
    case VectorUnit::plain:
      return true;
#if defined(HF_X86)
    case VectorUnit::sse2:
      return true;
    case VectorUnit::avx2:
      return __builtin_cpu_supports("avx2") != 0;
    case VectorUnit::avx512:
      return __builtin_cpu_supports("avx512f") != 0;
#else
    default:
      return false;
#endif
  }
  return false;
}

VectorUnit widest_vector_unit() {
  for (auto it = kUnits.rbegin(); it != kUnits.rend(); ++it) {
    if (vector_unit_available(*it)) return *it;
  }
  return VectorUnit::plain;
}

void add_lorentzian(VectorUnit unit, real* y, int N, real X0, real G2, real G2H) {
  variant(unit, add_lorentzian_plain, add_lorentzian_sse2, add_lorentzian_avx2,
          add_lorentzian_avx512)(y, N, X0, G2, G2H);
}

void add_lorentzian_at(real* y, const real* x, int N, real X0, real G2, real G2H) {
  for (int i = 0; i < N; ++i) {
    const real d = x[i] - X0;
    y[i] = y[i] + G2H / (d * d + G2);
  }
}

void add_gaussian(VectorUnit unit, real* y, int NF, real X0, real twoG2, real H, real ecap) {
  variant(unit, add_gaussian_plain, add_gaussian_sse2, add_gaussian_avx2, add_gaussian_avx512)(
      y, NF, X0, twoG2, H, ecap);
}

void convolution_sums(VectorUnit unit, const real* fk, const real* nk, int NT, real T2,
                      const real* fb, real* out) {
  variant(unit, convolution_sums_plain, convolution_sums_sse2, convolution_sums_avx2,
          convolution_sums_avx512)(fk, nk, NT, T2, fb, out);
}

void normal_sums(VectorUnit unit, const real* rows, int N, int NP, int stride, const real* d,
                 const real* w, real* grad, real* square) {
  variant(unit, normal_sums_plain, normal_sums_sse2, normal_sums_avx2, normal_sums_avx512)(
      rows, N, NP, stride, d, w, grad, square);
}

}  // namespace hf
