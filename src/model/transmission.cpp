// The transmission integral, split into a part known in closed form and a
// short-ranged rest summed on an energy grid:
//
//   exp(−τ) = 1 − τ + R,   R = exp(−τ) − 1 + τ  (0 <= R <= τ²/2),
//   T(v) = 1 − Σ_j w_j (Γ0/2) G_j / ((v − x_j)² + G_j²) + ∫ S(E − v) R(E) dE,
//
// where G_j = g_j + Γs/2: a Lorentzian convolved with the source line is a
// Lorentzian whose half widths add. The closed form carries the long
// Lorentzian tails exactly; R falls off as the fourth power of the distance
// to the lines, so the grid need only reach a little beyond them.
//
// Error bound, the two parts together at most kTransmissionTolerance:
// - truncation: the grid reaches D beyond the lines and the velocities on
//   both sides. Outside it τ <= K/d² with K = (Γ0/2) Σ w_j g_j and d >= D, so
//   the part left out is at most (Γs/2π) K² / (5 D⁵); D is chosen to make it
//   1e-8.
// - discretisation: the grid sum is the trapezoidal rule over the whole line
//   of a function analytic in a strip about the real axis as wide as the
//   narrowest of g_j and Γs/2 (call it a); its error falls as exp(−2π a'/h)
//   for any a' < a. A grid step h = a/kPointsPerWidth keeps it below 1e-7
//   for thicknesses up to 50 (tested against an adaptive quadrature: 3
//   points per width already meet it, 1.2 miss it by far).
#include "model/transmission.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "model/channel_sums.hpp"

