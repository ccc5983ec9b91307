// Data files whose counts follow a tag: "$DATA:" (spe), "<<DATA>>" (mca) and
// "[DATAn,len]" (mpa). Every other section of these files is passed over.
#include <algorithm>
#include <cctype>

#include "data/data_text.hpp"

namespace hf::datafile {

namespace {

constexpr long long kMaxLength = 100000000;  // counts a section may announce

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The first line from `from` on whose text starts with `tag` (in any case).
std::size_t find_tag(const std::vector<std::string_view>& lines, std::size_t from,
                     std::string_view tag) {
  for (std::size_t i = from; i < lines.size(); ++i)
    if (upper(trim(lines[i]).substr(0, tag.size())) == tag) return i;
  return lines.size();
}

// The first line from options.skip on whose text starts with `tag`; throws,
// with what a file of the format must hold, when there is none.
std::size_t tag_line(const std::vector<std::string_view>& lines, const DataFileOptions& options,
                     std::string_view tag, const std::string& expected) {
  const std::size_t i = find_tag(lines, static_cast<std::size_t>(std::max(options.skip, 0)), tag);
  if (i == lines.size()) throw DataFileError(0, expected);
  return i;
}

int line_of(std::size_t i) { return static_cast<int>(i) + 1; }

// A whole number from 0 to kMaxLength, as a section header writes it.
std::optional<long long> header_number(std::string_view field) {
  const auto n = parse_number(field, false);
  if (!n || !n->integral || n->big || n->negative || n->whole > kMaxLength) return std::nullopt;
  return n->whole;
}

enum class PerLine { one, any };

// The counts of a section, from line `from` on up to the line for which `ends`
// is true or the end of the file, blank lines passed over: one count a line or
// any number a line, n of them (any number for n < 0). Returns the line that
// ended the section (lines.size() at the end of the file); throws when a line
// holds something else, or the section holds more or fewer than n counts.
std::size_t section_counts(const std::vector<std::string_view>& lines, std::size_t from,
                           long long n, PerLine per_line, bool (*ends)(std::string_view),
                           const std::string& what, DataFileContent& out) {
  const auto full = [&] { return n >= 0 && static_cast<long long>(out.counts.size()) == n; };
  const auto too_many = [&](std::size_t i, std::string_view found) {
    return DataFileError(line_of(i), "no more than the " + std::to_string(n) + " counts " + what,
                         std::string(found));
  };
  std::size_t i = from;
  for (; i < lines.size(); ++i) {
    const std::string_view t = trim(lines[i]);
    if (t.empty()) continue;
    if (ends(t)) break;
    const auto fields = split_fields(t, false);
    if (out.rows++ == 0) {
      out.first_row_line = line_of(i);
      out.first_row = std::string(t);
    }
    out.columns = std::max(out.columns, static_cast<int>(fields.size()));
    if (per_line == PerLine::one) {
      if (full()) throw too_many(i, t);
      if (fields.size() != 1) throw DataFileError(line_of(i), "one count a line", std::string(t));
    }
    for (std::string_view f : fields) {
      if (full()) throw too_many(i, f);
      out.counts.push_back(count_field(f, false, line_of(i)));
      out.last_line = line_of(i);
    }
  }
  if (n >= 0 && static_cast<long long>(out.counts.size()) < n) {
    throw DataFileError(i < lines.size() ? line_of(i) : 0, std::to_string(n) + " counts " + what,
                        std::to_string(out.counts.size()) + " counts");
  }
  return i;
}

bool starts_spe_tag(std::string_view t) { return t[0] == '$'; }
bool starts_mca_tag(std::string_view t) { return t.substr(0, 2) == "<<"; }
bool starts_section(std::string_view t) { return t[0] == '['; }

}  // namespace

DataFileContent read_spe(const std::vector<std::string_view>& lines,
                         const DataFileOptions& options) {
  DataFileContent out;
  out.format = DataFormat::Spe;
  const std::size_t tag = tag_line(lines, options, "$DATA:", "a $DATA: section");
  std::size_t i = tag + 1;
  while (i < lines.size() && trim(lines[i]).empty()) ++i;
  const std::string range_expected =
      "the channel range \"first last\" of $DATA: (two whole numbers, "
      "first not above last)";
  if (i == lines.size()) throw DataFileError(0, range_expected);
  const auto range = split_fields(trim(lines[i]), false);
  const auto first = range.size() == 2 ? header_number(range[0]) : std::nullopt;
  const auto last = range.size() == 2 ? header_number(range[1]) : std::nullopt;
  if (!first || !last || *last < *first)
    throw DataFileError(line_of(i), range_expected, std::string(trim(lines[i])));
  const long long n = *last - *first + 1;
  const std::string what = "for $DATA: " + std::to_string(*first) + " " + std::to_string(*last) +
                           " (line " + std::to_string(line_of(i)) + ")";
  out.layout = "$DATA: " + std::to_string(*first) + " " + std::to_string(*last);
  // Any number of counts a line, up to the next section.
  section_counts(lines, i + 1, n, PerLine::any, starts_spe_tag, what, out);
  return out;
}

DataFileContent read_mca(const std::vector<std::string_view>& lines,
                         const DataFileOptions& options) {
  DataFileContent out;
  out.format = DataFormat::Mca;
  const std::size_t tag = tag_line(lines, options, "<<DATA>>", "a <<DATA>> line");
  out.last_line = line_of(tag);
  const std::size_t end = section_counts(lines, tag + 1, -1, PerLine::one, starts_mca_tag, "", out);
  if (end == lines.size()) throw DataFileError(0, "<<END>> after the counts");
  if (upper(trim(lines[end])) != "<<END>>")
    throw DataFileError(line_of(end), "<<END>> after the counts", std::string(trim(lines[end])));
  return out;
}

DataFileContent read_mpa(const std::vector<std::string_view>& lines,
                         const DataFileOptions& options) {
  DataFileContent out;
  out.format = DataFormat::Mpa;
  // The data sections: "[DATAn,len]", blanks allowed before the bracket.
  const std::string wanted =
      options.section >= 0 ? "a data section [DATA" + std::to_string(options.section) + ",len]"
                           : "a data section [DATAn,len]";
  std::string present;
  std::size_t i = tag_line(lines, options, "[DATA", wanted);
  for (; i < lines.size(); i = find_tag(lines, i + 1, "[DATA")) {
    const std::string_view t = trim(lines[i]);
    const std::size_t comma = t.find(',');
    const std::size_t close = t.find(']');
    const auto n = comma < close ? header_number(trim(t.substr(5, comma - 5))) : std::nullopt;
    const auto len = close != std::string_view::npos && comma < close
                         ? header_number(trim(t.substr(comma + 1, close - comma - 1)))
                         : std::nullopt;
    if (!n || !len)
      throw DataFileError(line_of(i), "a data section header [DATAn,len]", std::string(t));
    present += (present.empty() ? "" : ", ") + std::to_string(*n);
    if (options.section >= 0 && *n != options.section) continue;
    out.section = static_cast<int>(*n);
    out.layout = "section [DATA" + std::to_string(*n) + "," + std::to_string(*len) + "]";
    out.last_line = line_of(i);
    const std::string what = "for " + std::string(t) + " (line " + std::to_string(line_of(i)) + ")";
    // The section holds its counts and no more.
    section_counts(lines, i + 1, *len, PerLine::one, starts_section, what, out);
    return out;
  }
  throw DataFileError(0, wanted, present.empty() ? "" : "the sections " + present);
}

}  // namespace hf::datafile
