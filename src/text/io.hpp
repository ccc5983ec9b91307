// The run's table of open streams by unit number, as the report writers see
// them: 6 is the console, 0 the error stream, 7 the secondary listing file
// "fort.7" (opened at its first use), the others the run files.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "text/format.hpp"
#include "text/item.hpp"
#include "text/list_writer.hpp"
#include "text/reader.hpp"

namespace hf {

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
  // std::runtime_error naming the file when it cannot be opened.
  void open(int unit, const std::string& path);
  // Attaches any stream to a unit (tests use string streams).
  void attach(int unit, std::unique_ptr<std::ostream> os);
  bool is_open(int unit) const;
  void close(int unit);
  void flush_all();
  void close_all();

  // Folder in which "fort.7" is created at its first use ("" = working folder).
  void set_listing_path(std::string path) { listing_path_ = std::move(path); }

  // The stream of a unit. An output unit that is not open is an error of the
  // program (std::logic_error); unit 7 is opened on first use.
  std::ostream& out(int unit);

  // Input units (the control file is 9).
  void open_input(int unit, const std::string& path);
  void attach_input(int unit, LineSource src);
  LineSource& in(int unit);

  // A formatted write: w.write(12, "(1X,'  NCAN=',I4)", NCAN).
  template <class... A>
  void write(int unit, std::string_view fmt, const A&... a) {
    write_items(unit, fmt, make_items(a...));
  }
  void write_items(int unit, std::string_view fmt, const std::vector<Item>& items);

  // A free-format write of one record (one or more lines).
  template <class... A>
  void list(int unit, const A&... a) {
    list_items(unit, make_items(a...));
  }
  void list_items(int unit, const std::vector<Item>& items);

  FormatCache& formats() { return formats_; }

 private:
  std::ostream* console_;
  std::ostream* error_;
  std::map<int, std::unique_ptr<std::ostream>> outs_;
  std::map<int, LineSource> ins_;
  std::string listing_path_;
  FormatCache formats_;
};

}  // namespace hf
