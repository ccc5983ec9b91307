// A small reader of the text the writer makes, on the program's own readers
// of the text layer (read_free, read_title, is_count_line, read_count_line):
// the round trip description -> text -> description without the block reader. Keyword lines
// are split as the keyword-line reader splits them (blanks, ' or " quotes
// with the quote doubled inside, key=value); the lines of an abandoned
// block's counts are not read here.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "block/block_description.hpp"
#include "text/reader.hpp"

namespace hf::test {

// One item of a line: either a bare or quoted text, or key=value with has_key set and the value in
// text.
struct Token {
  bool has_key = false;
  std::string key, text;
};

// Splits a line at blanks and tabs. A word ends at a blank, '=' or a quote, and an '=' after a
// nonempty word makes that word the key. A quote opens only at the start of a value; elsewhere it
// is an ordinary character, so it's reads as the one word it's. An unquoted value runs to the next
// blank, so d=x=y gives key d and value x=y.
inline std::vector<Token> tokens_of(std::string_view line) {
  std::vector<Token> out;
  std::size_t i = 0;
  // Looks at line[i] through the index captured by reference.
  const auto blank = [&] { return line[i] == ' ' || line[i] == '\t'; };
  for (;;) {
    while (i < line.size() && blank()) ++i;
    if (i == line.size()) return out;
    Token t;
    while (i < line.size() && !blank() && line[i] != '=' && line[i] != '\'' && line[i] != '"')
      t.text += line[i++];
    // A leading '=' makes no key; the else branch below then takes it as text.
    if (i < line.size() && line[i] == '=' && !t.text.empty()) {
      t.key = std::move(t.text);
      t.text.clear();
      t.has_key = true;
      ++i;
    }
    if (i < line.size() && t.text.empty() && (line[i] == '\'' || line[i] == '"')) {
      const char q = line[i++];
      for (;;) {
        // A quote left open to the end of the line is an error, not a token.
        if (i >= line.size()) throw std::runtime_error("quote left open: " + std::string(line));
        // A doubled quote is one quote in the text, so '''"both"''' gives '"both"'.
        if (line[i] == q && i + 1 < line.size() && line[i + 1] == q) {
          t.text += q;
          i += 2;
        } else if (line[i] == q) {
          ++i;
          break;
        } else {
          t.text += line[i++];
        }
      }
      // A closing quote must end the token, at a blank or at the end of the line.
      if (i < line.size() && !blank()) throw std::runtime_error("no blank after a quote");
    } else {
      while (i < line.size() && !blank()) t.text += line[i++];
    }
    out.push_back(std::move(t));
  }
}

// The keyword, then `positional` texts, then key=value items.
inline KeywordLine keyword_line(std::string_view line, std::size_t positional) {
  // The first token is the keyword, and at() throws on a line without tokens. Tokens 1 to
  // positional without '=' are positional texts, and every later token must be key=value. A
  // key=value token among the first positional ones goes to the items.
  const std::vector<Token> tokens = tokens_of(line);
  KeywordLine k;
  k.keyword = tokens.at(0).text;
  for (std::size_t t = 1; t < tokens.size(); ++t) {
    if (t <= positional && !tokens[t].has_key) {
      k.positional.push_back(tokens[t].text);
    } else {
      if (!tokens[t].has_key) throw std::runtime_error("an item without '='");
      k.items.push_back({tokens[t].key, tokens[t].text});
    }
  }
  return k;
}

inline std::string without_trailing_blanks(std::string_view s) {
  const std::size_t e = s.find_last_not_of(" \t");
  // A line of only blanks gives an empty string.
  return std::string(e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1));
}

// Reads one block from the text in src_, taking its parts in the order the writer writes them;
// at_end tells whether anything is left after the block.
class ReadBack {
 public:
  explicit ReadBack(const std::string& text) : src_("written", text) {}

