// Reduced chi-square line of the report.
#pragma once

#include "core/records.hpp"

namespace hf {

// The weighted sum of the report's reduced chi-square, before its division by
// the degrees of freedom: the sum over channels 1..N with YEXP(i) /= 0 of
// (YCALC(i) - YEXP(i))^2 W(i) / YEXP(i), and the channels with a non-zero
// weight that it takes.
struct ChiSquare {
  real Q = 0.0f;
  int channels = 0;
};
ChiSquare chi_square(const Records& r);

void ctrad(Records& r);

}  // namespace hf
