// Tick choice, labels and the data-to-picture mapping.
#include "view/axis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace hf::view {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// True when step is 1, 2 or 5 times a power of ten.
bool nice_step(double step) {
  const double p = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
  const double m = step / p;
  return std::fabs(m - 1.0) < 1e-9 || std::fabs(m - 2.0) < 1e-9 || std::fabs(m - 5.0) < 1e-9;
}

struct AxisCase {
  const char* name;
  double lo, hi;
  int max_ticks;
  bool snap;
  double step;                // expected step
  double drawn_lo, drawn_hi;  // expected range drawn
};

// Snapped ranges grow outward to ticks: 0.89..1.002 becomes 0.88..1.02 with step 0.02. A flat
// range is widened to 0.95..1.05 at 1 and to -1..1 at 0, and values that are not finite give 0..1.
TEST(ChooseAxis, StepRangeAndTicks) {
  const AxisCase cases[] = {
      {"velocity, symmetric", -10.0, 10.0, 11, false, 2.0, -10.0, 10.0},
      {"velocity, fewer labels", -10.0, 10.0, 6, false, 5.0, -10.0, 10.0},
      {"transmission, snapped", 0.89, 1.002, 8, true, 0.02, 0.88, 1.02},
      {"crossing zero", -0.3, 0.7, 7, true, 0.2, -0.4, 0.8},
      {"residuals", -3.7, 3.7, 5, true, 2.0, -4.0, 4.0},
      {"reversed bounds", 10.0, -10.0, 11, false, 2.0, -10.0, 10.0},
      {"tiny range", 1e-12, 3e-12, 6, true, 5e-13, 1e-12, 3e-12},
      {"huge range", -1e30, 3e30, 6, true, 1e30, -1e30, 3e30},
      {"counts", 1.2e6, 2.05e6, 10, true, 1e5, 1.2e6, 2.1e6},
      {"flat spectrum at 1", 1.0, 1.0, 6, true, 0.05, 0.95, 1.05},
      {"flat within float noise", 1.0, 1.0 + 1e-9, 6, true, 0.05, 0.95, 1.05},
      {"flat at zero", 0.0, 0.0, 6, true, 0.5, -1.0, 1.0},
      {"not finite", kNaN, kInf, 6, false, 0.2, 0.0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Axis a = choose_axis(c.lo, c.hi, c.max_ticks, c.snap);
    // The tolerance scales with the step, so one check fits both 5e-13 and 1e30.
    const double tol = 1e-9 * a.step;
    EXPECT_NEAR(a.step, c.step, tol);
    EXPECT_NEAR(a.lo, c.drawn_lo, tol);
    EXPECT_NEAR(a.hi, c.drawn_hi, tol);
    EXPECT_TRUE(nice_step(a.step)) << a.step;
    ASSERT_GE(a.ticks.size(), 2u);
    EXPECT_LE(a.ticks.size(), static_cast<std::size_t>(c.max_ticks));
    std::set<std::string> labels;
    for (std::size_t i = 0; i < a.ticks.size(); ++i) {
      const double t = a.ticks[i];
      EXPECT_GE(t, a.lo - tol);
      EXPECT_LE(t, a.hi + tol);
      EXPECT_NEAR(t / a.step, std::round(t / a.step), 1e-9) << "tick off the step: " << t;
      if (i > 0) {
        EXPECT_NEAR(t - a.ticks[i - 1], a.step, tol);
      }
      const std::string s = tick_label(a, t);
      // Each label must hold a digit and never read "-0", and no two ticks of one axis may share a
      // label.
      EXPECT_NE(s.find_first_of("0123456789"), std::string::npos) << s;
      EXPECT_NE(s, "-0");
      labels.insert(s);
    }
    EXPECT_EQ(labels.size(), a.ticks.size()) << "two ticks share a label";
    // Only with snap must the end ticks be the drawn ends; otherwise the ticks need only lie
    // within them.
    if (c.snap) {
      EXPECT_NEAR(a.ticks.front(), a.lo, tol);
      EXPECT_NEAR(a.ticks.back(), a.hi, tol);
    }
    if (std::isfinite(c.lo) && std::isfinite(c.hi)) {  // the data lie within the range
      EXPECT_LE(a.lo, std::min(c.lo, c.hi) + tol);
      EXPECT_GE(a.hi, std::max(c.lo, c.hi) - tol);
    }
  }
}

// The decimals follow the step: step 0.5 gives one decimal, and 0.95..1.05 with at most 5 ticks
// gives step 0.02 and two. Zero is written "0", and very large or small steps take exponent form.
TEST(ChooseAxis, LabelsPickNotationAndDecimalsFromTheTicks) {
  struct Case {
    double lo, hi;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {-1.0, 1.0, {"-1.0", "-0.5", "0", "0.5", "1.0"}},
      {0.95, 1.05, {"0.96", "0.98", "1.00", "1.02", "1.04"}},
      {-20.0, 20.0, {"-20", "-10", "0", "10", "20"}},
      {0.0, 4e30, {"0", "1e+30", "2e+30", "3e+30", "4e+30"}},
      {1e-12, 3e-12, {"1.0e-12", "1.5e-12", "2.0e-12", "2.5e-12", "3.0e-12"}},
  };
  for (const auto& c : cases) {
    const Axis a = choose_axis(c.lo, c.hi, 5, false);
    std::vector<std::string> got;
    for (double t : a.ticks) got.push_back(tick_label(a, t));
    EXPECT_EQ(got, c.labels) << c.lo << " .. " << c.hi;
  }
}

// An axis of block numbers, as the series picture draws it (half a block
// beyond the first and the last): ticks on whole numbers only, within the
// blocks, for every number of blocks and every room for labels.
TEST(ChooseAxis, WholeTicksForBlockNumbers) {
  const int blocks[] = {1, 2, 3, 4, 5, 7, 10, 12, 20, 33, 64, 100, 999};
  for (const int n : blocks) {
    for (int m = 5; m <= 15; ++m) {
      SCOPED_TRACE(std::to_string(n) + " blocks, at most " + std::to_string(m) + " ticks");
      // The fifth argument asks for whole ticks: in 1..n, a step of at least 1, no decimals, and
      // labels equal to the integer text.
      const Axis a = choose_axis(0.5, n + 0.5, m, false, true);
      ASSERT_FALSE(a.ticks.empty());
      EXPECT_LE(a.ticks.size(), static_cast<std::size_t>(m));
      EXPECT_GE(a.step, 1.0);
      EXPECT_EQ(a.decimals, 0);
      for (const double t : a.ticks) {
        EXPECT_EQ(t, std::round(t));
        EXPECT_GE(t, 1.0);
        EXPECT_LE(t, n);
        EXPECT_EQ(tick_label(a, t), std::to_string(static_cast<int>(t)));
      }
      // Two blocks or more: their first tick and one beyond it.
      if (n >= 2) {
        EXPECT_GE(a.ticks.size(), 2u);
      }
    }
  }
  // Without whole, the same range of two blocks takes ticks between them.
  EXPECT_EQ(choose_axis(0.5, 2.5, 15, false).step, 0.2);
}

// The deviation, kept to two significant digits, sets the decimals of both numbers: 0.067 gives
// three (329.960), 1900 gives none. With no deviation, or a zero one, fixed gives the decimals.
TEST(ValueWithSd, DecimalsFollowTwoDigitsOfTheDeviation) {
  struct Case {
    double value;
    std::optional<double> sd;
    int fixed;
    const char* text;
  };
  const Case cases[] = {
      {329.9596, 0.067, 1, "329.960 \u00b1 0.067"},
      {0.00034, 0.00094, 3, "0.00034 \u00b1 0.00094"},
      {273669.3, 1900.0, 3, "273669 \u00b1 1900"},
      {-0.1993, 0.0024, 3, "-0.1993 \u00b1 0.0024"},
      {1.5, 0.0, 2, "1.50 \u00b1 0.00"},  // no degree of freedom: a deviation of 0
      {0.0, std::nullopt, 3, "0.000"},
      {330.0, std::nullopt, 1, "330.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_with_sd(c.value, c.sd, c.fixed), c.text);
}

// The mapping is linear from lo..hi onto the two coordinates: -5 in -10..10 onto 100..1100 gives
// 100 + 5/20 × 1000 = 350. Given a larger first coordinate, 0.95, halfway in 0.88..1.02, lands at
// 400.
TEST(Mapping, DataToPicture) {
  const Axis a = choose_axis(-10.0, 10.0, 11, false);
  const Mapping x = map_axis(a, 100.0, 1100.0);
  EXPECT_DOUBLE_EQ(x(-10.0), 100.0);
  EXPECT_DOUBLE_EQ(x(10.0), 1100.0);
  EXPECT_DOUBLE_EQ(x(0.0), 600.0);
  EXPECT_DOUBLE_EQ(x(-5.0), 350.0);
  // A vertical axis: values rise as the picture coordinate falls.
  const Axis t = choose_axis(0.89, 1.002, 8, true);  // 0.88 .. 1.02
  const Mapping y = map_axis(t, 700.0, 100.0);
  EXPECT_DOUBLE_EQ(y(0.88), 700.0);
  EXPECT_NEAR(y(1.02), 100.0, 1e-9);
  EXPECT_NEAR(y(0.95), 400.0, 1e-9);
  EXPECT_LT(y(1.0), y(0.9));
}

// Only finite values set the range; with none, even for empty input, the result is empty.
TEST(FiniteRange, SkipsValuesThatCannotBeDrawn) {
  const std::vector<double> v = {kNaN, 3.0, -kInf, -2.0, 7.5, kInf};
  const auto r = finite_range(v);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, -2.0);
  EXPECT_EQ(r->second, 7.5);
  EXPECT_FALSE(finite_range(std::vector<double>{kNaN, kInf}));
  EXPECT_FALSE(finite_range(std::vector<double>{}));
}

}  // namespace
}  // namespace hf::view