namespace hf {

namespace {

constexpr double kPointsPerWidth = 4.0;
constexpr double kTruncation = 1e-8;

// What sizes the grid, in doubles until the sizes are known to be within the
// limits: the velocities ascending (v_i = vlo + i·dv), the span of the lines,
// and the grid E_k = vlo + k·h, k = klo..khi, with m points per velocity step.
struct Plan {
  double hs = 0.0;
  double half0 = 0.0;
  double dv = 0.0;
  double vlo = 0.0;
  double K = 0.0;
  double m = 0.0;
  double h = 0.0;
  double klo = 0.0;
  double khi = 0.0;
  double lag_lo = 0.0;  // lowest lag index, klo − m·(n − 1)
};

Plan plan_of(std::span<const AbsorberLine> lines, double source_width, double gamma0,
             const VelocityAxis& axis) {
  Plan p;
  p.hs = source_width / 2.0;
  p.half0 = gamma0 / 2.0;
  p.dv = std::fabs(axis.step);
  const double vlast = axis.first + static_cast<double>(axis.n - 1) * axis.step;
  p.vlo = std::min(axis.first, vlast);
  const double vhi = std::max(axis.first, vlast);

  double narrowest = p.hs;
  double lo = p.vlo;
  double hi = vhi;
  for (const AbsorberLine& a : lines) {
    assert(a.hwhm > 0.0 && a.weight >= 0.0);
    if (a.weight == 0.0) continue;
    narrowest = std::min(narrowest, a.hwhm);
    lo = std::min(lo, a.x);
    hi = std::max(hi, a.x);
    p.K += p.half0 * a.weight * a.hwhm;
  }
  if (p.K == 0.0) return p;

  // A whole number m of points per velocity step, so that every velocity is
  // a grid point and the source line is needed at the lags only.
  const double D = std::max(
      std::pow(p.hs / std::numbers::pi * p.K * p.K / (5.0 * kTruncation), 0.2), 10.0 * narrowest);
  p.m = std::ceil(p.dv * kPointsPerWidth / narrowest);
  p.h = p.dv / p.m;
  p.klo = std::floor((lo - D - p.vlo) / p.h);
  p.khi = std::ceil((hi + D - p.vlo) / p.h);
  p.lag_lo = p.klo - p.m * static_cast<double>(axis.n - 1);
  return p;
}

TransmissionGrid grid_of(const Plan& p, std::size_t lines, int n) {
  TransmissionGrid g;
  if (p.K == 0.0) return g;
  g.points = p.khi - p.klo + 1.0;
  g.lags = p.khi - p.lag_lo + 1.0;
  g.work = g.points * (static_cast<double>(n) + static_cast<double>(lines)) + g.lags;
  return g;
}

// The closed-form part at velocity v: 1 − Σ_j w_j (Γ0/2) G_j / ((v − x_j)² + G_j²).
// With d the lag v − x_j and u = d² + G², a line's term w (Γ0/2) G / u moves
// with its weight as (Γ0/2) G / u, with G (its half width or the source's) as
// w (Γ0/2) (d² − G²) / u², with its position as w (Γ0/2) G 2d / u²: into
// dT[d·stride] for each direction d.
double closed_form(std::span<const AbsorberLine> lines, double hs, double half0, double v,
                   std::span<const TransmissionDirection> directions, double* dT,
                   std::size_t stride) {
  double s = 1.0;
  for (const AbsorberLine& a : lines) {
    const double G = a.hwhm + hs;
    const double d = v - a.x;
    s -= a.weight * half0 * G / (d * d + G * G);
  }
  for (std::size_t q = 0; q < directions.size(); ++q) {
    const TransmissionDirection& dir = directions[q];
    double rate = 0.0;
    for (std::size_t j = 0; j < lines.size(); ++j) {
      const AbsorberLine& a = lines[j];
      const LineRates r = dir.lines.empty() ? LineRates{} : dir.lines[j];
      const double dG = r.hwhm + dir.source_hwhm;
      if (r.x == 0.0 && dG == 0.0 && r.weight == 0.0) continue;
      const double G = a.hwhm + hs;
      const double d = v - a.x;
      const double u = d * d + G * G;
      const double wu = a.weight * half0 / (u * u);
      rate += r.weight * half0 * G / u + dG * wu * (d * d - G * G) + r.x * wu * G * 2.0 * d;
    }
    dT[q * stride] = -rate;
  }
  return s;
}

// R(E_k) = τ + expm1(−τ) on the grid E_k = vlo + (klo + k)·h, into column 0 of
// `columns` (nk values each), and for each direction d its derivative
// (1 − exp(−τ))·dτ into column d + 1. A line's term of τ, w (Γ0/2) g / u with
// d = E − x and u = d² + g², moves as the closed form's terms do, with its own
// half width g in place of G.
void grid_columns(std::span<const AbsorberLine> lines, const Plan& p, long long klo,
                  std::span<const TransmissionDirection> directions, std::size_t nk,
                  std::vector<double>& columns) {
  const double half0 = p.half0;
  const std::size_t nd = directions.size();
  const std::size_t nl = lines.size();
  columns.assign((nd + 1) * nk, 0.0);
  // Each line's rates of τ at the point, by its weight, half width and
  // position, for every direction to combine.
  std::vector<double> by_weight(nl);
  std::vector<double> by_width(nl);
  std::vector<double> by_position(nl);
  for (std::size_t k = 0; k < nk; ++k) {
    const double E = p.vlo + static_cast<double>(klo + static_cast<long long>(k)) * p.h;
    double tau = 0.0;
    for (std::size_t j = 0; j < nl; ++j) {
      const AbsorberLine& a = lines[j];
      const double d = E - a.x;
      const double u = d * d + a.hwhm * a.hwhm;
      tau += a.weight * half0 * a.hwhm / u;
      const double v = 1.0 / u;
      by_weight[j] = half0 * a.hwhm * v;
      const double wv = a.weight * half0 * v * v;
      by_width[j] = wv * (d * d - a.hwhm * a.hwhm);
      by_position[j] = wv * a.hwhm * 2.0 * d;
    }
    const double em1 = std::expm1(-tau);
    columns[k] = tau + em1;
    for (std::size_t q = 0; q < nd; ++q) {
      const TransmissionDirection& dir = directions[q];
      if (dir.lines.empty()) continue;
      double rate = 0.0;
      for (std::size_t j = 0; j < nl; ++j) {
        const LineRates& r = dir.lines[j];
        rate += r.weight * by_weight[j] + r.hwhm * by_width[j] + r.x * by_position[j];
      }
      columns[(q + 1) * nk + k] = -em1 * rate;
    }
  }
}

// out[c] = Σ_k s[k]·P[c][k] for C columns side by side, each in eight sums
// by k mod 8 (the points left over after the last eight into sum 0), added
// as ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7)): one order on every
// vector unit, so the units give the same bits. One load of s serves every
// column. The order of a double sum of these terms matters far below the
// integral's tolerance.
constexpr std::size_t kLanes = 8;

template <std::size_t C>
void dot_columns(const double* s, const double* const* P, std::size_t nk, double* out) {
  double sum[C][kLanes] = {};
  std::size_t k = 0;
  for (; k + kLanes <= nk; k += kLanes) {
    for (std::size_t c = 0; c < C; ++c) {
      for (std::size_t q = 0; q < kLanes; ++q) sum[c][q] += s[k + q] * P[c][k + q];
    }
  }
  for (; k < nk; ++k) {
    for (std::size_t c = 0; c < C; ++c) sum[c][0] += s[k] * P[c][k];
  }
  for (std::size_t c = 0; c < C; ++c) {
    const double* l = sum[c];
    out[c] = ((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7]));
  }
}

#if defined(__x86_64__)
typedef double Vec4d __attribute__((vector_size(4 * sizeof(double))));
typedef double Vec8d __attribute__((vector_size(8 * sizeof(double))));

// The tail and the last additions of dot_columns, from the lanes of the sums.
template <std::size_t C>
void finish(double (&lanes)[C][kLanes], const double* s, const double* const* P, std::size_t k,
            std::size_t nk, double* out) {
  for (; k < nk; ++k) {
    for (std::size_t c = 0; c < C; ++c) lanes[c][0] += s[k] * P[c][k];
  }
  for (std::size_t c = 0; c < C; ++c) {
    const double* l = lanes[c];
    out[c] = ((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7]));
  }
}

