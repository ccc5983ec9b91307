// Values rounded to the precision of their standard deviations.
#include "text/deviation.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <system_error>

namespace hf {

std::string decimal_text(double value, int decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0.0 ? "inf" : "-inf";
  double magnitude = std::fabs(value);
  int zeros = 0;
  if (decimals < 0) {
    // Rounded to tens, hundreds, ...: the quotient by a power of ten up to
    // 10^22 is exact, and rounds as the value itself would.
    zeros = -decimals;
    magnitude = magnitude / std::pow(10.0, zeros);
    decimals = 0;
  }
  // Room for the largest double with the most decimals a deviation can ask.
  char buf[768];
  const auto r =
      std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, decimals);
  assert(r.ec == std::errc{});
  std::string digits(buf, r.ptr);
  const bool zero = digits.find_first_of("123456789") == std::string::npos;
  if (!zero) digits.append(static_cast<std::size_t>(zeros), '0');
  return std::signbit(value) && !zero ? "-" + digits : digits;
}

ValueText with_deviation(double value, double sd, int decimals) {
  assert(!(sd < 0.0));
  if (!std::isfinite(sd)) return {decimal_text(value, decimals), decimal_text(sd, 0)};
  // A deviation below the resolution of a single-precision value is the
  // rounding left over from a deviation that is 0 (the share of a subspectrum
  // whose area moves with all the others): it allows no place either.
  if (sd <= std::fabs(value) * 0x1p-24) return {decimal_text(value, decimals), "0"};
  // The decimal place of the second significant digit, after rounding: the
  // exponent of sd written with two significant digits (0.0996 gives
  // "1.0e-01", place 2).
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, sd, std::chars_format::scientific, 1);
  assert(r.ec == std::errc{});
  const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string_view exponent = text.substr(text.find('e') + 1);
  if (exponent.front() == '+') exponent.remove_prefix(1);
  int e = 0;
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), e);
  const int place = 1 - e;
  return {decimal_text(value, place), decimal_text(sd, place)};
}

ValueText without_deviation(double value, int decimals, std::string_view mark) {
  return {decimal_text(value, decimals), std::string(mark)};
}

}  // namespace hf
