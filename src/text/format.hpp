// The format-list writer: a format list such as "(1X,'  NCAN=',I4,' NCC=',I2)",
// written in the code as the line is laid out, applied to a list of items.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "text/item.hpp"

namespace hf {

struct Format;  // a parsed format list

// Parses each distinct format text once; owned by the run (no static cache).
class FormatCache {
 public:
  FormatCache();
  ~FormatCache();
  FormatCache(const FormatCache&) = delete;
  FormatCache& operator=(const FormatCache&) = delete;
  const Format& get(std::string_view text);

 private:
  // Looked up by the caller's string_view without building a string.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::unique_ptr<Format>, Hash, std::equal_to<>> map_;
};

// Parses a format text; throws std::invalid_argument on a malformed format
// (a fault of the program, not of the user's input).
std::unique_ptr<Format> parse_format(std::string_view text);

// Appends the lines that the format produces for the items; every line ends
// with '\n'.
void append_format(std::string& out, const Format& f, std::span<const Item> items);
// The same lines written to a stream.
void write_format(std::ostream& os, const Format& f, std::span<const Item> items);

// Convenience for tests and small callers: the text of the lines, each ending
// with '\n'.
std::string format_text(std::string_view fmt, std::span<const Item> items);

// Edit descriptors as pure functions. The real ones take the value widened to
// double (a float item is widened exactly before editing).
std::string edit_I(long long v, int w);
std::string edit_F(double v, int w, int d);
std::string edit_E(double v, int w, int d);

}  // namespace hf
