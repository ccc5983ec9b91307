// Scales of the pictures: the choice of a linear axis and its ticks, the labels
// of the ticks and of fitted values, and the mapping from data to picture
// coordinates. Pure functions of their arguments.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace hf::view {

// A linear axis: the range drawn and its ticks.
struct Axis {
  double lo = 0.0;  // range drawn, lo < hi
  double hi = 1.0;
  double step = 0.5;          // distance between two ticks
  std::vector<double> ticks;  // the multiples of step within [lo, hi], rising
  int decimals = 1;           // digits after the point in fixed-notation labels
  bool scientific = false;    // labels as mantissa and exponent (huge or tiny values)
};

// Chooses ticks at 1, 2 or 5 times a power of ten, at least two and at most
// max_ticks of them (max_ticks >= 2), for data running from lo to hi. With
// snap the range grows out to the ticks next to the data, otherwise it is the
// data range. Data without extent (a flat spectrum) are given a range about
// their value; non-finite bounds give the range 0 to 1. With whole the ticks
// fall on whole numbers only (steps of 1, 2, 5, 10, ...): an axis of block
// numbers; a range narrower than 2 may then hold a single tick.
Axis choose_axis(double lo, double hi, int max_ticks, bool snap, bool whole = false);

// The label of a tick of the axis: "-1.5", "0", "2e+30".
std::string tick_label(const Axis& axis, double value);

// A fitted value with its standard deviation, both to the decimals that the
// first two significant digits of the deviation need: "329.960 ± 0.067".
// Without a deviation (a fixed value) the value alone with fixed_decimals.
std::string value_with_sd(double value, std::optional<double> sd, int fixed_decimals);

// Linear map from data coordinates [d0, d1] to picture coordinates [p0, p1];
// p1 < p0 for a vertical axis whose values rise upwards.
struct Mapping {
  double d0 = 0.0;
  double d1 = 1.0;
  double p0 = 0.0;
  double p1 = 1.0;
  double operator()(double d) const;
};

Mapping map_axis(const Axis& axis, double p0, double p1);

// Smallest and largest of the finite values; nothing when there is none.
std::optional<std::pair<double, double>> finite_range(std::span<const double> values);

}  // namespace hf::view
