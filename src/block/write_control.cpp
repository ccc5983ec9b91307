// The control-file writer of a block description.
#include "block/write_control.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "block/description_error.hpp"
#include "block/record_names.hpp"
#include "text/reader.hpp"

namespace hf {

namespace {

// These are the expected texts of is_one_line's two tests. kOneLine is for keywords and keys,
// kWholeLine for titles, paths, values and kept lines.
constexpr std::string_view kOneLine =
    "a text of one line (no line break or other control character)";
constexpr std::string_view kWholeLine = "a text of one line (no line feed or carriage return)";

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool same_word(std::string_view a, std::string_view b) {
  // ASCII letters are compared without case, so "file" matches "FILE"; any other character must be
  // equal.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
           return lower(x) == lower(y);
         });
}

// The first word of a line (after blanks), up to the next blank.
std::string_view first_word(std::string_view line) {
  // Blanks are spaces and tabs: "  FILE x" gives "FILE", and a line of blanks gives an empty word.
  const std::size_t b = line.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const std::size_t e = std::min(line.find_first_of(" \t", b), line.size());
  return line.substr(b, e - b);
}

// The columns of one count field of layout IFORM.
int field_width(int IFORM) { return IFORM == 3 ? 7 : 8; }

// The text in quotes, ' unless it holds one and no ", the quote doubled inside.
std::string quoted(std::string_view t) {
  // Double quotes are used only when the text has a ' and no ". Otherwise it gets single quotes
  // with each ' doubled: it's gives "it's", and a'b"c gives 'a''b"c'.
  const char q =
      t.find('\'') != std::string_view::npos && t.find('"') == std::string_view::npos ? '"' : '\'';
  std::string s(1, q);
  for (const char c : t) {
    if (c == q) s.push_back(q);
    s.push_back(c);
  }
  s.push_back(q);
  return s;
}

// The keyword-line reader ends a text at a blank and takes a text that starts
// with a quote as quoted; a path (a text before the items) with '=' would read
// as a key.
bool needs_quotes(std::string_view t, bool positional) {
  // An empty text is quoted so that it still appears on the line.
  return t.empty() || t.find_first_of(positional ? " \t'\"=" : " \t'\"") != std::string_view::npos;
}

// Writes one block. It holds the description by reference, the "block N" prefix of its messages,
// and the text so far. The first fault throws, so no partial text is returned.
class Writer {
 public:
  Writer(const BlockDescription& b, int number)
      : b_(b), block_("block " + std::to_string(number)) {}

  std::string run() {
    title(b_.title, "title");
    for (std::size_t k = 0; k < b_.keywords.size(); ++k)
      line(keyword_line(b_.keywords[k], "keyword line " + std::to_string(k + 1)));
    layout();
    scale();
    Record o(*this, "options record (IOPT(1..20))");
    for (const int v : b_.IOPT) o.integer(v);
    line(o.text);
    Record z(*this, "excluded zones record (IZ(1..10))");
    for (const int v : b_.IZ) z.integer(v);
    line(z.text);
    subspectra();
    background();
    // IOPT[9] is IOPT(10). With 0 the counts are written even when none is given, which
    // count_lines_of refuses unless the layout has no count lines.
    if (b_.IOPT[9] == 0) {
      counts(b_.counts, "spectrum counts");
    } else if (given(b_.counts) != 0) {
      fail("spectrum counts",
           "none: IOPT(10) = " + std::to_string(b_.IOPT[9]) + " reads no counts (0 reads them)");
    }
    // out_ is moved out, so run serves a single call, which is how write_control uses it.
    return std::move(out_);
  }

