// The JSON form of a block description.
#include "block/description_json.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "block/description_error.hpp"
#include "block/record_names.hpp"
#include "block/write_control.hpp"

namespace hf {

namespace {

using json = nlohmann::ordered_json;

// A double from here on rounds to infinity as a float.
constexpr double kFloatOverflow = 0x1.ffffffp127;

constexpr std::string_view kOneLine =
    "a text of one line (no line break or other control character)";
constexpr std::string_view kWholeLine = "a text of one line (no line feed or carriage return)";

// The double whose shortest text is v's: 0.1f as 0.1, not 0.10000000149011612.
json number(real v) {
  // A real that is not finite has no JSON number, so it goes out as null. A finite one goes
  // through real_text, the float's shortest text, and is read back as a double, so the JSON holds
  // the decimal 0.1; real_of reads that decimal back as the same float.
  if (!std::isfinite(v)) return nullptr;
  const std::string t = real_text(v);
  double d = 0.0;
  std::from_chars(t.data(), t.data() + t.size(), d);
  return d;
}

// Items as an object, or as [key, value] pairs when a key repeats.
json items_json(const std::vector<KeyItem>& items) {
  // Each item is compared with the ones before it, stopping at the first repeat. In an object,
  // items a=1, b=2, a=3 would overwrite o["a"] with 3 and lose the first item, so they go out as
  // [["a","1"],["b","2"],["a","3"]], in order.
  bool repeats = false;
  for (std::size_t i = 0; i < items.size() && !repeats; ++i)
    for (std::size_t k = 0; k < i && !repeats; ++k) repeats = items[k].key == items[i].key;
  if (repeats) {
    json a = json::array();
    for (const KeyItem& i : items) a.push_back(json::array({i.key, i.value}));
    return a;
  }
  json o = json::object();
  for (const KeyItem& i : items) o[i.key] = i.value;
  return o;
}

json keyword_json(const KeywordLine& k) {
  // The keyword comes first, texts only when there are any, and items always, as {} when there are
  // none.
  json j = {{"keyword", k.keyword}};
  if (!k.positional.empty()) j["texts"] = k.positional;
  j["items"] = items_json(k.items);
  return j;
}

// A FILE line: its path; the keyword only when not written FILE.
json file_json(const KeywordLine& k) {
  json j = json::object();
  // file_of takes a missing keyword as FILE, so only another spelling (file, File) is written, and
  // it reads back as written.
  if (k.keyword != "FILE") j["keyword"] = k.keyword;
  // One text is the path. Any other number of texts, which the writer refuses for a FILE line, is
  // kept as a list.
  if (k.positional.size() == 1) {
    j["path"] = k.positional[0];
  } else {
    j["texts"] = k.positional;
  }
  j["items"] = items_json(k.items);
  return j;
}

void add_counts(json& j, const CountsDescription& c) {
  // Each form is written only when it holds something, so a description with none adds no member
  // and counts_of reads it back as empty.
  if (!c.counts.empty()) j["counts"] = c.counts;
  if (c.file) j["file"] = file_json(*c.file);
  if (!c.lines.empty()) j["lines"] = c.lines;
}

template <std::size_t N>
json numbers(const std::array<real, N>& v) {
  json a = json::array();
  for (const real x : v) a.push_back(number(x));
  return a;
}

json distribution_json(const DistributionRecords& d) {
  json j = json::object();
  for (std::size_t k = 0; k < d.values.size(); ++k)
    j[std::string(kDistributionNames[k])] = number(d.values[k]);
  j["MONOC0"] = d.MONOC0;
  j["NB0"] = d.NB0;
  return j;
}

json own_json(const HyperfineRecords& h) {
  json j = json::object();
  for (std::size_t k = 0; k < h.values.size(); ++k)
    j[std::string(kHyperfineNames[k])] = number(h.values[k]);
  j["MONOC"] = h.MONOC;
  j["NB"] = h.NB;
  j["IOGV"] = h.IOGV;
  // NBG and widths appear only with the line-width record, which own_of accepts only with IOGV =
  // 3.
  if (h.widths) {
    j["NBG"] = h.widths->NBG;
    j["widths"] = numbers(h.widths->widths);
  }
  return j;
}

// ---------------------------------------------------------------------------
// From JSON: each reader takes the value and its path, and throws DescriptionError
// naming the path.

[[noreturn]] void fail(const std::string& path, const std::string& expected,
                       const std::string& found = {}) {
  throw DescriptionError(path, expected, found);
}

std::string shown(const json& v) {
  // A text is shown as it stands, without JSON quotes; DescriptionError makes its control
  // characters visible.
  if (v.is_string()) return v.get<std::string>();
  // A value that is not finite, which JSON text cannot hold but a program
  // that builds the form can (a float of Python): named, not dumped as null.
  if (v.is_number_float() && !std::isfinite(v.get<double>()))
    return std::isnan(v.get<double>()) ? "nan" : v.get<double>() > 0.0 ? "inf" : "-inf";
  // Any other value is dumped compactly with non-ASCII left as is, and invalid UTF-8 is replaced
  // instead of making dump throw.
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// "a, b or c".
std::string listed(std::initializer_list<std::string_view> names) {
  std::string s;
  std::size_t k = 0;
  for (const std::string_view n : names) {
    // For a, b, c the second name gets ", " and the third " or ", giving "a, b or c"; a single
    // name comes back alone.
    if (k > 0) s += k + 1 == names.size() ? " or " : ", ";
    s += n;
    ++k;
  }
  return s;
}

// Checks that v is an object whose members are among `names`.
void object(const json& v, const std::string& path, std::initializer_list<std::string_view> names,
            std::string_view what) {
  if (!v.is_object()) fail(path, "an object (" + std::string(what) + ")", shown(v));
  // This fails on the first member that is not in names and shows its key; the values are checked
  // later by the readers that take them.
  for (const auto& [key, value] : v.items()) {
    if (std::find(names.begin(), names.end(), key) == names.end())
      fail(path, "the members " + listed(names) + " only", key);
  }
}

const json* member(const json& o, std::string_view key) {
  const auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

int integer(const json& v, const std::string& path) {
  // A non-negative integer may be held as unsigned (the parser does so) and a negative one as
  // signed, so each is range-checked in its own type. A float such as 3.0 is neither and fails, as
  // do 2147483648 and -2147483649.
  if (v.is_number_unsigned()) {
    if (v.get<unsigned long long>() <= static_cast<unsigned long long>(INT_MAX))
      return static_cast<int>(v.get<unsigned long long>());
  } else if (v.is_number_integer()) {
    const long long x = v.get<long long>();
    if (x >= INT_MIN && x <= INT_MAX) return static_cast<int>(x);
  }
  fail(path, "an integer from " + std::to_string(INT_MIN) + " to " + std::to_string(INT_MAX),
       shown(v));
}

// The float of the number's decimal, as the control-file reader takes a real
// from its text: the double's shortest decimal read as a float. Rounding the
// double to a float instead would round twice, and miss the float whose
// shortest decimal it is for a few values (7.038531e-26f). A value below the
// smallest float is 0, as in the control file.
real real_of(const json& v, const std::string& path) {
  if (v.is_number()) {
    const double d = v.get<double>();
    // Every d that passes has a finite float. Its shortest decimal (0.1 for the double 0.1) is
    // then parsed as a float by from_chars.
    if (std::isfinite(d) && std::fabs(d) < kFloatOverflow) {
      char buf[32];
      const char* end = std::to_chars(buf, buf + sizeof buf, d).ptr;
      real x = 0.0f;
      const auto r = std::from_chars(buf, end, x);
      // from_chars reports a decimal below the smallest float as out of range. It becomes a zero
      // of d's sign, so -1e-50 gives -0.0f.
      if (r.ec == std::errc::result_out_of_range) return std::signbit(d) ? -0.0f : 0.0f;
      return x;
    }
  }
  fail(path, "a finite number within single precision (magnitude at most 3.4028235e38)", shown(v));
}

std::string text(const json& v, const std::string& path, bool whole_line = false) {
  const std::string_view expected = whole_line ? kWholeLine : kOneLine;
  if (!v.is_string()) fail(path, std::string(expected), shown(v));
  const std::string& s = v.get_ref<const std::string&>();
  if (!is_one_line(s, whole_line)) fail(path, std::string(expected), s);
  return s;
}

void check_list(const json& v, const std::string& path, std::size_t n, std::string_view what) {
  // n = 0 accepts a list of any length. A list of the wrong length is reported by its size: IOPT
  // with 19 items gives expected "a list of 20 integers", found "a list of 19".
  if (!v.is_array() || (n != 0 && v.size() != n)) {
    const std::string expected =
        "a list of " + (n != 0 ? std::to_string(n) + " " : std::string()) + std::string(what);
    fail(path, expected, v.is_array() ? "a list of " + std::to_string(v.size()) : shown(v));
  }
}

std::string at(const std::string& path, std::size_t k) {
  return path + "[" + std::to_string(k) + "]";
}

template <std::size_t N>
void integers(const json* v, const std::string& path, std::array<int, N>& out) {
  // An absent member leaves out as it was, at the record's default zeros. A given member must have
  // exactly N items, each checked at its own path, such as block.IOPT[3].
  if (v == nullptr) return;
  check_list(*v, path, N, "integers");
  for (std::size_t k = 0; k < N; ++k) out[k] = integer((*v)[k], at(path, k));
}

template <std::size_t N>
void reals(const json* v, const std::string& path, std::array<real, N>& out) {
  if (v == nullptr) return;
  check_list(*v, path, N, "numbers");
  for (std::size_t k = 0; k < N; ++k) out[k] = real_of((*v)[k], at(path, k));
}

std::vector<KeyItem> items_of(const json& v, const std::string& path) {
  std::vector<KeyItem> items;
  // Both forms that items_json writes are read here; the pairs keep their order and any repeats.
  // Only the line rules are checked: keys by the one-line rule, values by the whole-line rule.
  // Whether a key is a word is the writer's check.
  if (v.is_object()) {
    for (const auto& [key, value] : v.items()) {
      const std::string p = path + "." + key;
      // The failure names the items path and not p, so the faulty key is not echoed into the path;
      // it is shown as found instead.
      if (!is_one_line(key, false)) fail(path, "keys that are " + std::string(kOneLine), key);
      items.push_back({key, text(value, p, true)});
    }
    return items;
  }
  if (!v.is_array())
    fail(path, "an object of key: value texts, or a list of [key, value] pairs", shown(v));
  for (std::size_t k = 0; k < v.size(); ++k) {
    const std::string p = at(path, k);
    const json& pair = v[k];
    // Each pair must be a two-item list. Its key is checked at [0] by the one-line rule and its
    // value at [1] by the whole-line rule.
    if (!pair.is_array() || pair.size() != 2) fail(p, "a pair [key, value] of texts", shown(pair));
    items.push_back({text(pair[0], at(p, 0)), text(pair[1], at(p, 1), true)});
  }
  return items;
}

std::vector<std::string> texts(const json& v, const std::string& path, bool whole_line) {
  check_list(v, path, 0, "texts");
  std::vector<std::string> out;
  for (std::size_t k = 0; k < v.size(); ++k) out.push_back(text(v[k], at(path, k), whole_line));
  return out;
}

KeywordLine keyword_of(const json& v, const std::string& path) {
  object(v, path, {"keyword", "texts", "items"}, "a keyword line");
  KeywordLine k;
  const json* keyword = member(v, "keyword");
  // The keyword must be given, but here it is only checked as a one-line text; the writer checks
  // that it is a word. Texts and items that are left out stay empty.
  if (keyword == nullptr) fail(path + ".keyword", "the keyword (a text)");
  k.keyword = text(*keyword, path + ".keyword");
  if (const json* t = member(v, "texts")) k.positional = texts(*t, path + ".texts", true);
  if (const json* i = member(v, "items")) k.items = items_of(*i, path + ".items");
  return k;
}

KeywordLine file_of(const json& v, const std::string& path) {
  object(v, path, {"keyword", "path", "items"}, "a FILE line");
  KeywordLine k;
  // The keyword defaults to FILE and the path becomes the line's single text, which is the shape
  // file_json writes and the writer requires.
  k.keyword = "FILE";
  if (const json* w = member(v, "keyword")) k.keyword = text(*w, path + ".keyword");
  const json* p = member(v, "path");
  if (p == nullptr) fail(path + ".path", "the path of the data file (a text)");
  k.positional.push_back(text(*p, path + ".path", true));
  if (const json* i = member(v, "items")) k.items = items_of(*i, path + ".items");
  return k;
}

// The counts of a spectrum or of its background, in one of three forms.
CountsDescription counts_of(const json& o, const std::string& path) {
  CountsDescription c;
  const json* counts = member(o, "counts");
  const json* file = member(o, "file");
  const json* lines = member(o, "lines");
  std::vector<std::string> given;
  if (counts != nullptr) given.emplace_back("counts");
  if (file != nullptr) given.emplace_back("file");
  if (lines != nullptr) given.emplace_back("lines");
  // Giving more than one form fails, naming those given in this order: "counts and file", or
  // "counts, file and lines" for all three. Giving none leaves the description empty.
  if (given.size() > 1) {
    std::string found = given[0];
    for (std::size_t k = 1; k < given.size(); ++k)
      found += (k + 1 == given.size() ? " and " : ", ") + given[k];
    fail(path, "one of counts, file or lines", found);
  }
  if (counts != nullptr) {
    check_list(*counts, path + ".counts", 0, "integers");
    for (std::size_t k = 0; k < counts->size(); ++k)
      c.counts.push_back(integer((*counts)[k], at(path + ".counts", k)));
  }
  if (file != nullptr) c.file = file_of(*file, path + ".file");
  if (lines != nullptr) c.lines = texts(*lines, path + ".lines", true);
  return c;
}

DistributionRecords distribution_of(const json& v, const std::string& path) {
  object(v, path,
         {"DI0", "PDI", "GA", "H1", "SQ0", "PSQ", "CH0", "PCH", "ETA0", "TETA0", "GAMA0", "BETA0",
          "ALFA0", "MONOC0", "NB0"},
         "the distribution records");
  DistributionRecords d;
  // When left out, GA and H1 (indexes 2 and 3 of kDistributionNames) take 0.1 and 100000 and the
  // other reals take 0. Any given member overrides these.
  d.values[2] = 0.1f;
  d.values[3] = 100000.0f;
  for (std::size_t k = 0; k < d.values.size(); ++k) {
    const std::string name(kDistributionNames[k]);
    if (const json* x = member(v, name)) d.values[k] = real_of(*x, path + "." + name);
  }
  if (const json* x = member(v, "MONOC0")) d.MONOC0 = integer(*x, path + ".MONOC0");
  integers(member(v, "NB0"), path + ".NB0", d.NB0);
  return d;
}

HyperfineRecords own_of(const json& v, const std::string& path) {
  object(v, path,
         {"DI", "GA", "H1", "SQ", "CH", "ETA", "TETA", "GAMA", "BETA", "ALFA", "MONOC", "NB",
          "IOGV", "NBG", "widths"},
         "a subspectrum's own records");
  HyperfineRecords h;
  // These are the same defaults for GA and H1, here at indexes 1 and 2 of kHyperfineNames.
  h.values[1] = 0.1f;
  h.values[2] = 100000.0f;
  for (std::size_t k = 0; k < h.values.size(); ++k) {
    const std::string name(kHyperfineNames[k]);
    if (const json* x = member(v, name)) h.values[k] = real_of(*x, path + "." + name);
  }
  if (const json* x = member(v, "MONOC")) h.MONOC = integer(*x, path + ".MONOC");
  integers(member(v, "NB"), path + ".NB", h.NB);
  if (const json* x = member(v, "IOGV")) h.IOGV = integer(*x, path + ".IOGV");
  const json* nbg = member(v, "NBG");
  const json* widths = member(v, "widths");
  // With IOGV = 3 the record exists even when NBG and widths are left out, and then it is all
  // zeros. With any other IOGV, including the default 0 when IOGV is left out, giving either
  // member fails; the error names NBG when both are given.
  if (h.IOGV == 3) {
    h.widths.emplace();
    integers(nbg, path + ".NBG", h.widths->NBG);
    reals(widths, path + ".widths", h.widths->widths);
  } else if (nbg != nullptr || widths != nullptr) {
    fail(path + (nbg != nullptr ? ".NBG" : ".widths"),
         "no line-width record with IOGV = " + std::to_string(h.IOGV) + " (IOGV = 3 has one)");
  }
  return h;
}

}  // namespace

json description_to_json(const BlockDescription& b) {
  // ordered_json keeps the members in the order written, which follows the control file. A
  // subspectrum with neither record becomes {}.
  json j = json::object();
  j["title"] = b.title;
  json keywords = json::array();
  for (const KeywordLine& k : b.keywords) keywords.push_back(keyword_json(k));
  j["keywords"] = std::move(keywords);
  const LayoutRecord& c = b.layout;
  j["layout"] = {
      {"NCAN", c.NCAN}, {"NCC", c.NCC}, {"ISYM", c.ISYM}, {"IFORM", c.IFORM}, {"NPLI", c.NPLI}};
  const ScaleRecord& s = b.scale;
  j["scale"] = {{"CN", number(s.CN)},
                {"NS", s.NS},
                {"NS1", s.NS1},
                {"NS2", s.NS2},
                {"HBRUIT", number(s.HBRUIT)}};
  j["IOPT"] = b.IOPT;
  j["IZ"] = b.IZ;
  json subspectra = json::array();
  for (const SubspectrumDescription& sub : b.subspectra) {
    json o = json::object();
    if (sub.distribution) o["distribution"] = distribution_json(*sub.distribution);
    if (sub.own) o["own"] = own_json(*sub.own);
    subspectra.push_back(std::move(o));
  }
  j["subspectra"] = std::move(subspectra);
  const CountsDescription& bg = b.background;
  // The background object is written when any part of it is present. The spectrum's own counts
  // form is merged into the block object itself, next to layout and scale.
  if (b.background_title || bg.file || !bg.counts.empty() || !bg.lines.empty()) {
    json o = json::object();
    if (b.background_title) o["title"] = *b.background_title;
    add_counts(o, bg);
    j["background"] = std::move(o);
  }
  add_counts(j, b.counts);
  return j;
}

BlockDescription description_from_json(const json& j, const std::string& where) {
  // The counts, file and lines members belong to the spectrum's counts, which counts_of reads
  // later from this same object.
  object(j, where,
         {"title", "keywords", "layout", "scale", "IOPT", "IZ", "subspectra", "background",
          "counts", "file", "lines"},
         "a block");
  BlockDescription b;
  if (const json* t = member(j, "title")) b.title = text(*t, where + ".title", true);
  if (const json* k = member(j, "keywords")) {
    const std::string path = where + ".keywords";
    check_list(*k, path, 0, "keyword lines");
    for (std::size_t n = 0; n < k->size(); ++n)
      b.keywords.push_back(keyword_of((*k)[n], at(path, n)));
  }
  if (const json* s = member(j, "subspectra")) {
    const std::string path = where + ".subspectra";
    check_list(*s, path, 0, "subspectra");
    for (std::size_t n = 0; n < s->size(); ++n) {
      const std::string p = at(path, n);
      object((*s)[n], p, {"distribution", "own"}, "a subspectrum");
      SubspectrumDescription sub;
      if (const json* d = member((*s)[n], "distribution"))
        sub.distribution = distribution_of(*d, p + ".distribution");
      if (const json* o = member((*s)[n], "own")) sub.own = own_of(*o, p + ".own");
      b.subspectra.push_back(std::move(sub));
    }
  }
  if (const json* bg = member(j, "background")) {
    const std::string path = where + ".background";
    object(*bg, path, {"title", "counts", "file", "lines"}, "the background");
    const json* t = member(*bg, "title");
    // A background must carry its title, because the title's presence is what the writer matches
    // against IOPT(4).
    if (t == nullptr) fail(path + ".title", "the background title (a text)");
    b.background_title = text(*t, path + ".title", true);
    b.background = counts_of(*bg, path);
  }
  // The counts and subspectra are read before the layout and scale because their sizes give the
  // defaults of NCAN and NS.
  b.counts = counts_of(j, where);

  LayoutRecord& c = b.layout;
  c = {256, 8, 0, 1, 513};
  // Given counts set NCAN to their number unless layout.NCAN overrides it. For example, 256 counts
  // with the default NCC of 8 make 32 full count lines.
  if (!b.counts.counts.empty()) c.NCAN = static_cast<int>(b.counts.counts.size());
  if (const json* l = member(j, "layout")) {
    const std::string path = where + ".layout";
    object(*l, path, {"NCAN", "NCC", "ISYM", "IFORM", "NPLI"}, "the layout record");
    int* const fields[] = {&c.NCAN, &c.NCC, &c.ISYM, &c.IFORM, &c.NPLI};
    const char* const names[] = {"NCAN", "NCC", "ISYM", "IFORM", "NPLI"};
    for (std::size_t k = 0; k < 5; ++k)
      if (const json* x = member(*l, names[k])) *fields[k] = integer(*x, path + "." + names[k]);
  }
  ScaleRecord& s = b.scale;
  // CN defaults to 0.078125 and NS to the number of subspectra given. NS1, NS2 and HBRUIT stay 0.
  s.CN = 0.078125f;
  s.NS = static_cast<int>(b.subspectra.size());
  if (const json* r = member(j, "scale")) {
    const std::string path = where + ".scale";
    object(*r, path, {"CN", "NS", "NS1", "NS2", "HBRUIT"}, "the scale record");
    if (const json* x = member(*r, "CN")) s.CN = real_of(*x, path + ".CN");
    if (const json* x = member(*r, "NS")) s.NS = integer(*x, path + ".NS");
    if (const json* x = member(*r, "NS1")) s.NS1 = integer(*x, path + ".NS1");
    if (const json* x = member(*r, "NS2")) s.NS2 = integer(*x, path + ".NS2");
    if (const json* x = member(*r, "HBRUIT")) s.HBRUIT = real_of(*x, path + ".HBRUIT");
  }
  // IOPT and IZ that are left out stay all zero, so IOPT(4) and IOPT(10) are 0: the writer then
  // reads no background, but does read the counts.
  integers(member(j, "IOPT"), where + ".IOPT", b.IOPT);
  integers(member(j, "IZ"), where + ".IZ", b.IZ);
  return b;
}

}  // namespace hf
