// Real to integer count, truncated toward zero as a count listing needs it.
#pragma once

#include <cmath>
#include <limits>

#include "core/farray.hpp"

namespace hf {

// Truncates toward zero; a value beyond the integer range is held at its
// bound and a NaN gives 0, so no conversion can overflow.
inline int trunc_count(real v) {
  if (std::isnan(v)) return 0;
  constexpr real lo = -2147483648.0f;
  constexpr real hi = 2147483520.0f;  // the largest float below 2^31
  if (v <= lo) return std::numeric_limits<int>::min();
  if (v >= hi) return 2147483520;
  return static_cast<int>(v);
}

}  // namespace hf
