// Tick choice, labels and the data-to-picture mapping of the pictures.
#include "view/axis.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

namespace hf::view {

namespace {

// Data whose extent is below this fraction of their size are taken as flat:
// single-precision spectra do not resolve finer differences.
constexpr double kFlat = 1e-6;
// Tolerance, in steps, for data that lie on a tick up to rounding (far below
// what a picture shows).
constexpr double kOnTick = 1e-6;
// Tried in turn at each power of ten, which rises tenfold after 5, so steps run 1, 2, 5, 10, 20,
// 50, and so on.
constexpr double kNice[3] = {1.0, 2.0, 5.0};

std::string printf_double(const char* fmt, int digits, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, digits, v);
  return buf;
}

}  // namespace

Axis choose_axis(double lo, double hi, int max_ticks, bool snap, bool whole) {
  assert(max_ticks >= 5);
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    lo = 0.0;
    hi = 1.0;
  }
  if (lo > hi) std::swap(lo, hi);
  const double size = std::max(std::fabs(lo), std::fabs(hi));
  // Flat data get 5 % of their value on each side, for example 3 to 3 becomes 2.85 to 3.15; data
  // flat at zero become -1 to 1.
  if (hi - lo <= size * kFlat) {
    const double centre = 0.5 * lo + 0.5 * hi;
    const double pad = centre == 0.0 ? 1.0 : 0.05 * std::fabs(centre);
    lo = centre - pad;
    hi = centre + pad;
  }

  Axis a;
  // Starting power, for example 0 to 97 with 10 ticks: 97 / 9 is about 10.8, so power 10, and step
  // 10 gives ticks 0 to 90, ten of them.
  double power = std::pow(10.0, std::floor(std::log10((hi - lo) / (max_ticks - 1))));
  if (whole) power = std::max(power, 1.0);
  for (int m = 0;; m = (m + 1) % 3) {
    const double step = kNice[m] * power;
    double first = std::ceil(lo / step - kOnTick);
    double last = std::floor(hi / step + kOnTick);
    if (snap) {
      first = std::floor(lo / step + kOnTick);
      last = std::ceil(hi / step - kOnTick);
    }
    if (last - first + 1.0 <= max_ticks) {
      a.step = step;
      a.lo = snap ? first * step : lo;
      a.hi = snap ? last * step : hi;
      // A tick index of -0.0 from ceil is stored as +0.0.
      for (double k = first; k <= last; k += 1.0) a.ticks.push_back(k == 0.0 ? 0.0 : k * step);
      break;
    }
    if (m == 2) power *= 10.0;
  }

  const double top = std::max(std::fabs(a.lo), std::fabs(a.hi));
  a.scientific = top >= 1e6 || top < 1e-3;
  // Fixed labels show as many decimals as the step needs (step 0.05 gives 2). Scientific labels
  // show the gap in exponents between the largest value and the step, for example 3e7 with step
  // 5e6 gives one decimal, "3.0e+07".
  const double step_exp = std::floor(std::log10(a.step) + kOnTick);
  a.decimals = a.scientific
                   ? static_cast<int>(std::max(0.0, std::floor(std::log10(top)) - step_exp))
                   : static_cast<int>(std::max(0.0, -step_exp));
  return a;
}

std::string tick_label(const Axis& axis, double value) {
  // A tick within rounding of zero is labelled "0", not a tiny signed number.
  if (std::fabs(value) < axis.step * kOnTick) return "0";
  return printf_double(axis.scientific ? "%.*e" : "%.*f", axis.decimals, value);
}

std::string value_with_sd(double value, std::optional<double> sd, int fixed_decimals) {
  if (!sd) return printf_double("%.*f", fixed_decimals, value);
  int d = fixed_decimals;
  if (std::isfinite(*sd) && *sd > 0.0) {
    // Two significant digits of the deviation: 0.067 has log10 about -1.17, floor -2, so 3
    // decimals. The result is clamped to 0 to 9, and a zero, negative or non-finite deviation
    // keeps fixed_decimals.
    d = static_cast<int>(std::clamp(1.0 - std::floor(std::log10(*sd)), 0.0, 9.0));
  }
  return printf_double("%.*f", d, value) + " \u00b1 " + printf_double("%.*f", d, *sd);
}

double Mapping::operator()(double d) const { return p0 + (d - d0) * (p1 - p0) / (d1 - d0); }

// The drawn range, not the data range, is mapped onto the picture interval.
Mapping map_axis(const Axis& axis, double p0, double p1) { return {axis.lo, axis.hi, p0, p1}; }

std::optional<std::pair<double, double>> finite_range(std::span<const double> values) {
  std::optional<std::pair<double, double>> r;
  for (double v : values) {
    // Non-finite values are skipped; an empty span or one with only NaN and infinities gives no
    // range.
    if (!std::isfinite(v)) continue;
    if (!r) {
      r.emplace(v, v);
    } else {
      r->first = std::min(r->first, v);
      r->second = std::max(r->second, v);
    }
  }
  return r;
}

}  // namespace hf::view
