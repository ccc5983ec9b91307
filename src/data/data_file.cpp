// Data files: the format names, the numbers and counts the readers share, the
// choice of the format from the content, and the counts taken for a block.
#include "data/data_file.hpp"

#include <algorithm>
#include <cctype>

#include "data/data_text.hpp"

namespace hf {

namespace {

// Index k of this table is the DataFormat with value k (Columns, Spe, Mca, Mpa in declaration
// order); format_name and format_from_name both rely on that order and on its four entries.
constexpr std::string_view kFormatNames[] = {"columns", "spe", "mca", "mpa"};

// Lengths must match before the characters are compared; each char goes through unsigned char so
// tolower never sees a negative value.
bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The format a file's first line of text announces: "$TAG:" sections, an
// analyser's "<<...>>" lines, a "[...]" settings header; plain numbers else.
DataFormat detect(const std::vector<std::string_view>& lines, std::size_t skip) {
  // Only the first line holding text after the skipped ones decides; t is not empty past the check
  // below, so t[0] is valid.
  for (std::size_t i = skip; i < lines.size(); ++i) {
    const std::string_view t = datafile::trim(lines[i]);
    if (t.empty()) continue;
    if (t[0] == '$') return DataFormat::Spe;
    if (t.substr(0, 2) == "<<") return DataFormat::Mca;
    if (t[0] == '[') return DataFormat::Mpa;
    return DataFormat::Columns;
  }
  return DataFormat::Columns;
}

}  // namespace

std::string_view format_name(DataFormat f) { return kFormatNames[static_cast<int>(f)]; }

// Returns the index of the first name that matches, cast back to the enum: "SPE" or "spe" gives 1,
// DataFormat::Spe.
std::optional<DataFormat> format_from_name(std::string_view name) {
  for (int k = 0; k < 4; ++k)
    if (same_letters(name, kFormatNames[k])) return static_cast<DataFormat>(k);
  return std::nullopt;
}

// The message holds only the line and what was expected; the found text is kept for callers
// through found().
DataFileError::DataFileError(int line, std::string expected, std::string found)
    : std::runtime_error("line " + std::to_string(line) + ": expected " + expected),
      line_(line),
      expected_(std::move(expected)),
      found_(std::move(found)) {}

DataFileContent read_data_file(std::string_view bytes, const DataFileOptions& options) {
  const std::vector<std::string_view> lines = datafile::split_lines(bytes);
  // A negative skip counts as 0.
  const auto skip = static_cast<std::size_t>(std::max(options.skip, 0));
  std::size_t text = 0;  // lines holding some text, and those after the skipped ones
  std::size_t text_after = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (datafile::trim(lines[i]).empty()) continue;
    ++text;
    if (i >= skip) ++text_after;
  }
  if (text_after == 0) {
    throw DataFileError(0, "counts",
                        text == 0 ? "an empty file"
                                  : "nothing after the " + std::to_string(skip) + " lines skipped");
  }
  // A format given in the options wins over the one detect finds.
  switch (options.format.value_or(detect(lines, skip))) {
    case DataFormat::Spe:
      return datafile::read_spe(lines, options);
    case DataFormat::Mca:
      return datafile::read_mca(lines, options);
    case DataFormat::Mpa:
      return datafile::read_mpa(lines, options);
    case DataFormat::Columns:
      break;
  }
  return datafile::read_columns(lines, options);
}

int first_position(const DataFileContent& content, const DataFileOptions& options, int n) {
  const auto held = static_cast<long long>(content.counts.size());
  const std::string ncan = "NCAN = " + std::to_string(n) + " counts";
  if (options.last > 0) {
    // In long long so last - n + 1 cannot overflow int: last=1024, n=512 gives from=513.
    const long long from = static_cast<long long>(options.last) - n + 1;
    // first=1 with last=1024 and n=512 gives from=513, not 1, so this throws with "1024 counts
    // between them".
    if (options.first_given && from != options.first) {
      throw DataFileError(-1,
                          "first=" + std::to_string(options.first) +
                              " and last=" + std::to_string(options.last) + " to span " + ncan,
                          std::to_string(static_cast<long long>(options.last) - options.first + 1) +
                              " counts between them");
    }
    // last=300 with n=512 gives from=-211, fewer than n positions up to last.
    if (from < 1) {
      throw DataFileError(-1, ncan + " up to last=" + std::to_string(options.last),
                          std::to_string(options.last) + " positions up to it");
    }
    return static_cast<int>(from);
  }
  // The range is not checked here; take_counts does it, so a file with too few counts fails there,
  // at the line of its last count.
  if (options.first_given || held <= n) return options.first;
  // More counts than the block reads, and the line chose none: most likely a
  // table of several spectra, or a column of counts read with its neighbours.
  // The message shows the file's first row.
  throw DataFileError(
      content.first_row_line,
      ncan + ", not the " + std::to_string(held) + " in " + std::to_string(content.rows) +
          (content.rows == 1 ? " row x " : " rows x ") + std::to_string(content.columns) +
          (content.columns == 1 ? " column" : " columns") +
          " of the file (first= or last= on the FILE line chooses " + std::to_string(n) +
          " of them; column=C reads one column of a table)",
      content.first_row);
}

