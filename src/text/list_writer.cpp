// Free-format output: each item becomes a piece of text, and pieces are laid
// on lines that stay short of column 80.
#include "text/list_writer.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <variant>

#include "text/edit.hpp"

namespace hf {

namespace {

// Room for the longest piece of a number: a blank, a sign, 17 digits, a point
// and an exponent.
constexpr std::size_t kPieceSize = 48;

// A blank, a minus sign or a blank, then the value with the given number of
// significant digits: fixed notation for decimal exponents −4 .. digits−1,
// otherwise mantissa and exponent; trailing zeros dropped, a point kept.
// Writes into out (kPieceSize characters) and returns the length.
std::size_t list_number(char* out, double v, int digits) {
  const auto copy = [out](std::string_view s) {
    std::memcpy(out, s.data(), s.size());
    return s.size();
  };
  if (std::isnan(v)) return copy("  NaN");
  if (std::isinf(v)) return copy(v > 0.0 ? "  Infinity" : " -Infinity");
  // Negative zero is written as zero.
  const bool minus = v < 0.0;
  char buf[40];
  const auto r =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::general, digits);
  assert(r.ec == std::errc{});
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = text.find('e');
  const std::string_view mantissa = text.substr(0, e);
  std::size_t n = copy(minus ? " -" : "  ");
  std::memcpy(out + n, mantissa.data(), mantissa.size());
  n += mantissa.size();
  if (mantissa.find('.') == std::string_view::npos) out[n++] = '.';
  if (e != std::string_view::npos) {
    out[n++] = 'E';
    const std::string_view exponent = text.substr(e + 1);
    std::memcpy(out + n, exponent.data(), exponent.size());
    n += exponent.size();
  }
  return n;
}

// list_number(out, v, 9) for a float of magnitude 2^-11 .. 2^24 (the
// velocities and normalised counts of the tables): its 9 digits by the integer
// arithmetic of the E fields, the digits of the exact value rounded half to
// even as the general conversion gives them. The value is at least 10^-4, so
// the text is in fixed notation. Returns 0 for a float outside that range.
std::size_t list_float(char* out, float v) {
  char digits[9];
  int e10 = 0;
  if (!edit::float_scientific(static_cast<double>(v), 9, digits, e10)) return 0;
  const int p = 8 - e10;  // decimals
  // p decimals: 9 − p digits before the point (none: a 0 and p − 9 zeros
  // after it), then the decimals without their trailing zeros.
  int last = 8;
  while (last >= 0 && digits[last] == '0') --last;
  std::size_t n_out = 0;
  out[n_out++] = ' ';
  out[n_out++] = std::signbit(v) ? '-' : ' ';
  const int whole = 9 - p;
  if (whole <= 0) {
    out[n_out++] = '0';
    out[n_out++] = '.';
    for (int k = whole; k < 0; ++k) out[n_out++] = '0';
    for (int k = 0; k <= last; ++k) out[n_out++] = digits[k];
  } else {
    for (int k = 0; k < whole; ++k) out[n_out++] = digits[k];
    out[n_out++] = '.';
    for (int k = whole; k <= last; ++k) out[n_out++] = digits[k];
  }
  return n_out;
}

// A float item: 9 significant digits.
std::size_t list_single(char* out, float v) {
  const std::size_t n = list_float(out, v);
  return n != 0 ? n : list_number(out, static_cast<double>(v), 9);
}

}  // namespace

std::string list_real(float v) {
  char buf[kPieceSize];
  return std::string(buf, list_single(buf, v));
}

std::string list_number_text(double v, int digits) {
  char buf[kPieceSize];
  return std::string(buf, list_number(buf, v, digits));
}

void append_list(std::string& out, std::span<const Item> items) {
  std::size_t line_start = out.size();
  char buf[kPieceSize];
  for (const Item& item : items) {
    std::string_view piece;
    bool text = false;
    if (const int* i = std::get_if<int>(&item)) {
      buf[0] = ' ';
      const auto r = std::to_chars(buf + 1, buf + sizeof buf, *i);
      piece = std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
    } else if (const float* f = std::get_if<float>(&item)) {
      piece = std::string_view(buf, list_single(buf, *f));
    } else if (const double* d = std::get_if<double>(&item)) {
      piece = std::string_view(buf, list_number(buf, *d, 17));
    } else {
      piece = std::get<std::string_view>(item);
      text = true;
    }
    // An item that would reach column 80 starts a new line, unless the line is
    // still empty (a long text item then stays whole on its line).
    const std::size_t length = out.size() - line_start;
    if (length != 0 && length + piece.size() >= 80) {
      out.push_back('\n');
      line_start = out.size();
    }
    if (text && out.size() == line_start) out.push_back(' ');
    out.append(piece);
  }
  out.push_back('\n');
}

}  // namespace hf
