// Free-format output: each item becomes a piece of text, and pieces are laid
// on lines that stay short of column 80.
#include "text/list_writer.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <variant>

namespace hf {

namespace {

// A blank, a minus sign or a blank, then the value with the given number of
// significant digits: fixed notation for decimal exponents −4 .. digits−1,
// otherwise mantissa and exponent; trailing zeros dropped, a point kept.
std::string list_number(double v, int digits) {
  if (std::isnan(v)) return "  NaN";
  if (std::isinf(v)) return v > 0.0 ? "  Infinity" : " -Infinity";
  // Negative zero is written as zero.
  const bool minus = v < 0.0;
  char buf[64];
  const auto r =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::general, digits);
  assert(r.ec == std::errc{});
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = text.find('e');
  const std::string_view mantissa = text.substr(0, e);
  std::string s = minus ? " -" : "  ";
  s.append(mantissa);
  if (mantissa.find('.') == std::string_view::npos) s.push_back('.');
  if (e != std::string_view::npos) {
    s.push_back('E');
    s.append(text.substr(e + 1));
  }
  return s;
}

}  // namespace

std::string list_real(float v) { return list_number(static_cast<double>(v), 9); }

std::vector<std::string> list_lines(std::span<const Item> items) {
  std::vector<std::string> lines(1);
  for (const Item& item : items) {
    std::string piece;
    bool text = false;
    if (const int* i = std::get_if<int>(&item)) {
      piece = " " + std::to_string(*i);
    } else if (const float* f = std::get_if<float>(&item)) {
      piece = list_real(*f);
    } else if (const double* d = std::get_if<double>(&item)) {
      piece = list_number(*d, 17);
    } else {
      piece = std::get<std::string_view>(item);
      text = true;
    }
    std::string& line = lines.back();
    // An item that would reach column 80 starts a new line, unless the line is
    // still empty (a long text item then stays whole on its line).
    if (!line.empty() && line.size() + piece.size() >= 80) lines.emplace_back();
    if (text && lines.back().empty()) lines.back().push_back(' ');
    lines.back().append(piece);
  }
  return lines;
}

}  // namespace hf
