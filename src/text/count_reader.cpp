// Formatted reads of the control file: titles "(16A4)" and count lines in the
// three count-line layouts. A short line reads as if padded with blanks.
#include <cassert>
#include <limits>
#include <string>

#include "text/errors.hpp"
#include "text/reader.hpp"

namespace hf {

namespace {

constexpr std::size_t kTitleWidth = 64;
constexpr int kLabelWidth = 4;

struct Layout {
  int fields;  // count fields per line
  int width;   // columns of one count field
  int stride;  // columns from one field to the next (field plus skipped columns)
};

Layout layout_of(int IFORM) {
  if (IFORM == 2) return {8, 8, 9};   // (I4,8(I8,1X))
  if (IFORM == 3) return {10, 7, 7};  // (I4,10I7)
  return {8, 8, 8};                   // (I4,8I8)
}

// An integer field: blanks anywhere are ignored, nothing else but an optional
// leading sign and digits is allowed; an all-blank field is 0.
bool parse_field(std::string_view field, int& value) {
  long long v = 0;
  bool sign = false;
  bool negative = false;
  bool digits = false;
  for (const char ch : field) {
    if (ch == ' ') continue;
    if (ch >= '0' && ch <= '9') {
      v = v * 10 + (ch - '0');
      // A field holds at most 8 columns, so this only guards against misuse.
      if (v > std::numeric_limits<int>::max()) return false;
      digits = true;
    } else if ((ch == '+' || ch == '-') && !sign && !digits) {
      sign = true;
      negative = ch == '-';
    } else {
      return false;
    }
  }
  if (sign && !digits) return false;
  value = static_cast<int>(negative ? -v : v);
  return true;
}

// The field k of a count line (empty past the end of the line) and the column
// it starts at (from 0).
std::string_view field_of(std::string_view line, const Layout& lay, int k, std::size_t& start) {
  start = static_cast<std::size_t>(kLabelWidth + k * lay.stride);
  return start < line.size() ? line.substr(start, static_cast<std::size_t>(lay.width))
                             : std::string_view();
}

std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

std::string title_of(std::string_view line) {
  std::string title(line.substr(0, kTitleWidth));
  title.resize(kTitleWidth, ' ');
  return title;
}

std::optional<std::string> read_title(LineSource& src, std::string* whole) {
  const auto line = src.next();
  if (!line) return std::nullopt;
  if (whole != nullptr) *whole = std::string(*line);
  return title_of(*line);
}

void read_count_line(LineSource& src, int IFORM, int NCC, int* counts, std::string_view record) {
  const Layout lay = layout_of(IFORM);
  assert(NCC >= 1 && NCC <= lay.fields);
  const auto line = src.next();
  if (!line) throw InputError(src.name(), 0, std::string(record), "a count line");
  for (int k = 0; k < NCC; ++k) {
    std::size_t start = 0;
    const std::string_view field = field_of(*line, lay, k, start);
    if (!parse_field(field, counts[k])) {
      throw InputError(src.name(), src.line_number(),
                       std::string(record) + ", column " + std::to_string(start + 1),
                       "an integer count of " + std::to_string(lay.width) + " columns",
                       trim(field));
    }
  }
}

bool is_count_line(std::string_view line, int IFORM, int NCC) {
  const Layout lay = layout_of(IFORM);
  assert(NCC >= 1 && NCC <= lay.fields);
  for (int k = 0; k < NCC; ++k) {
    std::size_t start = 0;
    int value = 0;
    if (!parse_field(field_of(line, lay, k, start), value)) return false;
  }
  return true;
}

int count_fields(int IFORM) { return layout_of(IFORM).fields; }

}  // namespace hf