// dot_columns on AVX2, the eight sums of a column in two vectors.
template <std::size_t C>
[[gnu::target("avx2")]] void dot_columns_avx2(const double* s, const double* const* P,
                                              std::size_t nk, double* out) {
  Vec4d lo[C];
  Vec4d hi[C];
  for (std::size_t c = 0; c < C; ++c) lo[c] = hi[c] = Vec4d{0.0, 0.0, 0.0, 0.0};
  std::size_t k = 0;
  for (; k + kLanes <= nk; k += kLanes) {
    Vec4d s0;
    Vec4d s1;
    std::memcpy(&s0, s + k, sizeof s0);
    std::memcpy(&s1, s + k + 4, sizeof s1);
    for (std::size_t c = 0; c < C; ++c) {
      Vec4d p0;
      Vec4d p1;
      std::memcpy(&p0, P[c] + k, sizeof p0);
      std::memcpy(&p1, P[c] + k + 4, sizeof p1);
      lo[c] += s0 * p0;
      hi[c] += s1 * p1;
    }
  }
  double lanes[C][kLanes];
  for (std::size_t c = 0; c < C; ++c) {
    std::memcpy(lanes[c], &lo[c], sizeof lo[c]);
    std::memcpy(lanes[c] + 4, &hi[c], sizeof hi[c]);
  }
  finish<C>(lanes, s, P, k, nk, out);
}

