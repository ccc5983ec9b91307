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
#include <numbers>
#include <stdexcept>
#include <vector>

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

  for (std::size_t i = 0; i < n; ++i) {
    // Lag of grid point klo seen from velocity i.
    const auto first = static_cast<std::size_t>(klo - m * static_cast<long long>(i) - lag_lo);
    const double* s = S.data() + first;
    // Four sums side by side, so that the products are pipelined (and may
    // be vectorised): the order of a double sum of positive terms matters
    // far below the tolerance.
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t k = 0;
    for (; k + 4 <= nk; k += 4) {
      for (std::size_t q = 0; q < 4; ++q) sum[q] += s[k + q] * R[k + q];
    }
    for (; k < nk; ++k) sum[0] += s[k] * R[k];
    out(i) += (sum[0] + sum[1]) + (sum[2] + sum[3]);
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
  const double c = h * hs / std::numbers::pi;
  const double hs2 = hs * hs;
  for (std::size_t i = 0; i < v.size(); ++i) {
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t k = 0;
    for (; k + 4 <= nk; k += 4) {
      for (std::size_t q = 0; q < 4; ++q) {
        const double x = E[k + q] - v[i];
        sum[q] += R[k + q] / (x * x + hs2);
      }
    }
    for (; k < nk; ++k) {
      const double x = E[k] - v[i];
      sum[0] += R[k] / (x * x + hs2);
    }
    T[i] += c * ((sum[0] + sum[1]) + (sum[2] + sum[3]));
  }
}

}  // namespace hf