  BlockDescription block() {
    BlockDescription b;
    b.title = title();
    while (src_.peek()) {
      const std::string_view l = *src_.peek();
      const std::size_t i = l.find_first_not_of(" \t");
      // Keyword lines are those whose first non-blank character is a letter; the layout record
      // starts with a digit or a sign, and a blank line also ends the keyword lines.
      if (i == std::string_view::npos || !std::isalpha(static_cast<unsigned char>(l[i]))) break;
      b.keywords.push_back(keyword_line(*src_.next(), 0));
    }
    LayoutRecord& c = b.layout;
    // Each record is a list of pointers into the block, which read_free fills in one record read.
    read({&c.NCAN, &c.NCC, &c.ISYM, &c.IFORM, &c.NPLI});
    ScaleRecord& s = b.scale;
    read({&s.CN, &s.NS, &s.NS1, &s.NS2, &s.HBRUIT});
    std::vector<Target> t;
    for (int& x : b.IOPT) t.push_back(&x);
    read(t);
    t.clear();
    for (int& x : b.IZ) t.push_back(&x);
    read(t);
    // There is one subspectrum for each of NS. The series start at NS1 has the distribution
    // records: its reals with MONOC0, then NB0.
    for (int l = 1; l <= s.NS; ++l) {
      SubspectrumDescription sub;
      if (l == s.NS1) {
        DistributionRecords& d = sub.distribution.emplace();
        t.clear();
        for (real& x : d.values) t.push_back(&x);
        t.push_back(&d.MONOC0);
        read(t);
        t.clear();
        for (int& x : d.NB0) t.push_back(&x);
        read(t);
      }
      // True only when l lies outside NS1..NS2. With NS1 = 2 and NS2 = 3, l = 1 gives 2, l = 2 and
      // 3 give 0, and l = 4 gives 2. With NS1 = NS2 = 0 every l has its own records. The long long
      // keeps the product from overflowing int.
      if (static_cast<long long>(l - s.NS1) * (l - s.NS2) > 0) {
        HyperfineRecords& h = sub.own.emplace();
        t.clear();
        for (real& x : h.values) t.push_back(&x);
        t.push_back(&h.MONOC);
        read(t);
        t.clear();
        for (int& x : h.NB) t.push_back(&x);
        t.push_back(&h.IOGV);
        read(t);
        // IOGV = 3 reads one more record: the eight NBG then the eight widths.
        if (h.IOGV == 3) {
          WidthRecord& w = h.widths.emplace();
          t.clear();
          for (int& x : w.NBG) t.push_back(&x);
          for (real& x : w.widths) t.push_back(&x);
          read(t);
        }
      }
      b.subspectra.push_back(std::move(sub));
    }
    // Any nonzero IOPT[3] reads a background title and counts; the spectrum counts are read only
    // when IOPT[9] is 0.
    if (b.IOPT[3] != 0) {
      b.background_title = title();
      b.background = counts(c);
    }
    if (b.IOPT[9] == 0) b.counts = counts(c);
    return b;
  }

  bool at_end() const { return src_.at_end(); }

 private:
  void read(std::vector<Target> t) { read_free(src_, "record", t); }

  // Trailing blanks are dropped, which loses nothing, since the writer refuses a title that ends
  // in blanks.
  std::string title() {
    const auto l = src_.next();
    if (!l) throw std::runtime_error("a title at the end");
    return without_trailing_blanks(*l);
  }

  CountsDescription counts(const LayoutRecord& c) {
    CountsDescription out;
    const auto l = src_.peek();
    // The NCC given to is_count_line is held between 1 and the number of fields of the layout.
    const int ncc = std::clamp(c.NCC, 1, count_fields(c.IFORM));
    const auto first = tokens_of(l.value_or(""));
    // A line is taken as the FILE line only if its first token is FILE or file and it does not
    // read as a count line; other spellings such as File are not recognised here.
    if (l && !first.empty() && (first[0].text == "FILE" || first[0].text == "file") &&
        !is_count_line(*l, c.IFORM, ncc)) {
      out.file = keyword_line(*src_.next(), 1);
      return out;
    }
    // The count lines needed for NCAN channels, rounded up: 16 channels in lines of 8 give 2
    // lines, and 17 give 3.
    const int lines = (c.NCAN + c.NCC - 1) / c.NCC;
    std::vector<int> fields(static_cast<std::size_t>(c.NCC));
    for (int j = 0; j < lines; ++j) {
      // Every line gives NCC fields, the last one too, so 17 channels in lines of 8 give 24
      // counts.
      read_count_line(src_, c.IFORM, c.NCC, fields.data(), "counts");
      out.counts.insert(out.counts.end(), fields.begin(), fields.end());
    }
    return out;
  }

  LineSource src_;
};

}  // namespace hf::test
