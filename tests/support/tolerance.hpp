// The unit of every single-precision tolerance in the tests. A check allows
// k roundings of a value of size s as `k * kEps * s`; a check made in double
// on single-precision results uses kEpsD, the same number.
#pragma once

#include <limits>

namespace hf::test {

// The spacing of floats at 1.
inline constexpr float kEps = std::numeric_limits<float>::epsilon();
inline constexpr double kEpsD = static_cast<double>(kEps);

// A few roundings in single precision, relative.
inline constexpr float kRelTol = 8.0f * kEps;

}  // namespace hf::test
