// The format-list writer: parses a format text into a flat list of
// descriptors and applies it to a list of items, line by line.
#include "text/format.hpp"

#include <cassert>
#include <cctype>
#include <sstream>
#include <stdexcept>

#include "text/edit.hpp"

namespace hf {

namespace {

enum class Op { Text, Skip, Slash, I, F, E, A };

struct Node {
  Op op;
  int w = 0;         // field width (A: −1 for the item's own length); Skip: blanks
  int d = 0;         // decimals of F and E
  std::string text;  // literal text
};

bool takes_item(Op op) { return op == Op::I || op == Op::F || op == Op::E || op == Op::A; }

// Recursive-descent parser of a format text. Repeat counts are expanded as the
// list is built, groups included: running an expanded group from its first
// copy is the same as reverting to its parenthesis with the repeat count.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  void parse(std::vector<Node>& nodes, std::size_t& revert) {
    skip_blanks();
    expect('(');
    list(nodes, 0, &revert);
    skip_blanks();
    if (pos_ != s_.size()) fail("text after the closing parenthesis");
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw std::invalid_argument("bad format \"" + std::string(s_) + "\" at column " +
                                std::to_string(pos_ + 1) + ": " + what);
  }

  void skip_blanks() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }

  char peek() {
    skip_blanks();
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }

  void expect(char c) {
    if (peek() != c) fail(std::string("expected '") + c + "'");
    ++pos_;
  }

  bool digit_next() { return std::isdigit(static_cast<unsigned char>(peek())) != 0; }

  int number() {
    if (!digit_next()) fail("expected a number");
    int n = 0;
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
      n = 10 * n + (s_[pos_] - '0');
      if (n > 100000) fail("number too large");
      ++pos_;
    }
    return n;
  }

  // The items of a parenthesised list up to and including its ')'. At the
  // outermost level, *revert receives the start of the last group opened.
  void list(std::vector<Node>& nodes, int depth, std::size_t* revert) {
    if (depth > 20) fail("groups nested too deeply");
    if (peek() == ')') {
      ++pos_;
      return;
    }
    for (;;) {
      const bool slash = item(nodes, depth, revert);
      // A slash separates items by itself; commas around it are optional.
      const char c = peek();
      if (c == ')') {
        ++pos_;
        return;
      }
      if (c == ',') {
        ++pos_;
      } else if (c != '/' && !slash) {
        fail("expected ',' or ')'");
      }
    }
  }

  // One item of a list, with its repeat count; true when it was a slash.
  bool item(std::vector<Node>& nodes, int depth, std::size_t* revert) {
    int repeat = 1;
    bool counted = false;
    if (digit_next()) {
      repeat = number();
      counted = true;
    }
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(peek())));
    if (c == '\0') fail("unexpected end");
    if (c == 'H' && counted) {
      hollerith(nodes, repeat);
      return false;
    }
    if (counted && repeat == 0) fail("zero repeat count");
    if (c == '\'' || c == '"') {
      if (counted) fail("repeat count before text");
      quoted(nodes);
      return false;
    }
    if (c == '/') {
      ++pos_;
      for (int k = 0; k < repeat; ++k) nodes.push_back({Op::Slash, 0, 0, {}});
      return true;
    }
    if (c == 'X') {
      ++pos_;
      nodes.push_back({Op::Skip, repeat, 0, {}});
      return false;
    }
    if (c == '(') {
      ++pos_;
      const std::size_t start = nodes.size();
      if (revert != nullptr && depth == 0) *revert = start;
      list(nodes, depth + 1, nullptr);
      const std::vector<Node> once(nodes.begin() + static_cast<std::ptrdiff_t>(start), nodes.end());
      for (int k = 1; k < repeat; ++k) nodes.insert(nodes.end(), once.begin(), once.end());
      return false;
    }
    ++pos_;
    Node n{Op::I, 0, 0, {}};
    switch (c) {
      case 'I':
        n.w = width();
        break;
      case 'F':
      case 'E':
        n.op = c == 'F' ? Op::F : Op::E;
        n.w = width();
        expect('.');
        n.d = number();
        if (n.op == Op::E && n.d == 0) fail("E needs at least one digit");
        break;
      case 'A':
        n.op = Op::A;
        n.w = digit_next() ? width() : -1;
        break;
      default:
        --pos_;
        fail(std::string("unknown descriptor '") + s_[pos_] + "'");
    }
    for (int k = 0; k < repeat; ++k) nodes.push_back(n);
    return false;
  }

  int width() {
    const int w = number();
    if (w == 0) fail("zero width");
    return w;
  }

  // 'text' or "text"; the quote doubled stands for itself.
  void quoted(std::vector<Node>& nodes) {
    const char q = s_[pos_++];
    std::string text;
    for (;;) {
      if (pos_ >= s_.size()) fail("unterminated text");
      const char c = s_[pos_++];
      if (c == q) {
        if (pos_ < s_.size() && s_[pos_] == q) {
          text.push_back(q);
          ++pos_;
          continue;
        }
        break;
      }
      text.push_back(c);
    }
    nodes.push_back({Op::Text, 0, 0, std::move(text)});
  }

  // nH: the n characters after the H, blanks included.
  void hollerith(std::vector<Node>& nodes, int n) {
    ++pos_;
    if (n == 0 || pos_ + static_cast<std::size_t>(n) > s_.size()) fail("bad H count");
    nodes.push_back({Op::Text, 0, 0, std::string(s_.substr(pos_, static_cast<std::size_t>(n)))});
    pos_ += static_cast<std::size_t>(n);
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

[[noreturn]] void wrong_item(const Node& n, std::size_t k) {
  const char* name = n.op == Op::I ? "I" : n.op == Op::A ? "A" : n.op == Op::F ? "F" : "E";
  throw std::logic_error("item " + std::to_string(k + 1) + " does not suit the " + name +
                         " descriptor");
}

// Appends item k edited by the data descriptor n.
void edit_item(std::string& line, const Node& n, const Item& item, std::size_t k) {
  switch (n.op) {
    case Op::I:
      if (const int* v = std::get_if<int>(&item)) return edit::append_I(line, *v, n.w);
      break;
    case Op::F:
    case Op::E: {
      double v = 0.0;
      if (const float* f = std::get_if<float>(&item)) {
        v = static_cast<double>(*f);
      } else if (const double* g = std::get_if<double>(&item)) {
        v = *g;
      } else {
        break;
      }
      if (n.op == Op::F) return edit::append_F(line, v, n.w, n.d);
      return edit::append_E(line, v, n.w, n.d);
    }
    case Op::A:
      if (const auto* s = std::get_if<std::string_view>(&item))
        return edit::append_A(line, *s, n.w);
      break;
    default:
      assert(false);
  }
  wrong_item(n, k);
}

}  // namespace

