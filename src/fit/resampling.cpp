/*
 * Summarises a sample of values by its mean, its standard deviation with n - 1 in the divisor, and
 * the 68 % and 95 % ranges between the 0.16 and 0.84 and the 0.025 and 0.975 quantiles.
 */
#include "fit/resampling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hf {

namespace {

// The p-quantile of sorted x, interpolated between the order statistics at
// positions p (n - 1) around it.
double quantile(const std::vector<double>& x, double p) {
  // With n = 5 and p = 0.16, at = 0.64, i = 0 and f = 0.64, giving x[0] + 0.64 (x[1] - x[0]).
  const double at = p * static_cast<double>(x.size() - 1);
  const auto i = static_cast<std::size_t>(std::floor(at));
  // With one value, i + 1 reaches the size and the largest value is returned.
  if (i + 1 >= x.size()) return x.back();
  const double f = at - static_cast<double>(i);
  return x[i] + f * (x[i + 1] - x[i]);
}

}  // namespace

Spread spread_of(std::vector<double>& x) {
  Spread s;
  if (x.empty()) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    s.mean = s.sd = s.low68 = s.high68 = s.low95 = s.high95 = nan;
    return s;
  }
  double sum = 0.0;
  for (double v : x) sum += v;
  s.mean = sum / static_cast<double>(x.size());
  double squares = 0.0;
  for (double v : x) squares += (v - s.mean) * (v - s.mean);
  // A single value has deviation 0.
  s.sd = x.size() > 1 ? std::sqrt(squares / static_cast<double>(x.size() - 1)) : 0.0;
  // The caller's vector is left sorted.
  std::sort(x.begin(), x.end());
  s.low68 = quantile(x, 0.16);
  s.high68 = quantile(x, 0.84);
  s.low95 = quantile(x, 0.025);
  s.high95 = quantile(x, 0.975);
  return s;
}

}  // namespace hf
