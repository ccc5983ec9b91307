// Values rounded to the precision their standard deviations allow, as the
// results table writes them.
#include "text/deviation.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
  double value;
  double sd;
  int decimals;      // the printed precision, used when sd allows none
  const char* mark;  // not adjusted: the mark in place of the deviation
  const char* text;
  const char* deviation;
};

TEST(WithDeviation, Table) {
  const Case cases[] = {
      // Two significant digits of the deviation, the value to the same place.
      {0.403217, 0.0123, 3, nullptr, "0.403", "0.012"},
      {-0.110331, 0.00047, 3, nullptr, "-0.11033", "0.00047"},
      {1.23456, 0.95, 3, nullptr, "1.23", "0.95"},
      {1.23456, 0.096, 3, nullptr, "1.235", "0.096"},
      // A deviation that rounds up to the next power of ten has its two
      // digits one place to the left.
      {12.3456, 0.0996, 3, nullptr, "12.35", "0.10"},
      {12.3456, 0.996, 3, nullptr, "12.3", "1.0"},
      {123.456, 9.96, 3, nullptr, "123", "10"},
      {330.00123, 0.034, 3, nullptr, "330.001", "0.034"},
      // Whole numbers and above: the value rounded to units, tens, ...
      {330.6, 12.0, 3, nullptr, "331", "12"},
      {274617.031, 940.0, 3, nullptr, "274620", "940"},
      {274617.031, 12345.0, 3, nullptr, "275000", "12000"},
      // Exact ties go to the even digit, on the value and on the deviation.
      {0.125, 0.125, 3, nullptr, "0.12", "0.12"},
      {274615.0, 945.0, 3, nullptr, "274620", "940"},
      {-0.0004, 0.012, 3, nullptr, "0.000", "0.012"},
      {-4.0, 120.0, 3, nullptr, "0", "120"},
      {-6.0, 12.0, 3, nullptr, "-6", "12"},
      // A deviation of 0 (no degree of freedom) allows no place: the printed
      // precision, as the report prints the value.
      {0.403217, 0.0, 3, nullptr, "0.403", "0"},
      {100.0, 0.0, 2, nullptr, "100.00", "0"},
      // Below the resolution of a single-precision value: rounding of a
      // deviation that is 0.
      {11.111110687255859375, 4.7e-17, 2, nullptr, "11.11", "0"},
      {330.0, 330.0 * 0x1p-24, 3, nullptr, "330.000", "0"},
      {330.0, 330.0 * 0x1p-23, 3, nullptr, "330.000000", "0.000039"},
      {0.0, 1e-9, 3, nullptr, "0.0000000000", "0.0000000010"},
      {1.5, kNaN, 3, nullptr, "1.500", "nan"},
      {1.5, kInf, 3, nullptr, "1.500", "inf"},
      {kNaN, 0.01, 3, nullptr, "nan", "0.010"},
      // Values not adjusted keep the printed precision and carry the mark.
      {0.25, 0.0, 3, "fixed", "0.250", "fixed"},
      {-0.0004, 0.0, 3, "fixed", "0.000", "fixed"},
      {476.4, 0.0, 3, "computed", "476.400", "computed"},
      {330.0, 0.0, 2, "fixed", "330.00", "fixed"},
  };
  for (const Case& c : cases) {
    const hf::ValueText t = c.mark != nullptr ? hf::without_deviation(c.value, c.decimals, c.mark)
                                              : hf::with_deviation(c.value, c.sd, c.decimals);
    EXPECT_EQ(t.value, c.text) << c.value << " +- " << c.sd;
    EXPECT_EQ(t.deviation, c.deviation) << c.value << " +- " << c.sd;
  }
}

}  // namespace
