// The line source of the input files and the free-format reader of the
// control file's numeric records.
#include "text/reader.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "text/errors.hpp"

namespace hf {

void LineSource::split() {
  // LF, CR LF and a lone CR all end a line; text after the last line end is a
  // line of its own. The next LF and the next CR are each looked for only
  // once the line start has passed them.
  const char* d = text_.data();
  const std::size_t n = text_.size();
  auto find = [d, n](char ch, std::size_t from) {
    const void* p = from < n ? std::memchr(d + from, ch, n - from) : nullptr;
    return p != nullptr ? static_cast<std::size_t>(static_cast<const char*>(p) - d) : n;
  };
  std::size_t lf = find('\n', 0);
  std::size_t cr = find('\r', 0);
  std::size_t start = 0;
  for (;;) {
    if (lf < start) lf = find('\n', start);
    if (cr < start) cr = find('\r', start);
    const std::size_t end = std::min(lf, cr);
    if (end == n) break;
    lines_.push_back({start, end - start});
    start = end + 1;
    if (d[end] == '\r' && start < n && d[start] == '\n') ++start;
  }
  if (start < n) lines_.push_back({start, n - start});
}

LineSource LineSource::from_file(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw InputError(path, -1, "file", "a readable file", "a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(path, -1, "file", "a readable file", "cannot be opened");
  // Read in large pieces straight into the text.
  std::string content;
  constexpr std::size_t kPiece = 1 << 16;
  for (;;) {
    const std::size_t old = content.size();
    content.resize(old + kPiece);
    in.read(content.data() + old, static_cast<std::streamsize>(kPiece));
    content.resize(old + static_cast<std::size_t>(in.gcount()));
    if (!in) break;
  }
  if (in.bad()) throw InputError(path, -1, "file", "a readable file", "read error");
  LineSource src;
  src.name_ = path;
  src.text_ = std::move(content);
  src.split();
  return src;
}

bool LineSource::rest_blank() const {
  for (std::size_t i = next_; i < lines_.size(); ++i) {
    if (line(i).find_first_not_of(" \t") != std::string_view::npos) return false;
  }
  return true;
}

std::optional<std::string_view> LineSource::next() {
  if (at_end()) return std::nullopt;
  return line(next_++);
}

std::optional<std::string_view> LineSource::peek() const {
  if (at_end()) return std::nullopt;
  return line(next_);
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t digits_from(std::string_view t, std::size_t i) {
  while (i < t.size() && is_digit(t[i])) ++i;
  return i;
}

// An optional sign and decimal digits, within the 32-bit range.
bool parse_int(std::string_view t, int& out) {
  std::size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  if (i == t.size() || digits_from(t, i) != t.size()) return false;
  if (t[0] == '+') t.remove_prefix(1);
  const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  return r.ec == std::errc{} && r.ptr == t.data() + t.size();
}

// The Fortran forms of a real: 1  1.  .5  -1.5e3  1.5D3  1.5E+03  1.5+3.
// Out of the single-precision range is unreadable; below it reads as zero.
bool parse_real(std::string_view t, float& out) {
  std::string canon;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') canon.push_back('-');
    ++i;
  }
  const std::size_t int_end = digits_from(t, i);
  bool digits = int_end > i;
  canon.append(t.substr(i, int_end - i));
  i = int_end;
  if (i < t.size() && t[i] == '.') {
    const std::size_t frac_end = digits_from(t, i + 1);
    digits = digits || frac_end > i + 1;
    canon.append(t.substr(i, frac_end - i));
    i = frac_end;
  }
  if (!digits) return false;
  if (i < t.size()) {
    const char c = t[i];
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D')
      ++i;
    else if (c != '+' && c != '-')
      return false;
    canon.push_back('e');
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) canon.push_back(t[i++]);
    const std::size_t exp_end = digits_from(t, i);
    if (exp_end == i || exp_end != t.size()) return false;
    canon.append(t.substr(i));
  }
  float v = 0.0f;
  const auto r = std::from_chars(canon.data(), canon.data() + canon.size(), v);
  if (r.ptr != canon.data() + canon.size()) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the magnitude in double precision.
    if (std::fabs(std::strtod(canon.c_str(), nullptr)) > 1.0) return false;
    v = canon[0] == '-' ? -0.0f : 0.0f;
  } else if (r.ec != std::errc{}) {
    return false;
  }
  out = v;
  return true;
}

// One free-format read over the lines of src. Values are separated by blanks,
// a comma (with blanks around it, line ends counting as blanks) or a slash.
class FreeReader {
 public:
  FreeReader(LineSource& src, std::string_view record, std::span<const Target> targets)
      : src_(src), record_(record), targets_(targets) {}