 private:
  // The values of one free-format record on one line.
  struct Record {
    // Collects a record's values, separated by single blanks. record names the record in messages,
    // for example "block 2, scale record (CN NS NS1 NS2 HBRUIT), CN".
    Writer& w;
    std::string record;
    std::string text;
    Record(Writer& writer, std::string name) : w(writer), record(std::move(name)) {}
    void integer(int v) { add(std::to_string(v)); }
    void value(std::string_view name, real v) {
      // A real that is not finite is refused and shown by std::to_string as inf or nan. A finite
      // one is written at its shortest, by real_text.
      if (!std::isfinite(v))
        w.fail(record + ", " + std::string(name), "a finite number", std::to_string(v));
      add(real_text(v));
    }
    void add(const std::string& s) {
      if (!text.empty()) text.push_back(' ');
      text += s;
    }
  };

  [[noreturn]] void fail(const std::string& field, const std::string& expected,
                         const std::string& found = {}) const {
    // Every message starts with the block, as in "block 2, title: expected ...".
    throw DescriptionError(block_ + ", " + field, expected, found);
  }

  void line(std::string_view s) {
    // Every line, the last one too, ends in a line feed, so the texts of several blocks join
    // directly.
    out_ += s;
    out_.push_back('\n');
  }

  void text(std::string_view t, const std::string& field, bool whole_line) const {
    if (!is_one_line(t, whole_line))
      fail(field, std::string(whole_line ? kWholeLine : kOneLine), std::string(t));
  }

  // A keyword is a word of letters; a key may hold digits after its first
  // letter (p1, H1).
  void word(std::string_view t, const std::string& field, bool digits = false) const {
    // With digits, p1 and H1 pass and 1p fails; without digits, only letters pass. An empty word
    // fails either way.
    const auto ok = [digits](char c) { return is_letter(c) || (digits && c >= '0' && c <= '9'); };
    if (t.empty() || !is_letter(t[0]) || !std::all_of(t.begin(), t.end(), ok)) {
      fail(field,
           digits ? "a word of letters and digits, a letter first (A to Z, in any case)"
                  : "a word of letters (A to Z, in any case)",
           std::string(t));
    }
  }

  // A title line is read whole, with any character but a line end; its
  // trailing blanks are not part of the title.
  void title(const std::string& t, const std::string& field) {
    text(t, field, true);
    // The reader drops trailing blanks, so a title with a trailing space would read back shorter
    // and differ from the description.
    if (!t.empty() && t.back() == ' ')
      fail(field, "a title without trailing blanks (they are not read as part of it)", t);
    line(t);
  }

  std::string keyword_line(const KeywordLine& k, const std::string& field,
                           bool force_quotes = false) const {
    // The keyword and every key must be words. Texts and values are checked as whole-line texts
    // and quoted when needs_quotes says so; force_quotes quotes every text before the items, but
    // not the values.
    word(k.keyword, field + ", keyword");
    std::string s = k.keyword;
    for (std::size_t p = 0; p < k.positional.size(); ++p) {
      const std::string& t = k.positional[p];
      text(t, field + ", text " + std::to_string(p + 1) + " before the items", true);
      s += ' ';
      s += force_quotes || needs_quotes(t, true) ? quoted(t) : t;
    }
    for (std::size_t i = 0; i < k.items.size(); ++i) {
      const KeyItem& item = k.items[i];
      const std::string at = field + ", item " + std::to_string(i + 1);
      word(item.key, at + ", key", true);
      text(item.value, at + " (" + item.key + "), value", true);
      s += ' ' + item.key + '=' +
           (needs_quotes(item.value, false) ? quoted(item.value) : item.value);
    }
    return s;
  }

  void layout() {
    const LayoutRecord& c = b_.layout;
    Record r(*this, "layout record (NCAN NCC ISYM IFORM NPLI)");
    r.integer(c.NCAN);
    r.integer(c.NCC);
    r.integer(c.ISYM);
    r.integer(c.IFORM);
    r.integer(c.NPLI);
    line(r.text);
  }

  void scale() {
    const ScaleRecord& c = b_.scale;
    Record r(*this, "scale record (CN NS NS1 NS2 HBRUIT)");
    r.value("CN", c.CN);
    r.integer(c.NS);
    r.integer(c.NS1);
    r.integer(c.NS2);
    r.value("HBRUIT", c.HBRUIT);
    line(r.text);
  }

