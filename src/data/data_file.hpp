// Data files: the counts of a spectrum as an instrument wrote them, read from
// the bytes of the file in memory. The readers know nothing of the control
// file, the records or the file system; the block reader opens the file,
// reads it whole and hands the bytes over.
//
// Formats:
//   columns  plain numbers: one count a line, several counts a line (read in
//            order), or columns among which a channel index, a velocity and a
//            count column are told apart (column=C picks one);
//   spe      "$TAG:" sections; after "$DATA:" a line "first last" and then
//            last - first + 1 counts, any number a line;
//   mca      counts one a line between the lines "<<DATA>>" and "<<END>>";
//   mpa      a settings header and sections "[DATAn,len]", each followed by
//            len counts one a line.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hf {

enum class DataFormat { Columns, Spe, Mca, Mpa };

// The largest count a data file may hold: twice it (a mirror sum) and ten
// times that (the sums of the slope correction) stay within 32-bit integers.
inline constexpr int kMaxDataCount = 99999999;

// The name of a format as written on a FILE line ("columns", "spe", ...).
std::string_view format_name(DataFormat f);
// The format of a name, in any case; nullopt for an unknown one.
std::optional<DataFormat> format_from_name(std::string_view name);

// How a data file is read: the keys of a FILE line (and of the DATA keyword
// line, which gives a block's defaults).
struct DataFileOptions {
  std::optional<DataFormat> format;  // found from the content when not given
  int skip = 0;                      // lines skipped at the top, whatever they hold
  int column = 0;                    // columns: the column read, from 1; 0 = found
  int first = 1;                     // position of the first count taken, from 1
  int section = -1;                  // mpa: n of the section [DATAn,len]; -1 = the first
  bool first_given = false;          // first= written: the line chose where the counts start
  int last = 0;                      // position of the last count taken, from 1; 0 = not given
};

// A fault of a data file: the line where it applies (from 1; 0 for the end of
// the file or of an empty file; -1 for none, a choice of the FILE line that
// does not fit the block) and what was expected there.
class DataFileError : public std::runtime_error {
 public:
  DataFileError(int line, std::string expected, std::string found = {});
  int line() const { return line_; }
  const std::string& expected() const { return expected_; }
  const std::string& found() const { return found_; }

 private:
  int line_;
  std::string expected_, found_;
};

// What a data file holds.
struct DataFileContent {
  DataFormat format = DataFormat::Columns;
  std::string layout;       // how the counts stand, in words ("channel and count")
  int column = 0;           // columns: the column read; 0 when every field is a count
  int section = -1;         // mpa: the section read
  std::vector<int> counts;  // every count of the file, in reading order
  int last_line = 0;        // the line of the last count
  // The rows the counts were read from: their number, the most counts (or
  // fields, for a column read) a row holds, and the first row, its line and
  // its text.
  int rows = 0;
  int columns = 0;
  int first_row_line = 0;
  std::string first_row;
};

// Reads every count of a data file. Throws DataFileError for bytes that are
// not a data file of the format named (or found), or that hold a value that
// is not an integer count from 0 to kMaxDataCount.
DataFileContent read_data_file(std::string_view bytes, const DataFileOptions& options);

// The position (from 1) of the first of the n counts a FILE line takes: first=
// as given; from last= alone, the n counts that end there; with neither, the
// file's counts from the start, which must then be n and no more (a file that
// holds more, a table of several spectra read as one, is not taken silently).
// Throws DataFileError when first= and last= together do not span n counts,
// when last= leaves fewer than n before it, or when the file holds more than
// n counts and the line chose none of them.
int first_position(const DataFileContent& content, const DataFileOptions& options, int n);

// The n counts from position `first` (from 1) on. Throws DataFileError, at the
// line of the last count, when the file holds fewer.
std::vector<int> take_counts(const DataFileContent& content, int first, int n);

}  // namespace hf