  void run() {
    if (!fetch_line()) eof_error();
    while (k_ < targets_.size()) {
      if (!skip_blanks(true)) eof_error();
      const char c = line_[pos_];
      if (c == '/') return;
      if (c == ',') {  // a null value: the comma ends it
        ++pos_;
        ++k_;
        continue;
      }
      value();
      if (k_ < targets_.size()) separator();
    }
  }

 private:
  bool fetch_line() {
    const auto line = src_.next();
    if (!line) return false;
    line_ = *line;
    pos_ = 0;
    return true;
  }

  // Moves to the next character that is not a blank, over line ends when
  // allowed; false at the end of the file.
  bool skip_blanks(bool over_lines) {
    for (;;) {
      while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
      if (pos_ < line_.size() || !over_lines) return true;
      if (!fetch_line()) return false;
    }
  }

  // The separator after a value: blanks, then at most one comma. A slash is
  // left for the main loop, which ends the read there.
  void separator() {
    if (!skip_blanks(true)) return;  // the next value's read reports the end of file
    if (line_[pos_] == ',') ++pos_;
  }

  // A value with an optional repeat count r*, at pos_.
  void value() {
    const std::size_t start = pos_;
    std::size_t repeat = 1;
    bool null = false;
    const std::size_t stars = digits_from(line_, pos_);
    if (stars > pos_ && stars < line_.size() && line_[stars] == '*') {
      int r = 0;
      if (!parse_int(line_.substr(pos_, stars - pos_), r) || r <= 0)
        bad_value(line_.substr(start, token_end(start) - start), "a positive repeat count");
      repeat = static_cast<std::size_t>(r);
      pos_ = stars + 1;
      null = pos_ == line_.size() || ends_value(line_[pos_]);
    }
    std::string quoted;
    std::string_view token;
    bool is_quoted = false;
    if (!null && (line_[pos_] == '\'' || line_[pos_] == '"')) {
      read_quoted(start, quoted);
      token = quoted;
      is_quoted = true;
    } else if (!null) {
      const std::size_t end = token_end(pos_);
      token = line_.substr(pos_, end - pos_);
      pos_ = end;
    }
    const std::string_view found = line_.substr(start, pos_ - start);
    for (std::size_t n = 0; n < repeat && k_ < targets_.size(); ++n, ++k_)
      if (!null) store(token, is_quoted, found);
  }

  std::size_t token_end(std::size_t i) const {
    while (i < line_.size() && !ends_value(line_[i])) ++i;
    return i;
  }

  // A text in apostrophes or double quotes, the quote doubled inside standing
  // for itself. It must close on its line and be followed by a separator.
  void read_quoted(std::size_t start, std::string& out) {
    const char q = line_[pos_++];
    for (;;) {
      if (pos_ >= line_.size()) bad_value(line_.substr(start), "a closing quote");
      const char c = line_[pos_++];
      if (c != q) {
        out.push_back(c);
      } else if (pos_ < line_.size() && line_[pos_] == q) {
        out.push_back(q);
        ++pos_;
      } else {
        break;
      }
    }
    if (pos_ < line_.size() && !ends_value(line_[pos_]))
      bad_value(line_.substr(start, token_end(pos_) - start), nullptr);
  }

  void store(std::string_view token, bool is_quoted, std::string_view found) {
    const Target& t = targets_[k_];
    if (std::string* const* s = std::get_if<std::string*>(&t)) {
      (*s)->assign(token);
      return;
    }
    bool ok = false;
    if (int* const* i = std::get_if<int*>(&t)) {
      int v = 0;
      ok = !is_quoted && parse_int(token, v);
      if (ok) **i = v;
    } else {
      float v = 0.0f;
      ok = !is_quoted && parse_real(token, v);
      if (ok) *std::get<float*>(t) = v;
    }
    if (!ok) bad_value(found, nullptr);
  }

  std::string expected(const char* what) const {
    if (targets_.empty()) return "a line";
    const Target& t = targets_[std::min(k_, targets_.size() - 1)];
    const char* kind = std::holds_alternative<int*>(t)     ? "an integer"
                       : std::holds_alternative<float*>(t) ? "a real"
                                                           : "a text";
    std::string s = std::string(what != nullptr ? what : kind) + " for item " +
                    std::to_string(k_ + 1) + " of " + std::to_string(targets_.size());
    return s;
  }

  [[noreturn]] void eof_error() const {
    throw InputError(src_.name(), 0, std::string(record_), expected(nullptr));
  }

  [[noreturn]] void bad_value(std::string_view found, const char* what) const {
    throw InputError(src_.name(), src_.line_number(), std::string(record_), expected(what),
                     std::string(found));
  }

  LineSource& src_;
  std::string_view record_;
  std::span<const Target> targets_;
  std::string_view line_;
  std::size_t pos_ = 0;
  std::size_t k_ = 0;  // the target the next value goes to
};

}  // namespace

void read_free(LineSource& src, std::string_view record, std::span<const Target> targets) {
  FreeReader(src, record, targets).run();
}

}  // namespace hf