  // The records each subspectrum has, as the reader takes them: the
  // distribution records at NS1, records of its own outside NS1..NS2.
  void subspectra() {
    const ScaleRecord& c = b_.scale;
    // A negative NS counts as 0, and then no subspectrum may be given.
    const std::size_t ns = static_cast<std::size_t>(std::max(c.NS, 0));
    if (b_.subspectra.size() != ns) {
      fail("subspectra", "as many as the scale record's NS = " + std::to_string(c.NS),
           std::to_string(b_.subspectra.size()));
    }
    const std::string series =
        "the series NS1 = " + std::to_string(c.NS1) + " to NS2 = " + std::to_string(c.NS2);
    for (std::size_t k = 0; k < ns; ++k) {
      const int l = static_cast<int>(k) + 1;
      const SubspectrumDescription& s = b_.subspectra[k];
      const std::string sub = "subspectrum " + std::to_string(l);
      const bool head = l == c.NS1;
      // A subspectrum has records of its own when l lies strictly outside NS1..NS2, in either
      // order; the product is taken in long long so it cannot overflow. For NS = 4, NS1 = 2, NS2 =
      // 3: l = 1 gives 2 (own), l = 2 is the head, l = 3 gives 0 (a member), l = 4 gives 2 (own).
      // With NS1 = NS2 = 0, every l has its own records.
      const bool own = static_cast<long long>(l - c.NS1) * (l - c.NS2) > 0;
      // Each kind of record must be present exactly when the reader takes it, so the text reads
      // back to the same description.
      if (s.distribution.has_value() != head) {
        fail(sub, head ? "the distribution records, which " + series + " has at NS1"
                       : "no distribution records: " + series + " has them at NS1 only");
      }
      if (s.own.has_value() != own) {
        fail(sub, own ? "records of its own, being outside " + series
                      : "no records of its own, being a member of " + series);
      }
      // l = NS1 makes the product 0, so the head never has records of its own, and at most one of
      // these two calls runs.
      if (head) distribution(*s.distribution, sub);
      if (own) own_records(*s.own, sub);
    }
  }

  void distribution(const DistributionRecords& d, const std::string& sub) {
    Record r(*this, "distribution record of " + sub);
    // The 13 reals and MONOC0 share one line; NB0 goes on the next line.
    for (std::size_t k = 0; k < d.values.size(); ++k) r.value(kDistributionNames[k], d.values[k]);
    r.integer(d.MONOC0);
    line(r.text);
    Record f(*this, "distribution flags of " + sub);
    for (const int v : d.NB0) f.integer(v);
    line(f.text);
  }

  void own_records(const HyperfineRecords& h, const std::string& sub) {
    Record r(*this, "hyperfine record of " + sub);
    for (std::size_t k = 0; k < h.values.size(); ++k) r.value(kHyperfineNames[k], h.values[k]);
    r.integer(h.MONOC);
    line(r.text);
    Record f(*this, "flags of " + sub);
    for (const int v : h.NB) f.integer(v);
    f.integer(h.IOGV);
    line(f.text);
    if (h.widths.has_value() != (h.IOGV == 3)) {
      fail(sub, h.IOGV == 3 ? "a line-width record (NBG(1..8) and eight widths), as IOGV = 3 reads"
                            : "no line-width record: IOGV = " + std::to_string(h.IOGV) +
                                  " reads none (3 reads one)");
    }
    if (!h.widths) return;
    Record w(*this, "line-width record of " + sub);
    for (const int v : h.widths->NBG) w.integer(v);
    for (std::size_t k = 0; k < h.widths->widths.size(); ++k)
      w.value("width " + std::to_string(k + 1), h.widths->widths[k]);
    line(w.text);
  }

