// The run's table of open streams by unit number, as the report writers see
// them: 6 is the console, 0 the error stream, 7 the secondary listing file
// ("fort.7" unless named otherwise, opened at its first use), the others the
// run files. Every write, flush and close of a file is checked (OutputError,
// text/errors.hpp).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/format.hpp"
#include "text/item.hpp"
#include "text/list_writer.hpp"
#include "text/out_file.hpp"
#include "text/reader.hpp"

namespace hf {

// The writes of a run as they were asked for, kept for the benchmark of the
// least cost of its output: each formatted and free-format write with its
// format and items, each text written as it stands, and each piece of text
// formatted for a later write (unit -1); and each file opened by name (its
// path the text), each unit closed, and each flush of all outputs (unit -1).
struct WriteLog {
  enum class Kind { format, list, text, open, close, flush };
  struct Entry {
    int unit;
    Kind kind;
    std::string text;  // the format, or the text written
    std::vector<Item> items;
  };
  std::vector<Entry> entries;
  std::deque<std::string> strings;  // what the text items of the entries view

  void add(int unit, Kind kind, std::string_view text, std::span<const Item> items);
};

class Io {
 public:
  static constexpr int kError = 0;
  static constexpr int kConsole = 6;
  static constexpr int kListing = 7;

  Io();
  Io(const Io&) = delete;
  Io& operator=(const Io&) = delete;
  ~Io();

  // Console and error stream (std::cout and std::cerr unless redirected).
  void set_console(std::ostream& os) { console_ = &os; }
  void set_error(std::ostream& os) { error_ = &os; }

  // Opens an output file by name, rewriting it from its beginning. Throws
  // OutputError naming the file when it cannot be opened.
  void open(int unit, const std::string& path);
  // From now on an output opened by name (the listing file included) is a
  // stream in memory: the run writes no file.
  void keep_in_memory() { in_memory_ = true; }
  // Attaches any stream to a unit (tests use string streams); a failure of
  // the stream is reported under `name` ("unit N" when empty).
  void attach(int unit, std::unique_ptr<std::ostream> os, std::string name = {});
  bool is_open(int unit) const;
  // Flushes and closes a unit; OutputError when it cannot be written or closed.
  void close(int unit);
  // Hands what every output holds to the system; OutputError for the first
  // that fails.
  void flush_all();
  // Closes every output, all of them even when one fails, then throws
  // OutputError for the first failure.
  void close_all();
  // The same for a run that has already failed: further failures are not
  // reported, and what each output holds is still handed to the system.
  void close_all_quietly() noexcept;

  // The secondary listing file, created at its first use: "fort.7" in the
  // working folder unless named otherwise.
  void set_listing_file(std::string path) { listing_file_ = std::move(path); }

  // The stream of a unit. An output unit that is not open is an error of the
  // program (std::logic_error); unit 7 is opened on first use. A write made
  // directly on the stream is checked by the next flush or close.
  std::ostream& out(int unit);

  // From now on the formatted and free-format writes to `unit` (0 to 63) are
  // dropped unmade: for a run whose caller reads none of that unit's lines.
  void discard_writes(int unit) {
    if (unit >= 0 && unit < 64) discarded_ |= std::uint64_t{1} << unit;
  }
  bool discards(int unit) const {
    return discarded_ != 0 && unit >= 0 && unit < 64 && (discarded_ >> unit & 1U) != 0;
  }

  // Input units (the control file is 9).
  void open_input(int unit, const std::string& path);
  void attach_input(int unit, LineSource src);
  LineSource& in(int unit);

  // A formatted write: w.write(12, "(1X,'  NCAN=',I4)", NCAN). Writes to a
  // file unit are checked: OutputError when the stream has failed (errors of
  // the console and the error stream are not).
  template <class... A>
  void write(int unit, std::string_view fmt, const A&... a) {
    if (discards(unit)) return;
    write_items(unit, fmt, gather(a...));
  }
  void write_items(int unit, std::string_view fmt, const std::vector<Item>& items);

  // A free-format write of one record (one or more lines).
  template <class... A>
  void list(int unit, const A&... a) {
    if (discards(unit)) return;
    list_items(unit, gather(a...));
  }
  void list_items(int unit, const std::vector<Item>& items);

  // Lines already formatted (each ending in a line end), written as they
  // stand; dropped and checked as a formatted write is.
  void write_text(int unit, std::string_view text);

  // Appends the lines of a format to a text that is written later (with
  // write_text); `fmt` is the text of the parsed format `f`.
  void format_lines(std::string& out, std::string_view fmt, const Format& f,
                    std::span<const Item> items) {
    if (log_ != nullptr) log_->add(-1, WriteLog::Kind::format, fmt, items);
    append_format(out, f, items);
  }

  // The same for the lines of a formatted or free-format write made into a
  // text of the caller's: a table made whole and written with write_text
  // costs one write instead of one per line.
  template <class... A>
  void format_into(std::string& out, std::string_view fmt, const A&... a) {
    format_lines(out, fmt, formats_.get(fmt), gather(a...));
  }
  template <class... A>
  void list_into(std::string& out, const A&... a) {
    const std::vector<Item>& items = gather(a...);
    if (log_ != nullptr) log_->add(-1, WriteLog::Kind::list, {}, items);
    append_list(out, items);
  }

  FormatCache& formats() { return formats_; }

  // From now on every write is also added to `log` (none when null).
  void log_writes(WriteLog* log) { log_ = log; }

 private:
  struct Output {
    std::unique_ptr<std::ostream> os;
    OutFile* file = nullptr;  // os, when it is a file opened by name
    std::string name;
  };
  [[noreturn]] static void fail(const Output& o);
  static void finish(Output& o);
  void check(int unit, const std::ostream& os) const;
  // The arguments of a write as items, in a list kept from write to write.
  template <class... A>
  const std::vector<Item>& gather(const A&... a) {
    items_.clear();
    (detail::push_item(items_, a), ...);
    return items_;
  }
  // Writes the text of one record and checks the stream.
  void put(int unit, std::ostream& os, std::string_view text);

  std::ostream* console_;
  std::ostream* error_;
  std::map<int, Output> outs_;
  std::map<int, LineSource> ins_;
  std::string listing_file_ = "fort.7";
  bool in_memory_ = false;
  std::uint64_t discarded_ = 0;  // bit u: writes to unit u dropped
  WriteLog* log_ = nullptr;
  FormatCache formats_;
  // Kept from write to write so that a line costs no allocation.
  std::vector<Item> items_;
  std::string text_;
};

}  // namespace hf