// dot_columns on AVX-512, the eight sums of a column in one vector.
template <std::size_t C>
[[gnu::target("avx512f")]] void dot_columns_avx512(const double* s, const double* const* P,
                                                   std::size_t nk, double* out) {
  Vec8d sum[C];
  for (std::size_t c = 0; c < C; ++c) sum[c] = Vec8d{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  std::size_t k = 0;
  for (; k + kLanes <= nk; k += kLanes) {
    Vec8d sv;
    std::memcpy(&sv, s + k, sizeof sv);
    for (std::size_t c = 0; c < C; ++c) {
      Vec8d pv;
      std::memcpy(&pv, P[c] + k, sizeof pv);
      sum[c] += sv * pv;
    }
  }
  double lanes[C][kLanes];
  for (std::size_t c = 0; c < C; ++c) std::memcpy(lanes[c], &sum[c], sizeof sum[c]);
  finish<C>(lanes, s, P, k, nk, out);
}
#endif

template <std::size_t C>
void dot_columns_on(VectorUnit unit, const double* s, const double* const* P, std::size_t nk,
                    double* out) {
#if defined(__x86_64__)
  if (unit == VectorUnit::avx512) return dot_columns_avx512<C>(s, P, nk, out);
  if (unit == VectorUnit::avx2) return dot_columns_avx2<C>(s, P, nk, out);
#endif
  (void)unit;
  dot_columns<C>(s, P, nk, out);
}

// Every column, up to eight at a time, on the widest vector unit.
void dot_all(VectorUnit unit, const double* s, std::span<const double* const> P, std::size_t nk,
             double* out) {
  std::size_t c = 0;
  for (; c + 8 <= P.size(); c += 8) dot_columns_on<8>(unit, s, P.data() + c, nk, out + c);
  const double* const* rest = P.data() + c;
  switch (P.size() - c) {
    case 7:
      return dot_columns_on<7>(unit, s, rest, nk, out + c);
    case 6:
      return dot_columns_on<6>(unit, s, rest, nk, out + c);
    case 5:
      return dot_columns_on<5>(unit, s, rest, nk, out + c);
    case 4:
      return dot_columns_on<4>(unit, s, rest, nk, out + c);
    case 3:
      return dot_columns_on<3>(unit, s, rest, nk, out + c);
    case 2:
      return dot_columns_on<2>(unit, s, rest, nk, out + c);
    case 1:
      return dot_columns_on<1>(unit, s, rest, nk, out + c);
    default:
      return;
  }
}

// The rate of h·S(x) with the source's half width hs: (h/π)(x² − hs²)/(x² + hs²)².
double source_rate(double x, double hs, double h) {
  const double u = x * x + hs * hs;
  return h / std::numbers::pi * (x * x - hs * hs) / (u * u);
}

bool moves_source(std::span<const TransmissionDirection> directions) {
  return std::any_of(directions.begin(), directions.end(),
                     [](const TransmissionDirection& d) { return d.source_hwhm != 0.0; });
}

// Every direction gives a rate for every line, or none.
[[maybe_unused]] bool directions_fit(std::span<const AbsorberLine> lines,
                                     std::span<const TransmissionDirection> directions) {
  return std::all_of(directions.begin(), directions.end(), [&](const TransmissionDirection& d) {
    return d.lines.empty() || d.lines.size() == lines.size();
  });
}

}  // namespace

TransmissionGrid transmission_grid(std::span<const AbsorberLine> lines, double source_width,
                                   double gamma0, const VelocityAxis& axis) {
  return grid_of(plan_of(lines, source_width, gamma0, axis), lines.size(), axis.n);
}

bool within_limits(const TransmissionGrid& g) {
  // Written so that a NaN fails it.
  return g.memory() <= kMaxTransmissionMemory && g.work <= kMaxTransmissionWork;
}

