// What the data-file readers share: the lines of the file, numbers as the
// files write them, and the test of a count. Internal to src/data.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_file.hpp"

namespace hf::datafile {

// The lines of the bytes (LF, CR LF and a lone CR end a line), without a
// byte-order mark at the start. Line k (from 0) is line k + 1 of the file.
std::vector<std::string_view> split_lines(std::string_view bytes);

// The text without blanks and tabs at either end.
std::string_view trim(std::string_view s);

// The fields of a line, split at blanks, tabs and semicolons, and at commas
// unless the file writes decimal commas; runs of separators count as one.
std::vector<std::string_view> split_fields(std::string_view line, bool decimal_comma);

// A decimal number, [sign] digits [point digits] [e [sign] digits], told
// exactly: whether it is negative, whether it has a fraction, and its whole
// part.
struct Number {
  bool negative = false;
  bool integral = true;  // no digit other than 0 after the point
  bool big = false;      // a whole part of more than 15 digits
  long long whole = 0;   // the whole part, when not big
};
std::optional<Number> parse_number(std::string_view text, bool decimal_comma);

// The count a number stands for: an integer from 0 to kMaxDataCount (a real
// with a zero fraction, such as 2432141.0, included).
std::optional<int> count_of(const Number& n);

// The count a field holds; throws DataFileError at `line` otherwise.
int count_field(std::string_view field, bool decimal_comma, int line);

// What a count field must hold, for the messages.
std::string count_expected();

// The format readers, on the lines from options.skip on.
DataFileContent read_columns(const std::vector<std::string_view>& lines,
                             const DataFileOptions& options);
DataFileContent read_spe(const std::vector<std::string_view>& lines,
                         const DataFileOptions& options);
DataFileContent read_mca(const std::vector<std::string_view>& lines,
                         const DataFileOptions& options);
DataFileContent read_mpa(const std::vector<std::string_view>& lines,
                         const DataFileOptions& options);

}  // namespace hf::datafile
