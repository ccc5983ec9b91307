// Plain text numbers: one count a line, several counts a line, or columns of
// which one holds the counts. Lines starting with '#' are comments; lines that
// are not all numbers are skipped before the first line of numbers and are a
// fault after it. Where a file separates its fields by semicolons or tabs, a
// comma inside a number is a decimal comma.
#include <algorithm>
#include <set>

#include "data/data_text.hpp"

namespace hf::datafile {

namespace {

struct Row {
  int line;  // from 1
  std::vector<std::string_view> fields;
  std::vector<Number> numbers;
};

// A file that writes semicolons or tabs between its fields writes commas in
// its numbers.
bool writes_decimal_commas(const std::vector<std::string_view>& lines, std::size_t skip) {
  for (std::size_t i = skip; i < lines.size(); ++i) {
    const std::string_view t = trim(lines[i]);
    if (!t.empty() && t[0] != '#' && t.find_first_of(";\t") != std::string_view::npos) return true;
  }
  return false;
}

// Column c (from 0) numbers the lines: a whole number, 0 or 1 on the first
// line, each line's one more than the line before's by `step`, or, when step
// is 0, by the number of the line before's other fields (the label of a line
// of several counts).
bool numbers_lines(const std::vector<Row>& rows, std::size_t c, long long step) {
  if (rows.size() < 2) return false;
  long long expected = -1;
  for (const Row& r : rows) {
    if (r.numbers.size() <= c || r.numbers.size() < 2) return false;
    const Number& n = r.numbers[c];
    if (!n.integral || n.big || (n.negative && n.whole != 0)) return false;
    if (expected < 0 ? n.whole > 1 : n.whole != expected) return false;
    expected = n.whole + (step != 0 ? step : static_cast<long long>(r.numbers.size()) - 1);
  }
  return true;
}

// A velocity column runs through zero: it holds a negative value and a value
// with a fraction.
bool is_velocity(const std::vector<Row>& rows, std::size_t c) {
  bool negative = false;
  bool fraction = false;
  for (const Row& r : rows) {
    negative =
        negative || (r.numbers[c].negative && (r.numbers[c].whole != 0 || !r.numbers[c].integral));
    fraction = fraction || !r.numbers[c].integral;
  }
  return negative && fraction;
}

std::string columns_text(const std::set<std::size_t>& cols) {
  std::string s;
  std::size_t k = 0;
  for (std::size_t c : cols) {
    if (k > 0) s += k + 1 == cols.size() ? " and " : ", ";
    s += std::to_string(c + 1);
    ++k;
  }
  return s;
}

}  // namespace

DataFileContent read_columns(const std::vector<std::string_view>& lines,
                             const DataFileOptions& options) {
  const auto skip = static_cast<std::size_t>(std::max(options.skip, 0));
  const bool comma = writes_decimal_commas(lines, skip);
  std::vector<Row> rows;
  for (std::size_t i = skip; i < lines.size(); ++i) {
    const std::string_view t = trim(lines[i]);
    if (t.empty() || t[0] == '#') continue;
    Row row{static_cast<int>(i) + 1, split_fields(t, comma), {}};
    for (std::string_view f : row.fields) {
      const auto n = parse_number(f, comma);
      if (!n) {
        // Titles and settings before the numbers are no part of them.
        if (rows.empty()) break;
        throw DataFileError(row.line, count_expected(), std::string(f));
      }
      row.numbers.push_back(*n);
    }
    if (row.numbers.size() == row.fields.size()) rows.push_back(std::move(row));
  }
  if (rows.empty()) throw DataFileError(0, "lines of counts", "no line of numbers");

  DataFileContent out;
  out.format = DataFormat::Columns;
  const std::size_t k = rows[0].fields.size();
  const bool uniform =
      std::all_of(rows.begin(), rows.end(), [k](const Row& r) { return r.fields.size() == k; });
  const auto every_field = [&](std::size_t from) {
    for (const Row& r : rows)
      for (std::size_t c = from; c < r.fields.size(); ++c)
        out.counts.push_back(count_field(r.fields[c], comma, r.line));
  };
  const auto one_column = [&](std::size_t c) {
    for (const Row& r : rows) {
      if (c >= r.fields.size())
        throw DataFileError(r.line, "a column " + std::to_string(c + 1),
                            std::string(trim(lines[static_cast<std::size_t>(r.line) - 1])));
      out.counts.push_back(count_field(r.fields[c], comma, r.line));
    }
    out.column = static_cast<int>(c) + 1;
  };
  if (options.column > 0) {
    one_column(static_cast<std::size_t>(options.column) - 1);
    out.layout = "column " + std::to_string(options.column);
    if (uniform) out.layout += " of " + std::to_string(k);
  } else if (uniform && k >= 2) {
    // Leave out a channel index (first column) and velocity columns; the one
    // column left holds the counts.
    std::set<std::size_t> left;
    for (std::size_t c = 0; c < k; ++c) left.insert(c);
    const bool index = numbers_lines(rows, 0, 1);
    if (index) left.erase(0);
    for (std::size_t c = 0; c < k; ++c)
      if (is_velocity(rows, c)) left.erase(c);
    if (left.size() == k) {
      const bool label = numbers_lines(rows, 0, 0);
      every_field(label ? 1 : 0);
      out.layout = label ? "channel label and " + std::to_string(k - 1) + " counts a line"
                         : std::to_string(k) + " counts a line";
    } else if (left.size() == 1) {
      one_column(*left.begin());
      out.layout = k == 2 && index
                       ? "channel and count"
                       : "column " + std::to_string(*left.begin() + 1) + " of " + std::to_string(k);
    } else {
      const std::string line(trim(lines[static_cast<std::size_t>(rows[0].line) - 1]));
      throw DataFileError(rows[0].line,
                          left.empty()
                              ? "a column of counts beside the channel and velocity columns"
                              : "one column of counts (columns " + columns_text(left) +
                                    " could all be; name one with column=C)",
                          line);
    }
  } else {
    const bool label = !uniform && numbers_lines(rows, 0, 0);
    every_field(label ? 1 : 0);
    out.layout = label               ? "channel label and counts"
                 : k == 1 && uniform ? "one count a line"
                                     : "counts in order";
  }
  out.last_line = rows.back().line;
  out.rows = static_cast<int>(rows.size());
  for (const Row& r : rows) out.columns = std::max(out.columns, static_cast<int>(r.fields.size()));
  out.first_row_line = rows[0].line;
  out.first_row = std::string(trim(lines[static_cast<std::size_t>(rows[0].line) - 1]));
  return out;
}

}  // namespace hf::datafile