std::vector<int> take_counts(const DataFileContent& content, int first, int n) {
  const long long last = static_cast<long long>(first) + n - 1;
  const auto held = static_cast<long long>(content.counts.size());
  // first=513, n=512 needs positions 513 to 1024; a file holding 1000 counts throws here.
  if (first < 1 || n < 1 || last > held) {
    throw DataFileError(content.last_line,
                        std::to_string(n) + " counts from position " + std::to_string(first) +
                            " (positions " + std::to_string(first) + " to " + std::to_string(last) +
                            ")",
                        "the counts end at position " + std::to_string(held));
  }
  // Positions count from 1, the vector from 0.
  const auto b = content.counts.begin() + (first - 1);
  return std::vector<int>(b, b + n);
}

namespace datafile {

std::vector<std::string_view> split_lines(std::string_view bytes) {
  // A UTF-8 byte-order mark is dropped so it does not end up in the first line's text.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\n' && c != '\r') continue;
    lines.push_back(bytes.substr(start, i - start));
    // CR LF ends one line, not two; a lone CR or LF ends one line each, so "a\n\nb" gives "a", ""
    // and "b".
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A last line with no line end is kept; a final line end adds no empty line.
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

std::string_view trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::vector<std::string_view> split_fields(std::string_view line, bool decimal_comma) {
  // With decimal commas a comma belongs to a number, so it cannot separate fields.
  const std::string_view seps = decimal_comma ? std::string_view(" \t;") : " \t;,";
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    i = line.find_first_not_of(seps, i);
    if (i == std::string_view::npos) break;
    // find_first_of gives npos for the last field; min clamps it to the line's end.
    const std::size_t e = std::min(line.find_first_of(seps, i), line.size());
    out.push_back(line.substr(i, e - i));
    i = e;
  }
  return out;
}

// The value is told from its digits alone, with no floating point, so whether it is whole stays
// exact for any length.
std::optional<Number> parse_number(std::string_view t, bool decimal_comma) {
  Number n;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) n.negative = t[i++] == '-';
  std::string digits;   // the digits of the mantissa, point left out
  long long point = 0;  // digits before the point
  const auto take_digits = [&](bool before_point) {
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      digits.push_back(t[i++]);
      if (before_point) ++point;
    }
  };
  take_digits(true);
  if (i < t.size() && (t[i] == '.' || (decimal_comma && t[i] == ','))) {
    ++i;
    take_digits(false);
  }
  // A sign or point with no digit, such as "." or "-e3", is not a number.
  if (digits.empty()) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool minus = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) minus = t[i++] == '-';
    const std::size_t from = i;
    long long e = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
      e = std::min(e * 10 + (t[i] - '0'), 1000000LL);
    if (i == from) return std::nullopt;
    point += minus ? -e : e;
  }
  // Anything left over, as in "12abc" or "1,5" without decimal commas, rejects the field.
  if (i != t.size()) return std::nullopt;
  // Leading zeros carry nothing: take them off, moving the point with them.
  const std::size_t nz = digits.find_first_not_of('0');
  // Every digit is zero: whole 0, integral, with the sign as written ("-0.0" stays negative).
  if (nz == std::string::npos) return n;  // zero
  digits.erase(0, nz);
  point -= static_cast<long long>(nz);
  const auto len = static_cast<long long>(digits.size());
  // A nonzero value below 1, such as "0.05" (digits "5", point -1), is a fraction with whole 0.
  if (point <= 0) {
    n.integral = false;
    return n;
  }
  // "2432141.0" has digits "24321410" and point 7; every digit from index 7 on is 0, so it stays
  // integral.
  if (point < len)
    n.integral =
        digits.find_first_not_of('0', static_cast<std::size_t>(point)) == std::string::npos;
  if (point > 15) {
    n.big = true;
    return n;
  }
  // Digits past the end are zeros the exponent added: "12e3" has digits "12", point 5, whole
  // 12000.
  for (long long k = 0; k < point; ++k)
    n.whole = n.whole * 10 + (k < len ? digits[static_cast<std::size_t>(k)] - '0' : 0);
  return n;
}

std::optional<int> count_of(const Number& n) {
  if (!n.integral || n.big || n.whole > kMaxDataCount) return std::nullopt;
  // A negative number counts only when it is zero, so "-0" gives 0.
  if (n.negative && n.whole != 0) return std::nullopt;
  return static_cast<int>(n.whole);
}

std::string count_expected() {
  return "an integer count from 0 to " + std::to_string(kMaxDataCount);
}

int count_field(std::string_view field, bool decimal_comma, int line) {
  const auto n = parse_number(field, decimal_comma);
  const auto c = n ? count_of(*n) : std::nullopt;
  // A field that is no number and one out of range throw the same message.
  if (!c) throw DataFileError(line, count_expected(), std::string(field));
  return *c;
}

}  // namespace datafile

}  // namespace hf
