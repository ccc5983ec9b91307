// The edit descriptors I, F, E and A: each turns one item into exactly w
// characters (asterisks when the value does not fit).
#include "text/edit.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "text/format.hpp"

namespace hf {
namespace edit {

namespace {

void append_stars(std::string& out, int w) { out.append(static_cast<std::size_t>(w), '*'); }

// Right-justifies an optional minus sign followed by text in w columns.
void append_field(std::string& out, int w, bool minus, std::string_view text) {
  const int len = static_cast<int>(text.size()) + (minus ? 1 : 0);
  assert(len <= w);
  out.append(static_cast<std::size_t>(w - len), ' ');
  if (minus) out.push_back('-');
  out.append(text);
}

// Infinities and NaN as the Fortran run-time library writes them under F and E:
// the long spelling when it fits, then the short one, then asterisks.
void append_special(std::string& out, double v, int w) {
  if (std::isnan(v)) {
    if (w >= 3) return append_field(out, w, false, "NaN");
  } else if (v > 0.0) {
    if (w >= 8) return append_field(out, w, false, "Infinity");
    if (w >= 3) return append_field(out, w, false, "Inf");
  } else {
    if (w >= 9) return append_field(out, w, true, "Infinity");
    if (w >= 4) return append_field(out, w, true, "Inf");
  }
  append_stars(out, w);
}

bool has_nonzero_digit(std::string_view s) {
  for (char c : s)
    if (c >= '1' && c <= '9') return true;
  return false;
}

}  // namespace

void append_I(std::string& out, long long v, int w) {
  assert(w > 0);
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  const auto len = static_cast<int>(r.ptr - buf);
  if (len > w) return append_stars(out, w);
  // The field in blanks, then the digits over its right end.
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(w), ' ');
  std::memcpy(out.data() + at + static_cast<std::size_t>(w - len), buf,
              static_cast<std::size_t>(len));
}

void append_F(std::string& out, double v, int w, int d) {
  assert(w > 0 && d >= 0);
  if (!std::isfinite(v)) return append_special(out, v, w);
  // The magnitude correctly rounded to d decimals (ties to even on the exact
  // binary value); a value too long for the buffer cannot fit any field.
  char buf[512];
  const auto r =
      std::to_chars(buf, buf + sizeof buf - 1, std::fabs(v), std::chars_format::fixed, d);
  if (r.ec != std::errc{}) return append_stars(out, w);
  char* end = r.ptr;
  if (d == 0) *end++ = '.';
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  // Negative zero and negative values that round to zero carry no sign.
  const bool minus = std::signbit(v) && has_nonzero_digit(text);
  const int len = static_cast<int>(text.size()) + (minus ? 1 : 0);
  if (len <= w) return append_field(out, w, minus, text);
  // One column short: the optional zero before the decimal point goes.
  if (len == w + 1 && text[0] == '0') return append_field(out, w, minus, text.substr(1));
  append_stars(out, w);
}

bool float_scientific(double v, int d, char* digits, int& exponent) {
  constexpr std::uint64_t kTen[] = {1,           10,           100,          1000,      10000,
                                    100000,      1000000,      10000000,     100000000, 1000000000,
                                    10000000000, 100000000000, 1000000000000};
  if (d < 1 || d > 9 || !(std::fabs(v) >= 0x1p-11 && std::fabs(v) < 0x1p24)) return false;
  const auto f = static_cast<float>(v);
  if (!(static_cast<double>(f) == v)) return false;
  std::uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  const int s = 150 - static_cast<int>(bits >> 23 & 0xffU);
  // |v| = m / 2^s with 2^23 ≤ m < 2^24 and 0 ≤ s ≤ 34; the digits are
  // m·10^p / 2^s rounded, with the power p that puts that quotient between
  // 10^(d−1) and 10^d: p is d − 1 − floor(log10 |v|), and floor(log10 |v|) is
  // that of 2^(23 − s) or one more. A negative p divides by 10^−p instead.
  // Below 2^64 throughout: p ≤ 12, and 10^d·2^s ≤ 10^9·2^34.
  const std::uint64_t m = (bits & 0x7fffffU) | 0x800000U;
  const int low_log = ((23 - s) * 1233) >> 12;  // floor((23 − s)·log10 2)
  std::uint64_t q = 0;
  std::uint64_t rest = 0;
  std::uint64_t den = 0;
  int p = d - 1 - low_log;
  for (;;) {
    den = std::uint64_t{1} << s;
    if (p >= 0) {
      // A power of two: shift and mask.
      const std::uint64_t num = m * kTen[static_cast<std::size_t>(p)];
      q = num >> s;
      rest = num & (den - 1);
    } else {
      den *= kTen[static_cast<std::size_t>(-p)];
      q = m / den;
      rest = m % den;
    }
    if (q < kTen[static_cast<std::size_t>(d)]) break;
    --p;
  }
  if (2 * rest > den || (2 * rest == den && (q & 1U) != 0)) ++q;
  if (q == kTen[static_cast<std::size_t>(d)]) {
    q = kTen[static_cast<std::size_t>(d - 1)];
    --p;
  }
  // The digits from the right, two at a time (q < 10^9).
  auto u = static_cast<std::uint32_t>(q);
  int k = d - 1;
  for (; k >= 1; k -= 2) {
    const std::uint32_t pair = u % 100;
    u /= 100;
    digits[k - 1] = static_cast<char>('0' + pair / 10);
    digits[k] = static_cast<char>('0' + pair % 10);
  }
  if (k == 0) digits[0] = static_cast<char>('0' + u);
  exponent = d - 1 - p;
  return true;
}

void append_E(std::string& out, double v, int w, int d) {
  assert(w > 0 && d >= 1 && d <= 100);
  if (!std::isfinite(v)) return append_special(out, v, w);
  // d significant digits D.DDD and the power of ten e10 of the first; the form
  // 0.DDDD moves the exponent by one.
  std::string body;
  body.reserve(static_cast<std::size_t>(d) + 6);
  body.push_back('.');
  int e10 = 0;
  char digits[9];
  if (float_scientific(std::fabs(v), d, digits, e10)) {
    body.append(digits, static_cast<std::size_t>(d));
  } else {
    char buf[160];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, d - 1);
    assert(r.ec == std::errc{});
    body.push_back(buf[0]);
    if (d > 1) body.append(buf + 2, static_cast<std::size_t>(d - 1));
    // The exponent text runs from after the 'e' to r.ptr: sign, then digits.
    const char* e = buf + (d > 1 ? d + 1 : 1);
    assert(*e == 'e' && r.ptr > e + 2);
    for (const char* p = e + 2; p < r.ptr; ++p) e10 = 10 * e10 + (*p - '0');
    if (e[1] == '-') e10 = -e10;
  }
  const bool zero = !has_nonzero_digit(body);
  const int exponent = zero ? 0 : e10 + 1;
  const int mag = std::abs(exponent);
  // Two exponent digits after "E"; a third digit takes the place of the "E".
  if (mag <= 99) {
    body.push_back('E');
    body.push_back(exponent < 0 ? '-' : '+');
    body.push_back(static_cast<char>('0' + mag / 10));
    body.push_back(static_cast<char>('0' + mag % 10));
  } else {
    body.push_back(exponent < 0 ? '-' : '+');
    body.push_back(static_cast<char>('0' + mag / 100));
    body.push_back(static_cast<char>('0' + mag / 10 % 10));
    body.push_back(static_cast<char>('0' + mag % 10));
  }
  const bool minus = std::signbit(v) && !zero;
  const int len = static_cast<int>(body.size()) + (minus ? 1 : 0);
  if (len + 1 <= w) {
    out.append(static_cast<std::size_t>(w - len - 1), ' ');
    if (minus) out.push_back('-');
    out.push_back('0');
    out.append(body);
  } else if (len == w) {
    append_field(out, w, minus, body);
  } else {
    append_stars(out, w);
  }
}

void append_A(std::string& out, std::string_view text, int w) {
  if (w < 0) {
    out.append(text);
  } else if (static_cast<int>(text.size()) >= w) {
    out.append(text.substr(0, static_cast<std::size_t>(w)));
  } else {
    out.append(static_cast<std::size_t>(w) - text.size(), ' ');
    out.append(text);
  }
}

}  // namespace edit

std::string edit_I(long long v, int w) {
  std::string s;
  edit::append_I(s, v, w);
  return s;
}

std::string edit_F(double v, int w, int d) {
  std::string s;
  edit::append_F(s, v, w, d);
  return s;
}

std::string edit_E(double v, int w, int d) {
  std::string s;
  edit::append_E(s, v, w, d);
  return s;
}

}  // namespace hf