void transmission(std::span<const AbsorberLine> lines, double source_width, double gamma0,
                  const VelocityAxis& axis, std::span<double> T) {
  assert(axis.n >= 1 && axis.step != 0.0 && source_width > 0.0);
  assert(T.size() >= static_cast<std::size_t>(axis.n));
  const auto n = static_cast<std::size_t>(axis.n);
  const Plan p = plan_of(lines, source_width, gamma0, axis);
  if (!within_limits(grid_of(p, lines.size(), axis.n)))
    throw std::length_error("transmission: the energy grid exceeds its limits");
  const double hs = p.hs;
  const double half0 = p.half0;
  const double dv = p.dv;
  const double vlo = p.vlo;
  const auto out = [&](std::size_t i) -> double& { return axis.step > 0.0 ? T[i] : T[n - 1 - i]; };

  // The closed-form part, at every velocity.
  for (std::size_t i = 0; i < n; ++i) {
    const double v = vlo + static_cast<double>(i) * dv;
    double s = 1.0;
    for (const AbsorberLine& a : lines) {
      const double G = a.hwhm + hs;
      const double d = v - a.x;
      s -= a.weight * half0 * G / (d * d + G * G);
    }
    out(i) = s;
  }
  if (p.K == 0.0) return;

  // Within the limits every index fits a long long.
  const auto m = static_cast<long long>(p.m);
  const double h = p.h;
  const auto klo = static_cast<long long>(p.klo);
  const auto khi = static_cast<long long>(p.khi);
  const auto nk = static_cast<std::size_t>(khi - klo + 1);

  std::vector<double> R(nk);
  for (std::size_t k = 0; k < nk; ++k) {
    const double E = vlo + static_cast<double>(klo + static_cast<long long>(k)) * h;
    double tau = 0.0;
    for (const AbsorberLine& a : lines) {
      const double d = E - a.x;
      tau += a.weight * half0 * a.hwhm / (d * d + a.hwhm * a.hwhm);
    }
    R[k] = tau + std::expm1(-tau);
  }

  // h·S at every lag E_k − v_i = (k − m·i)·h that occurs.
  const auto lag_lo = static_cast<long long>(p.lag_lo);
  const auto nlag = static_cast<std::size_t>(khi - lag_lo + 1);
  std::vector<double> S(nlag);
  const double c = h * hs / std::numbers::pi;
  for (std::size_t k = 0; k < nlag; ++k) {
    const double x = static_cast<double>(lag_lo + static_cast<long long>(k)) * h;
    S[k] = c / (x * x + hs * hs);
  }

  // The sums of the derivatives' sweep, so that T has the same bits.
  const VectorUnit unit = widest_vector_unit();
  const double* column = R.data();
  for (std::size_t i = 0; i < n; ++i) {
    // Lag of grid point klo seen from velocity i.
    const auto first = static_cast<std::size_t>(klo - m * static_cast<long long>(i) - lag_lo);
    double sum = 0.0;
    dot_columns_on<1>(unit, S.data() + first, &column, nk, &sum);
    out(i) += sum;
  }
}

VelocityAxis velocity_span(std::span<const double> v) {
  assert(!v.empty());
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  const int n = static_cast<int>(v.size());
  // A single velocity (or all equal) spans nothing: any step sizes the grid
  // by the widths alone, as long as it is not 0.
  const double step = n > 1 && *hi > *lo ? (*hi - *lo) / static_cast<double>(n - 1) : 1e-3;
  return VelocityAxis{*lo, step, n};
}

void transmission_at(std::span<const AbsorberLine> lines, double source_width, double gamma0,
                     std::span<const double> v, std::span<double> T) {
  assert(!v.empty() && source_width > 0.0 && T.size() >= v.size());
  const VelocityAxis axis = velocity_span(v);
  const Plan p = plan_of(lines, source_width, gamma0, axis);
  if (!within_limits(grid_of(p, lines.size(), axis.n)))
    throw std::length_error("transmission: the energy grid exceeds its limits");
  const double hs = p.hs;
  const double half0 = p.half0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    double s = 1.0;
    for (const AbsorberLine& a : lines) {
      const double G = a.hwhm + hs;
      const double d = v[i] - a.x;
      s -= a.weight * half0 * G / (d * d + G * G);
    }
    T[i] = s;
  }
  if (p.K == 0.0) return;

  const double h = p.h;
  const auto klo = static_cast<long long>(p.klo);
  const auto khi = static_cast<long long>(p.khi);
  const auto nk = static_cast<std::size_t>(khi - klo + 1);
  std::vector<double> E(nk);
  std::vector<double> R(nk);
  for (std::size_t k = 0; k < nk; ++k) {
    E[k] = p.vlo + static_cast<double>(klo + static_cast<long long>(k)) * h;
    double tau = 0.0;
    for (const AbsorberLine& a : lines) {
      const double d = E[k] - a.x;
      tau += a.weight * half0 * a.hwhm / (d * d + a.hwhm * a.hwhm);
    }
    R[k] = tau + std::expm1(-tau);
  }
  // The source line at every lag from velocity i, a row at a time, summed as
  // transmission_derivatives_at sums it (the same bits).
  const double c = h * hs / std::numbers::pi;
  const double hs2 = hs * hs;
  const VectorUnit unit = widest_vector_unit();
  const double* column = R.data();
  std::vector<double> S(nk);
  for (std::size_t i = 0; i < v.size(); ++i) {
    for (std::size_t k = 0; k < nk; ++k) {
      const double x = E[k] - v[i];
      S[k] = c / (x * x + hs2);
    }
    double sum = 0.0;
    dot_columns_on<1>(unit, S.data(), &column, nk, &sum);
    T[i] += sum;
  }
}

}  // namespace hf

