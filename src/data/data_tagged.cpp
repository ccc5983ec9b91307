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

int line_of(std::size_t i) { return static_cast<int>(i) + 1; }

// A whole number from 0 to kMaxLength, as a section header writes it.
std::optional<long long> header_number(std::string_view field) {
  const auto n = parse_number(field, false);
  if (!n || !n->integral || n->big || n->negative || n->whole > kMaxLength) return std::nullopt;
  return n->whole;
}

// One count on each line from `from` on, n of them (as many as there are for
// n < 0), blank lines passed over; a line for which `ends` is true ends them.
// Returns the line after the last count; throws when a line holds something
// else, or the counts end early.
std::size_t counts_one_a_line(const std::vector<std::string_view>& lines, std::size_t from,
                              long long n, bool (*ends)(std::string_view), const std::string& what,
                              DataFileContent& out) {
  std::size_t i = from;
  for (; i < lines.size() && (n < 0 || static_cast<long long>(out.counts.size()) < n); ++i) {
    const std::string_view t = trim(lines[i]);
    if (t.empty()) continue;
    if (ends(t)) break;
    const auto fields = split_fields(t, false);
    if (fields.size() != 1) throw DataFileError(line_of(i), "one count a line", std::string(t));
    out.counts.push_back(count_field(fields[0], false, line_of(i)));
    out.last_line = line_of(i);
  }
  if (n >= 0 && static_cast<long long>(out.counts.size()) < n) {
    throw DataFileError(i < lines.size() ? line_of(i) : 0, std::to_string(n) + " counts " + what,
                        std::to_string(out.counts.size()) + " counts");
  }
  return i;
}

bool starts_section(std::string_view t) { return t[0] == '['; }
bool starts_mca_tag(std::string_view t) { return t.substr(0, 2) == "<<"; }

}  // namespace

DataFileContent read_spe(const std::vector<std::string_view>& lines,
                         const DataFileOptions& options) {
  const auto skip = static_cast<std::size_t>(std::max(options.skip, 0));
  DataFileContent out;
  out.format = DataFormat::Spe;
  const std::size_t tag = find_tag(lines, skip, "$DATA:");
  if (tag == lines.size()) throw DataFileError(0, "a $DATA: section");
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
  for (++i; i < lines.size(); ++i) {
    const std::string_view t = trim(lines[i]);
    if (!t.empty() && t[0] == '$') break;
    for (std::string_view f : split_fields(t, false)) {
      if (static_cast<long long>(out.counts.size()) == n)
        throw DataFileError(line_of(i), "no more than the " + std::to_string(n) + " counts " + what,
                            std::string(f));
      out.counts.push_back(count_field(f, false, line_of(i)));
      out.last_line = line_of(i);
    }
  }
  if (static_cast<long long>(out.counts.size()) < n) {
    throw DataFileError(i < lines.size() ? line_of(i) : 0, std::to_string(n) + " counts " + what,
                        std::to_string(out.counts.size()) + " counts");
  }
  return out;
}

DataFileContent read_mca(const std::vector<std::string_view>& lines,
                         const DataFileOptions& options) {
  const auto skip = static_cast<std::size_t>(std::max(options.skip, 0));
  DataFileContent out;
  out.format = DataFormat::Mca;
  const std::size_t tag = find_tag(lines, skip, "<<DATA>>");
  if (tag == lines.size()) throw DataFileError(0, "a <<DATA>> line");
  out.last_line = line_of(tag);
  const std::size_t end = counts_one_a_line(lines, tag + 1, -1, starts_mca_tag, "", out);
  if (end == lines.size()) throw DataFileError(0, "<<END>> after the counts");
  if (upper(trim(lines[end])) != "<<END>>")
    throw DataFileError(line_of(end), "<<END>> after the counts", std::string(trim(lines[end])));
  return out;
}

DataFileContent read_mpa(const std::vector<std::string_view>& lines,
                         const DataFileOptions& options) {
  const auto skip = static_cast<std::size_t>(std::max(options.skip, 0));
  DataFileContent out;
  out.format = DataFormat::Mpa;
  // The data sections: "[DATAn,len]", blanks allowed before the bracket.
  std::string present;
  std::size_t i = find_tag(lines, skip, "[DATA");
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
    const std::size_t end = counts_one_a_line(lines, i + 1, *len, starts_section, what, out);
    // The section holds its counts and no more.
    for (std::size_t j = end; j < lines.size(); ++j) {
      const std::string_view u = trim(lines[j]);
      if (u.empty()) continue;
      if (u[0] == '[') break;
      throw DataFileError(line_of(j),
                          "no more than the " + std::to_string(*len) + " counts " + what,
                          std::string(u));
    }
    return out;
  }
  const std::string wanted =
      options.section >= 0 ? "a data section [DATA" + std::to_string(options.section) + ",len]"
                           : "a data section [DATAn,len]";
  throw DataFileError(0, wanted, present.empty() ? "" : "the sections " + present);
}

}  // namespace hf::datafile