struct Format {
  std::vector<Node> nodes;
  std::size_t revert = 0;  // where the list resumes when items are left over
  bool has_data = false;
  bool revert_has_data = false;  // a data descriptor lies at or after revert
};

FormatCache::FormatCache() = default;
FormatCache::~FormatCache() = default;

const Format& FormatCache::get(std::string_view text) {
  auto it = map_.find(text);
  if (it == map_.end()) it = map_.emplace(std::string(text), parse_format(text)).first;
  return *it->second;
}

std::unique_ptr<Format> parse_format(std::string_view text) {
  auto f = std::make_unique<Format>();
  Parser(text).parse(f->nodes, f->revert);
  for (std::size_t i = 0; i < f->nodes.size(); ++i) {
    const bool data = takes_item(f->nodes[i].op);
    f->has_data = f->has_data || data;
    f->revert_has_data = f->revert_has_data || (data && i >= f->revert);
  }
  return f;
}

void append_format(std::string& out, const Format& f, std::span<const Item> items) {
  if (!f.has_data && !items.empty())
    throw std::logic_error("items given to a format without data descriptors");
  // Blanks of X are held back and written only when something follows them on
  // the same line: a line never ends in the blanks of an X.
  std::size_t pending = 0;
  std::size_t k = 0;
  std::size_t pos = 0;
  for (;;) {
    if (pos == f.nodes.size()) {
      if (k == items.size()) break;
      if (!f.revert_has_data)
        throw std::logic_error("items left over and no data descriptor to revert to");
      out.push_back('\n');
      pending = 0;
      pos = f.revert;
      continue;
    }
    const Node& n = f.nodes[pos++];
    switch (n.op) {
      case Op::Skip:
        pending += static_cast<std::size_t>(n.w);
        continue;
      case Op::Slash:
        out.push_back('\n');
        pending = 0;
        continue;
      case Op::Text:
        out.append(pending, ' ');
        pending = 0;
        out.append(n.text);
        continue;
      default:
        break;
    }
    if (k == items.size()) break;
    out.append(pending, ' ');
    pending = 0;
    edit_item(out, n, items[k], k);
    ++k;
  }
  out.push_back('\n');
}

void write_format(std::ostream& os, const Format& f, std::span<const Item> items) {
  std::string out;
  append_format(out, f, items);
  os.write(out.data(), static_cast<std::streamsize>(out.size()));
}

std::string format_text(std::string_view fmt, std::span<const Item> items) {
  std::ostringstream os;
  write_format(os, *parse_format(fmt), items);
  return os.str();
}

}  // namespace hf