namespace hf {

namespace {

// The directions one sweep takes: its columns (the value's and one a
// direction) at most kMaxTransmissionMemory bytes, at least one direction.
std::size_t directions_a_sweep(const Plan& p) {
  if (p.K == 0.0) return std::numeric_limits<std::size_t>::max();
  const double columns = kMaxTransmissionMemory / (8.0 * (p.khi - p.klo + 1.0));
  return columns >= 2.0 ? static_cast<std::size_t>(columns) - 1 : 1;
}

// Runs `sweep` on the directions in parts that directions_a_sweep allows,
// each part's derivatives into its place in dT (T the same from each).
template <class Sweep>
void in_parts(std::span<const TransmissionDirection> directions, std::size_t part, std::size_t n,
              std::span<double> dT, const Sweep& sweep) {
  for (std::size_t a = 0; a < directions.size(); a += part) {
    const std::size_t count = std::min(part, directions.size() - a);
    sweep(directions.subspan(a, count), dT.subspan(a * n, count * n));
  }
}

}  // namespace

void transmission_derivatives(std::span<const AbsorberLine> lines, double source_width,
                              double gamma0, const VelocityAxis& axis,
                              std::span<const TransmissionDirection> directions,
                              std::span<double> T, std::span<double> dT) {
  assert(axis.n >= 1 && axis.step != 0.0 && source_width > 0.0);
  const auto n = static_cast<std::size_t>(axis.n);
  const std::size_t nd = directions.size();
  assert(T.size() >= n && dT.size() >= nd * n);
  assert(directions_fit(lines, directions));
  const Plan p = plan_of(lines, source_width, gamma0, axis);
  if (!within_limits(grid_of(p, lines.size(), axis.n)))
    throw std::length_error("transmission: the energy grid exceeds its limits");
  if (const std::size_t part = directions_a_sweep(p); nd > part) {
    return in_parts(directions, part, n, dT, [&](auto some, std::span<double> d) {
      transmission_derivatives(lines, source_width, gamma0, axis, some, T, d);
    });
  }
  // Velocity i of the ascending axis is entry at(i) of the outputs.
  const auto at = [&](std::size_t i) { return axis.step > 0.0 ? i : n - 1 - i; };
  for (std::size_t i = 0; i < n; ++i) {
    const double v = p.vlo + static_cast<double>(i) * p.dv;
    T[at(i)] = closed_form(lines, p.hs, p.half0, v, directions, dT.data() + at(i), n);
  }
  if (p.K == 0.0) return;

  const auto m = static_cast<long long>(p.m);
  const auto klo = static_cast<long long>(p.klo);
  const auto khi = static_cast<long long>(p.khi);
  const auto nk = static_cast<std::size_t>(khi - klo + 1);
  std::vector<double> columns;
  grid_columns(lines, p, klo, directions, nk, columns);
  std::vector<const double*> P(nd + 1);
  for (std::size_t c = 0; c <= nd; ++c) P[c] = columns.data() + c * nk;

  const auto lag_lo = static_cast<long long>(p.lag_lo);
  const auto nlag = static_cast<std::size_t>(khi - lag_lo + 1);
  const bool source = moves_source(directions);
  std::vector<double> S(nlag);
  std::vector<double> dS(source ? nlag : 0);
  const double c = p.h * p.hs / std::numbers::pi;
  for (std::size_t k = 0; k < nlag; ++k) {
    const double x = static_cast<double>(lag_lo + static_cast<long long>(k)) * p.h;
    S[k] = c / (x * x + p.hs * p.hs);
    if (source) dS[k] = source_rate(x, p.hs, p.h);
  }

  std::vector<double> sums(nd + 1);
  const VectorUnit unit = widest_vector_unit();
  for (std::size_t i = 0; i < n; ++i) {
    const auto first = static_cast<std::size_t>(klo - m * static_cast<long long>(i) - lag_lo);
    dot_all(unit, S.data() + first, P, nk, sums.data());
    const std::size_t o = at(i);
    T[o] += sums[0];
    for (std::size_t q = 0; q < nd; ++q) dT[q * n + o] += sums[q + 1];
    if (source) {
      double ds = 0.0;
      dot_columns_on<1>(unit, dS.data() + first, P.data(), nk, &ds);
      for (std::size_t q = 0; q < nd; ++q) dT[q * n + o] += directions[q].source_hwhm * ds;
    }
  }
}

void transmission_derivatives_at(std::span<const AbsorberLine> lines, double source_width,
                                 double gamma0, std::span<const double> v,
                                 std::span<const TransmissionDirection> directions,
                                 std::span<double> T, std::span<double> dT) {
  assert(!v.empty() && source_width > 0.0);
  const std::size_t n = v.size();
  const std::size_t nd = directions.size();
  assert(T.size() >= n && dT.size() >= nd * n);
  assert(directions_fit(lines, directions));
  const VelocityAxis axis = velocity_span(v);
  const Plan p = plan_of(lines, source_width, gamma0, axis);
  if (!within_limits(grid_of(p, lines.size(), axis.n)))
    throw std::length_error("transmission: the energy grid exceeds its limits");
  if (const std::size_t part = directions_a_sweep(p); nd > part) {
    return in_parts(directions, part, n, dT, [&](auto some, std::span<double> d) {
      transmission_derivatives_at(lines, source_width, gamma0, v, some, T, d);
    });
  }
  for (std::size_t i = 0; i < n; ++i)
    T[i] = closed_form(lines, p.hs, p.half0, v[i], directions, dT.data() + i, n);
  if (p.K == 0.0) return;

  const auto klo = static_cast<long long>(p.klo);
  const auto khi = static_cast<long long>(p.khi);
  const auto nk = static_cast<std::size_t>(khi - klo + 1);
  std::vector<double> columns;
  grid_columns(lines, p, klo, directions, nk, columns);
  std::vector<const double*> P(nd + 1);
  for (std::size_t c = 0; c <= nd; ++c) P[c] = columns.data() + c * nk;

  // The source line at every lag from velocity i, a row at a time.
  const bool source = moves_source(directions);
  const double c = p.h * p.hs / std::numbers::pi;
  const double hs2 = p.hs * p.hs;
  std::vector<double> S(nk);
  std::vector<double> dS(source ? nk : 0);
  std::vector<double> sums(nd + 1);
  const VectorUnit unit = widest_vector_unit();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < nk; ++k) {
      const double x = p.vlo + static_cast<double>(klo + static_cast<long long>(k)) * p.h - v[i];
      S[k] = c / (x * x + hs2);
      if (source) dS[k] = source_rate(x, p.hs, p.h);
    }
    dot_all(unit, S.data(), P, nk, sums.data());
    T[i] += sums[0];
    for (std::size_t q = 0; q < nd; ++q) dT[q * n + i] += sums[q + 1];
    if (source) {
      double ds = 0.0;
      dot_columns_on<1>(unit, dS.data(), P.data(), nk, &ds);
      for (std::size_t q = 0; q < nd; ++q) dT[q * n + i] += directions[q].source_hwhm * ds;
    }
  }
}

}  // namespace hf
