/*
 * Keeps fitted values within per-position bounds. ParameterBounds tests, clamps and classifies
 * values against its lower and upper vectors, and positions past their size count as unbounded.
 * BoundedSteps damps a step that crosses a bound and counts consecutive crossings per position in
 * crossed_. hold_on_bounds freezes a value that sits on a bound with its gradient pointing
 * outward.
 */
#include "fit/bounds.hpp"

#include <cstddef>

namespace hf {

bool ParameterBounds::inside(std::span<const real> B) const {
  // Written as a negated test so that a NaN, which fails both comparisons, counts as outside.
  for (std::size_t i = 0; i < B.size() && i < lower.size(); ++i) {
    if (!(B[i] >= lower[i] && B[i] <= upper[i])) return false;
  }
  return true;
}

void ParameterBounds::project(real* B, int n) const {
  for (int i = 0; i < n && static_cast<std::size_t>(i) < lower.size(); ++i) {
    const auto k = static_cast<std::size_t>(i);
    // A NaN fails both comparisons and is left unchanged.
    if (B[i] < lower[k]) B[i] = lower[k];
    if (B[i] > upper[k]) B[i] = upper[k];
  }
}

int ParameterBounds::side(int m, real value) const {
  if (m < 1 || static_cast<std::size_t>(m) > lower.size()) return 0;
  const auto k = static_cast<std::size_t>(m - 1);
  // The lower bound is tested first, so equal bounds give −1.
  if (value <= lower[k]) return -1;
  if (value >= upper[k]) return 1;
  return 0;
}

BoundedSteps::BoundedSteps(const ParameterBounds& bounds, int NP)
    : bounds_(bounds), crossed_(static_cast<std::size_t>(NP), 0) {}

void BoundedSteps::take(real* B, const real* from) {
  for (std::size_t k = 0; k < crossed_.size() && k < bounds_.lower.size(); ++k) {
    const real lo = bounds_.lower[k];
    const real hi = bounds_.upper[k];
    // A value back inside restarts its count of crossings.
    if (B[k] >= lo && B[k] <= hi) {
      crossed_[k] = 0;
      continue;
    }
    if (!(B[k] < lo || B[k] > hi)) continue;  // NaN: the fit's own checks see it
    const real bound = B[k] < lo ? lo : hi;
    // The kSnap-th crossing in a row, or a start already outside, puts the value on the bound;
    // otherwise it goes half way, e.g. from 0.2 towards a lower bound 0 to 0.1.
    if (++crossed_[k] >= kSnap || !(from[k] >= lo && from[k] <= hi)) {
      B[k] = bound;
    } else {
      B[k] = from[k] + 0.5f * (bound - from[k]);
    }
  }
}

void hold_on_bounds(const ParameterBounds& bounds, const real* B, real* M, int NP) {
  const auto at = [M, NP](int i, int j) -> real& {
    return M[static_cast<std::size_t>((i - 1) + NP * (j - 1))];
  };
  for (int i = 1; i <= NP; ++i) {
    const int side = bounds.side(i, B[i - 1]);
    const real g = at(i, NP + 1);
    // The step of a free value goes along the gradient: outward when it
    // points below a lower bound or above an upper one.
    if (!((side < 0 && g <= 0.0f) || (side > 0 && g >= 0.0f))) continue;
    for (int j = 1; j <= NP; ++j) {
      if (j == i) continue;
      // Only the off-diagonal entries are cleared, so the unit diagonal stays and, with the
      // gradient zeroed below, the solved step of this value is 0.
      at(i, j) = 0.0f;
      at(j, i) = 0.0f;
    }
    at(i, NP + 1) = 0.0f;
  }
}

}  // namespace hf
