// Readers of the control file: a line source, the free-format reader and the
// formatted reader of titles and count lines.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hf {

// The lines of one input file, read forward. CR LF and a missing final line end
// read as plain lines.
class LineSource {
 public:
  LineSource() = default;
  LineSource(std::string name, std::string_view content) : name_(std::move(name)), text_(content) {
    split();
  }
  // Reads a whole file; throws InputError naming the file when it cannot.
  static LineSource from_file(const std::string& path);

  const std::string& name() const { return name_; }
  bool at_end() const { return next_ >= lines_.size(); }
  // True when every line not yet read holds only blanks (or none is left).
  bool rest_blank() const;
  // The next line, without its line end; nullopt at the end of the file.
  std::optional<std::string_view> next();
  // The line next() would return, without moving past it.
  std::optional<std::string_view> peek() const;
  // Number (from 1) of the line last returned by next(); 0 before the first.
  int line_number() const { return static_cast<int>(next_); }

 private:
  // Finds the lines of text_.
  void split();
  struct Span {
    std::size_t start = 0;
    std::size_t size = 0;
  };
  std::string_view line(std::size_t k) const {
    return std::string_view(text_).substr(lines_[k].start, lines_[k].size);
  }
  std::string name_;
  // The whole text, and where each line lies in it.
  std::string text_;
  std::vector<Span> lines_;
  std::size_t next_ = 0;
};

// Where a free-format read stores its values. A null value, or the items after
// a slash, leave the target unchanged.
using Target = std::variant<int*, float*, std::string*>;

// One free-format read: starts on a new line, reads over as many lines as it
// needs and ignores the rest of its last line. Throws InputError (file, line,
// record, what was expected) on an unreadable value or the end of the file.
void read_free(LineSource& src, std::string_view record, std::span<const Target> targets);

// A title by "(16A4)": the next line cut or padded with blanks to 64
// characters; nullopt at the end of the file.
// With `line`, the whole line as read is also stored there.
std::optional<std::string> read_title(LineSource& src, std::string* line = nullptr);

// The title "(16A4)" reads from a line: cut or padded with blanks to 64
// characters.
std::string title_of(std::string_view line);

// One count line in the layout of IFORM ("(I4,8I8)", "(I4,8(I8,1X))" for 2,
// "(I4,10I7)" for 3): the label is skipped and the first NCC counts are
// stored in counts[0..NCC-1]. Throws InputError naming the line, the column and
// the offending text for a field that is not an integer, or at the end of the
// file.
void read_count_line(LineSource& src, int IFORM, int NCC, int* counts, std::string_view record);

// True when read_count_line would take `line` as a count line of layout IFORM
// with NCC counts (1 <= NCC <= count_fields(IFORM)): every one of its first
// NCC fields is an integer or blank.
bool is_count_line(std::string_view line, int IFORM, int NCC);

// The number of count fields a line of layout IFORM holds (8 or 10).
int count_fields(int IFORM);

}  // namespace hf
