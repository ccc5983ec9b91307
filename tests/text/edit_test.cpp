// Edit descriptors I, F and E. Unless marked otherwise, the expected texts are
// what gfortran writes for the same value, width and decimals.
#include "text/edit.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "text/format.hpp"

namespace {

struct IntCase {
  long long v;
  int w;
  const char* want;
};

TEST(EditI, Table) {
  const IntCase cases[] = {
      {0, 1, "0"},
      {5, 1, "5"},
      {-5, 1, "*"},
      {-5, 2, "-5"},
      {12345, 4, "****"},
      {1234, 4, "1234"},
      {-123, 4, "-123"},
      {-1234, 4, "****"},
      {256, 4, " 256"},
      {0, 3, "  0"},
      {2147483647, 10, "2147483647"},
      {-2147483648LL, 11, "-2147483648"},
      {-2147483648LL, 10, "**********"},
  };
  for (const auto& c : cases) EXPECT_EQ(hf::edit_I(c.v, c.w), c.want) << c.v << " I" << c.w;
}

// A single-precision item, widened exactly to double as the writer does.
struct FloatCase {
  float v;
  int w, d;
  const char* want;
};

struct DoubleCase {
  double v;
  int w, d;
  const char* want;
};

TEST(EditF, SinglePrecisionTable) {
  const FloatCase cases[] = {
      // Rounding is on the exact binary value, ties to even.
      {0.078125f, 7, 5, "0.07812"},
      {2.5f, 3, 0, " 2."},
      {3.5f, 3, 0, " 4."},
      {0.5f, 3, 0, " 0."},
      {1.5f, 3, 0, " 2."},
      {0.15f, 5, 1, "  0.2"},  // 0.150000006 rounds up
      {0.25f, 5, 1, "  0.2"},
      {0.35f, 5, 1, "  0.3"},  // 0.349999994 rounds down
      {2.675f, 6, 2, "  2.67"},
      {9.995f, 5, 2, " 9.99"},
      {255.5f, 11, 0, "       256."},
      {0.1f, 12, 10, "0.1000000015"},
      {0.1f, 21, 19, "0.1000000014901161194"},
      // The zero before the point goes only when the text is one column too wide.
      {0.25f, 5, 3, "0.250"},
      {-0.25f, 5, 3, "-.250"},
      {-0.25f, 6, 3, "-0.250"},
      {0.25f, 4, 3, ".250"},
      {-0.25f, 4, 3, "****"},
      {0.25f, 3, 3, "***"},
      {-0.5f, 4, 2, "-.50"},
      {0.5f, 3, 2, ".50"},
      {0.04f, 2, 1, ".0"},
      {0.0f, 2, 0, "0."},
      // Too wide, and rounding that adds a digit.
      {123.456f, 8, 2, "  123.46"},
      {123.456f, 6, 2, "123.46"},
      {123.456f, 5, 2, "*****"},
      {-123.456f, 7, 2, "-123.46"},
      {-123.456f, 6, 2, "******"},
      {0.999f, 4, 2, "1.00"},
      {9.999f, 4, 2, "****"},
      {-9.999f, 5, 2, "*****"},
      {-9.999f, 6, 2, "-10.00"},
      {1.0f, 7, 5, "1.00000"},
      {1.0f, 6, 5, "******"},
      {-1.0f, 7, 5, "*******"},
      {-1.0f, 8, 5, "-1.00000"},
      {1234567.0f, 10, 0, "  1234567."},
      {1e10f, 12, 0, "10000000000."},
      {1e10f, 10, 0, "**********"},
      {1e30f, 10, 2, "**********"},
      // Our rule, not gfortran's: no minus sign unless a printed digit is not
      // zero (gfortran writes "  -0.000" and "-0.00" here).
      {-1.0e-5f, 8, 3, "   0.000"},
      {-0.0f, 5, 2, " 0.00"},
      {-0.004f, 5, 2, " 0.00"},
      {-0.005f, 5, 2, " 0.00"},  // -0.00499999989
      {-0.006f, 5, 2, "-0.01"},
      // Our rule, not gfortran's: the dropped zero leaves only the point
      // (gfortran writes "*").
      {0.0f, 1, 0, "."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hf::edit_F(static_cast<double>(c.v), c.w, c.d), c.want)
        << c.v << " F" << c.w << "." << c.d;
}

TEST(EditF, DoublePrecisionTable) {
  const DoubleCase cases[] = {
      {0.5, 21, 19, "0.5000000000000000000"},       {0.3, 21, 19, "0.2999999999999999889"},
      {1.0 / 3.0, 21, 19, "0.3333333333333333148"}, {123456789.125, 14, 2, "  123456789.12"},
      {1e300, 20, 2, "********************"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hf::edit_F(c.v, c.w, c.d), c.want) << c.v << " F" << c.w << "." << c.d;
}

TEST(EditE, SinglePrecisionTable) {
  const FloatCase cases[] = {
      {1.0f, 12, 5, " 0.10000E+01"},
      {9.0f, 12, 5, " 0.90000E+01"},
      {0.1f, 12, 5, " 0.10000E+00"},
      {-123.456f, 12, 5, "-0.12346E+03"},
      {-2.0f, 9, 2, "-0.20E+01"},
      {1.5e-3f, 9, 2, " 0.15E-02"},
      {1e10f, 9, 2, " 0.10E+11"},
      {0.125f, 9, 2, " 0.12E+00"},
      {0.375f, 9, 2, " 0.38E+00"},
      // Rounding carries into the exponent.
      {9.99999f, 12, 5, " 0.10000E+02"},
      {9.999996f, 12, 5, " 0.10000E+02"},
      // The leading zero only with a spare column.
      {1.0f, 8, 2, "0.10E+01"},
      {1.0f, 7, 2, ".10E+01"},
      {1.0f, 6, 2, "******"},
      {-1.0f, 9, 2, "-0.10E+01"},
      {-1.0f, 8, 2, "-.10E+01"},
      {-1.0f, 7, 2, "*******"},
      {1.0e-5f, 9, 3, "0.100E-04"},
      {0.0f, 9, 2, " 0.00E+00"},
      {0.0f, 8, 2, "0.00E+00"},
      {0.0f, 7, 2, ".00E+00"},
      // Extremes of single precision, subnormal included.
      {3.4e38f, 12, 5, " 0.34000E+39"},
      {1.2e-38f, 12, 5, " 0.12000E-37"},
      {1.5e-45f, 12, 5, " 0.14013E-44"},
      // Our rule, not gfortran's ("-0.00000E+00"): negative zero has no sign.
      {-0.0f, 12, 5, " 0.00000E+00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hf::edit_E(static_cast<double>(c.v), c.w, c.d), c.want)
        << c.v << " E" << c.w << "." << c.d;
}

TEST(EditE, ThreeDigitExponentReplacesTheE) {
  const DoubleCase cases[] = {
      {1e-100, 12, 5, " 0.10000E-99"},  {1e-99, 12, 5, " 0.10000E-98"},
      {1e100, 12, 5, " 0.10000+101"},   {9.99999e99, 12, 5, " 0.10000+101"},
      {-1e-100, 12, 5, "-0.10000E-99"}, {-1e-100, 11, 5, "-.10000E-99"},
      {-1e-100, 10, 5, "**********"},   {1e-300, 12, 5, " 0.10000-299"},
      {1e-10, 12, 5, " 0.10000E-09"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hf::edit_E(c.v, c.w, c.d), c.want) << c.v << " E" << c.w << "." << c.d;
}

// The report's reals take a shorter path to their digits; digits and power
// must be those of the general conversion, bit for bit, for every number of
// digits: at the ends of every binade (and outside the range, where the short
// path declines), around each power of ten (where rounding carries into a new
// digit), on exact halves, and on random floats.
TEST(EditE, ShortPathGivesTheDigitsOfTheGeneralConversion) {
  const auto check = [](float f) {
    const auto v = static_cast<double>(f);
    const bool handled = std::fabs(v) >= 0x1p-11 && std::fabs(v) < 0x1p24;
    for (int d = 1; d <= 9; ++d) {
      char digits[9];
      int exponent = 0;
      ASSERT_EQ(hf::edit::float_scientific(v, d, digits, exponent), handled) << v << " d=" << d;
      if (!handled) continue;
      char buf[64];
      const auto r =
          std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, d - 1);
      std::string want(buf, r.ptr);
      std::string got(1, digits[0]);
      if (d > 1) got += "." + std::string(digits + 1, static_cast<std::size_t>(d - 1));
      char e[16];
      std::snprintf(e, sizeof e, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
      got += e;
      ASSERT_EQ(got, want) << std::hexfloat << v << " d=" << d;
    }
  };
  const auto from_bits = [](std::uint32_t bits) { return std::bit_cast<float>(bits); };
  for (std::uint32_t e = 112; e <= 153; ++e) {
    for (std::uint32_t m : {0U, 1U, 2U, 0x400000U, 0x7ffffeU, 0x7fffffU}) {
      check(from_bits(e << 23 | m));
      check(-from_bits(e << 23 | m));
    }
  }
  for (float p = 1.0e-4f; p < 2.0e7f; p *= 10.0f) {
    const auto bits = std::bit_cast<std::uint32_t>(p);
    for (std::uint32_t k = bits - 2000; k <= bits + 2000; ++k) check(from_bits(k));
  }
  // m/1024 for odd m: 10 significant digits ending in 5, a tie at every d
  // that cuts the last digit.
  for (int m = 1; m < 4096; m += 2) check(static_cast<float>(m) / 1024.0f);
  std::mt19937 random_bits(1217);
  for (int k = 0; k < 100000; ++k) {
    const auto bits = static_cast<std::uint32_t>(random_bits());
    check(from_bits((bits & 0x807fffffU) | (110U + bits % 46U) << 23));
  }
  char digits[9];
  int exponent = 0;
  EXPECT_FALSE(hf::edit::float_scientific(0.1, 5, digits, exponent)) << "not a float";
  EXPECT_FALSE(hf::edit::float_scientific(0.5, 10, digits, exponent)) << "10 digits";
}

// Infinities and NaN are spelled as gfortran spells them, shortened to fit.
TEST(EditFE, NonFiniteValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const DoubleCase cases[] = {
      {inf, 10, 2, "  Infinity"}, {-inf, 10, 2, " -Infinity"}, {inf, 4, 2, " Inf"},
      {-inf, 3, 2, "***"},        {nan, 10, 2, "       NaN"},  {nan, 2, 1, "**"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hf::edit_F(c.v, c.w, c.d), c.want) << c.v << " F" << c.w;
    EXPECT_EQ(hf::edit_E(c.v, c.w, c.d), c.want) << c.v << " E" << c.w;
  }
}

}  // namespace