  void background() {
    // IOPT[3] is IOPT(4). Any value but 0 reads a background, and its title must be given then and
    // only then.
    const bool due = b_.IOPT[3] != 0;
    const std::string iopt4 = "IOPT(4) = " + std::to_string(b_.IOPT[3]);
    if (b_.background_title.has_value() != due) {
      fail("background title",
           due ? "a background title and counts, as " + iopt4 + " reads them"
               : "no background: " + iopt4 + " reads none (any other value reads one)");
    }
    if (!due) {
      if (given(b_.background) != 0)
        fail("background counts", "none: " + iopt4 + " reads no background");
      return;
    }
    title(*b_.background_title, "background title");
    counts(b_.background, "background counts");
  }

  static int given(const CountsDescription& c) {
    // Counts how many of the three forms are given, from 0 to 3.
    return (c.file ? 1 : 0) + (c.counts.empty() ? 0 : 1) + (c.lines.empty() ? 0 : 1);
  }

  // The number of count lines of the layout; NCC must be at least 1 to find
  // them.
  long long count_lines(const std::string& what) const {
    const LayoutRecord& c = b_.layout;
    if (c.NCC < 1) {
      fail(what, "NCC of at least 1 in the layout record, to know its count lines",
           "NCC = " + std::to_string(c.NCC));
    }
    // Rounds NCAN / NCC up: NCAN 256 with NCC 8 gives 32 lines, and NCAN 100 gives 13. An NCAN of
    // 0 or below gives 0.
    return std::max(0LL, (static_cast<long long>(c.NCAN) + c.NCC - 1) / c.NCC);
  }

  // The layout's count-line test as the reader makes it before a FILE line,
  // NCC taken within the fields of the layout.
  bool reads_as_counts(std::string_view l) const {
    const LayoutRecord& c = b_.layout;
    // The clamp keeps the field count handed to is_count_line within 1..count_fields(IFORM),
    // whatever NCC holds.
    return is_count_line(l, c.IFORM, std::clamp(c.NCC, 1, count_fields(c.IFORM)));
  }

  void counts(const CountsDescription& c, const std::string& what) {
    if (given(c) > 1)
      fail(what, "one of a FILE line, the counts, or the lines kept as they stood; found more");
    // At most one form is left by now, so the branch picks the one given; with none given,
    // count_lines_of gets the empty list.
    if (c.file) {
      file_line(*c.file, what);
    } else if (!c.lines.empty()) {
      kept_lines(c.lines, what);
    } else {
      count_lines_of(c.counts, what);
    }
  }

  // The path is quoted when the line would read as a count line otherwise:
  // "FILE 4711" is a count line of layout 1.
  void file_line(const KeywordLine& k, const std::string& what) {
    const std::string field = "FILE line of the " + what;
    if (!same_word(k.keyword, "FILE")) fail(field, "the keyword FILE (in any case)", k.keyword);
    if (k.positional.size() != 1) {
      fail(field, "one path before the items",
           std::to_string(k.positional.size()) + " texts before the items");
    }
    std::string l = keyword_line(k, field);
    // The retry quotes only the path; the items keep their own quoting.
    if (reads_as_counts(l)) l = keyword_line(k, field, true);
    line(l);
  }

  void kept_lines(const std::vector<std::string>& lines, const std::string& what) {
    const long long n = count_lines(what);
    if (static_cast<long long>(lines.size()) != n) {
      fail(what,
           std::to_string(n) + " lines for NCAN = " + std::to_string(b_.layout.NCAN) +
               " and NCC = " + std::to_string(b_.layout.NCC),
           std::to_string(lines.size()));
    }
    // The size check comes first, so lines[0] exists here. A first line whose first word is FILE
    // would read as a FILE line unless it passes the count-line test, so such a line must be given
    // as the file instead.
    if (same_word(first_word(lines[0]), "FILE") && !reads_as_counts(lines[0])) {
      fail(what + ", line 1", "a line that does not read as a FILE line (give it as the file)",
           lines[0]);
    }
    for (std::size_t k = 0; k < lines.size(); ++k)
      text(lines[k], what + ", line " + std::to_string(k + 1), true);
    for (const std::string& l : lines) line(l);
  }

