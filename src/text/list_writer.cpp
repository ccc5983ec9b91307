// Free-format output: each item becomes a piece of text, and pieces are laid
// on lines that stay short of column 80.
#include "text/list_writer.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <variant>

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

}  // namespace

std::string list_real(float v) {
  char buf[kPieceSize];
  return std::string(buf, list_number(buf, static_cast<double>(v), 9));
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
      piece = std::string_view(buf, list_number(buf, static_cast<double>(*f), 9));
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
