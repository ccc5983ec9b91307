// Free-format output: the text of one real, and the laying of items on lines.
#include "text/list_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using hf::make_items;

// gfortran keeps trailing zeros, uses exponent form below 0.1 and pads its
// fields; our program's free-format rule drops the zeros, uses fixed notation
// for decimal exponents −4 .. 8, and keeps only the two leading columns. So the
// text is checked against our rule, and its digits against gfortran's output
// for the same REAL(4) value (third column).
struct RealCase {
  float v;
  const char* want;
  const char* gfortran;
};

const RealCase kReals[] = {
    {-10.0f, " -10.", "  -10.0000000"},
    {1.0f, "  1.", "   1.00000000"},
    {0.5f, "  0.5", "  0.500000000"},
    {0.0f, "  0.", "   0.00000000"},
    {10.0f, "  10.", "   10.0000000"},
    {100.0f, "  100.", "   100.000000"},
    {0.1f, "  0.100000001", "  0.100000001"},
    {0.2f, "  0.200000003", "  0.200000003"},
    {2.0f / 3.0f, "  0.666666687", "  0.666666687"},
    {3.14159265f, "  3.14159274", "   3.14159274"},
    {1234.5f, "  1234.5", "   1234.50000"},
    {-0.00123f, " -0.00123000005", "  -1.23000005E-03"},
    {1.0e-4f, "  9.99999975E-05", "   9.99999975E-05"},
    {1.2e-4f, "  0.000119999997", "   1.19999997E-04"},
    {-9.9999e-5f, " -9.99990007E-05", "  -9.99990007E-05"},
    {1.0e-3f, "  0.00100000005", "   1.00000005E-03"},
    {1.0e-5f, "  9.99999975E-06", "   9.99999975E-06"},
    {-2.5e-7f, " -2.49999999E-07", "  -2.49999999E-07"},
    {123456789.0f, "  123456792.", "   123456792."},
    {999999936.0f, "  999999936.", "   999999936."},
    {1.0e9f, "  1.E+09", "   1.00000000E+09"},
    {1.5e20f, "  1.50000003E+20", "   1.50000003E+20"},
    {16777216.0f, "  16777216.", "   16777216.0"},
    {100000000.0f, "  100000000.", "   100000000."},
    {0.099999994f, "  0.099999994", "   9.99999940E-02"},
    {3.4028235e38f, "  3.40282347E+38", "   3.40282347E+38"},
    {1.17549435e-38f, "  1.17549435E-38", "   1.17549435E-38"},
    {-1.0e10f, " -1.E+10", "  -1.00000000E+10"},
    {1.4e-45f, "  1.40129846E-45", "   1.40129846E-45"},
};

TEST(ListReal, NineSignificantDigitsWithoutTrailingZeros) {
  for (const auto& c : kReals) {
    const std::string got = hf::list_real(c.v);
    EXPECT_EQ(got, c.want) << c.v;
    EXPECT_EQ(std::strtod(got.c_str(), nullptr), std::strtod(c.gfortran, nullptr))
        << "digits differ from gfortran's " << c.gfortran;
  }
}

TEST(ListReal, SpecialValues) {
  EXPECT_EQ(hf::list_real(-0.0f), "  0.");
  EXPECT_EQ(hf::list_real(1.0f / 0.0f), "  Infinity");
  EXPECT_EQ(hf::list_real(-1.0f / 0.0f), " -Infinity");
}

// list_real takes a shorter path for the floats of the tables; its text must
// be that of the general rule, bit for bit: at the ends of every binade it
// covers and beyond, around each power of ten (where rounding carries into a
// new digit), on exact halves between two 9-digit values, and on random floats.
TEST(ListReal, SameTextAsTheGeneralRule) {
  const auto check = [](std::uint32_t bits) {
    float v = 0.0f;
    std::memcpy(&v, &bits, sizeof v);
    ASSERT_EQ(hf::list_real(v), hf::list_number_text(static_cast<double>(v), 9)) << bits;
    ASSERT_EQ(hf::list_real(-v), hf::list_number_text(static_cast<double>(-v), 9)) << bits;
  };
  for (std::uint32_t e = 110; e <= 156; ++e)
    for (std::uint32_t m : {0U, 1U, 2U, 0x400000U, 0x7ffffeU, 0x7fffffU}) check(e << 23 | m);
  for (float p = 1.0e-5f; p < 1.0e9f; p *= 10.0f) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &p, sizeof bits);
    for (std::uint32_t k = bits - 3000; k <= bits + 3000; ++k) check(k);
  }
  // m/1024 for odd m in 103..1023 has 10 significant digits ending in 5.
  for (int m = 103; m < 1024; m += 2)
    check(std::bit_cast<std::uint32_t>(static_cast<float>(m) / 1024.0f));
  std::mt19937 random_bits(20261217);
  for (int k = 0; k < 200000; ++k) {
    const auto bits = static_cast<std::uint32_t>(random_bits());
    check((bits & 0x807fffffU) | (106U + bits % 52U) << 23);
  }
}

std::string joined(const std::vector<hf::Item>& items) {
  std::string s;
  hf::append_list(s, items);
  std::replace(s.begin(), s.end(), '\n', '|');
  return s;
}

TEST(ListLines, ItemsOnALine) {
  struct Case {
    std::vector<hf::Item> items;
    const char* want;  // lines, each followed by '|'
  };
  const Case cases[] = {
      {make_items(-10.f, 1.f, 0.5f), " -10.  1.  0.5|"},
      {make_items("NCAN=", 256, "NCC=", 8), " NCAN= 256NCC= 8|"},
      {make_items(-3, 0), " -3 0|"},
      {make_items("VITESSE =", 0.05f, " NS =", 2), " VITESSE =  0.0500000007 NS = 2|"},
      {make_items(" "), "  |"},  // the blank line of two blanks
      {make_items(), "|"},
      // Doubles: 17 significant digits (gfortran: the same digits, its own layout).
      {make_items(1.0 / 3.0, 0.1, -2.5), "  0.33333333333333331  0.10000000000000001 -2.5|"},
      {make_items(1e-5, 1e17, 1e16, 1e300),
       "  1.0000000000000001E-05  1.E+17  10000000000000000.  1.0000000000000001E+300|"},
  };
  for (const auto& c : cases) EXPECT_EQ(joined(c.items), c.want);
}

TEST(ListLines, ItemReachingColumn80StartsANewLine) {
  // Five reals of 13 columns fill 65 columns: a text of 14 characters ends in
  // column 79 and stays; one of 15 would reach column 80 and moves to a new
  // line, where as the first item it gets its leading blank.
  const float r = 0.100000001f;
  const std::string five = "  0.100000001  0.100000001  0.100000001  0.100000001  0.100000001";
  const std::string t14(14, 'a'), t15(15, 'b');
  EXPECT_EQ(joined(make_items(r, r, r, r, r, t14)), five + t14 + "|");
  EXPECT_EQ(joined(make_items(r, r, r, r, r, t15)), five + "| " + t15 + "|");
  EXPECT_EQ(joined(make_items(r, r, r, r, r, r, 7)), five + "  0.100000001| 7|");
  // A long text on an empty line is written whole.
  const std::string head(84, 'x');
  EXPECT_EQ(joined(make_items(head)), " " + head + "|");
  EXPECT_EQ(joined(make_items(1, head)), " 1| " + head + "|");
}

}  // namespace