  // Count lines: the channel of the line's first count in the label's four
  // columns (stars when it has more digits, as an I4 field shows it), then
  // NCC counts right-aligned in their fields, one blank column after each
  // field in layout 2.
  void count_lines_of(const std::vector<int>& counts, const std::string& what) {
    const LayoutRecord& c = b_.layout;
    const long long n = count_lines(what);
    // An NCAN of 0 or below with no counts writes nothing.
    if (n == 0 && counts.empty()) return;
    const int fields = count_fields(c.IFORM);
    const std::string layout = "IFORM = " + std::to_string(c.IFORM);
    // count_lines has made NCC at least 1; here it must also fit the fields of the layout.
    if (c.NCC > fields) {
      fail(what,
           "NCC of 1 to " + std::to_string(fields) +
               " in the layout record, to write counts "
               "in layout " +
               layout,
           "NCC = " + std::to_string(c.NCC));
    }
    const auto ncc = static_cast<std::size_t>(c.NCC);
    const auto size = static_cast<std::size_t>(n) * ncc;
    // Every field of every line is written, so the last line is full: NCAN 100 with NCC 8 needs 13
    // lines and 104 counts.
    if (counts.size() != size) {
      fail(what,
           std::to_string(size) + " counts: every field of the " + std::to_string(n) +
               " count lines of NCAN = " + std::to_string(c.NCAN) +
               " and NCC = " + std::to_string(c.NCC),
           std::to_string(counts.size()));
    }
    const auto width = static_cast<std::size_t>(field_width(c.IFORM));
    for (std::size_t j = 0; j < counts.size(); j += ncc) {
      const std::string channel = std::to_string(j + 1);
      // The label is the 1-based channel of the line's first count, so with NCC 8 the second line
      // is labelled 9. Channels of five digits or more show ****.
      std::string l = channel.size() <= 4 ? std::string(4 - channel.size(), ' ') + channel : "****";
      for (std::size_t k = j; k < j + ncc; ++k) {
        const std::string v = std::to_string(counts[k]);
        // A count wider than its field cannot be written: -1234567 takes 8 columns, which fits
        // layout 1 but not the 7 columns of layout 3.
        if (v.size() > width) {
          fail(what + ", count " + std::to_string(k + 1),
               "a count of at most " + std::to_string(width) + " columns, the field of layout " +
                   layout,
               v);
        }
        // In layout 2 the blank goes before every field except the line's first.
        if (c.IFORM == 2 && k > j) l.push_back(' ');
        l.append(width - v.size(), ' ');
        l += v;
      }
      line(l);
    }
  }

  const BlockDescription& b_;
  std::string block_;
  std::string out_;
};

}  // namespace

bool is_one_line(std::string_view t, bool whole_line) {
  return std::none_of(t.begin(), t.end(), [whole_line](char c) {
    // A whole line may hold tabs and other control characters but no line end. A one-line text may
    // hold no C0 control and no DEL. Bytes from 0x80 up pass both tests.
    if (whole_line) return c == '\n' || c == '\r';
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

std::string real_text(real v) {
  char buf[32];
  // std::to_chars without a format gives the shortest text that reads back to the same float: 0.1f
  // as 0.1, 1e20f as 1e+20.
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

std::string write_control(const BlockDescription& block, int number) {
  // number is used only to name the block in messages.
  return Writer(block, number).run();
}

std::string write_control(std::span<const BlockDescription> blocks) {
  std::string s;
  // Blocks are numbered from 1 in messages. The first fault throws, so no text is returned for any
  // block.
  for (std::size_t k = 0; k < blocks.size(); ++k)
    s += write_control(blocks[k], static_cast<int>(k) + 1);
  return s;
}

}  // namespace hf
