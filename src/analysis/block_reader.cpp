#include "analysis/block_reader.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "analysis/calibration.hpp"
#include "analysis/data_input.hpp"
#include "analysis/keywords.hpp"
#include "analysis/velocity_axis.hpp"
#include "data/lectu.hpp"
#include "fit/layout.hpp"
#include "model/thick.hpp"
#include "text/errors.hpp"
#include "text/reader.hpp"

namespace hf {

namespace {

constexpr int kControl = 9;

// A value as it was written: the shortest text that reads back as it.
template <class T>
std::string number_text(T v) {
  char buf[32];
  const auto e = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, e.ptr);
}

// What an unknown keyword line may also be: the record that follows the
// keyword lines.
constexpr std::string_view kLayoutInstead =
    "the layout record (NCAN NCC ISYM IFORM NPLI) as numbers";

// Reads the records of one block in order. Once the block is abandoned the
// reader goes on "dry": it reads the remaining records of the block, echoes
// nothing and enters nothing in the parameter table, so that the next block
// starts at its own title.
//
// Every value read is kept in the block's description (b.description), as the
// record's targets hold it after the read; in replay the values come from a
// description instead of the lines, and everything after the reading of
// each record is the same.
class BlockReader {
 public:
  BlockReader(Records& r, Block& b, const CalibrationBook* book)
      : r_(r), b_(b), book_(book), in_(r.io.in(kControl)), description_(b.description) {
    description_ = BlockDescription{};
    description_.title = b_.title_line;
  }
  BlockReader(Records& r, Block& b, const BlockDescription& description,
              const CalibrationBook* book)
      : r_(r),
        b_(b),
        book_(book),
        in_(r.io.in(kControl)),
        description_(b.description),
        replay_(true) {
    if (&description != &description_) description_ = description;
  }

  bool run();

 private:
  // A fault met while reading past an abandoned block is most likely caused by
  // what abandoned it (its message is in the report): the diagnostic says so.
  std::string where(const std::string& record) const {
    return "block " + std::to_string(b_.number) + (live_ ? ", " : " (abandoned), ") + record;
  }
  // Where the line just read is, or the record of the description.
  LinePlace place(const std::string& record) const {
    if (replay_) return {in_.name(), 0, where(record), true};
    return {in_.name(), in_.line_number(), where(record)};
  }
  // A record the description lacks.
  [[noreturn]] void missing(const std::string& record, const std::string& expected) const {
    throw InputError(InputError::InDescription{}, in_.name(), where(record), expected);
  }
  // One record: read from its lines into its targets, each value then kept in
  // the description at the same place (`kept`); in replay the values kept
  // in the description are put into the targets instead.
  void read(const std::string& record, std::initializer_list<Target> targets,
            std::initializer_list<Target> kept) {
    assert(targets.size() == kept.size());
    if (!replay_)
      read_free(in_, where(record), std::span<const Target>(targets.begin(), targets.size()));
    const Target* k = kept.begin();
    for (const Target& t : targets) {
      std::visit(
          [&](auto* target) {
            auto* value = std::get<decltype(target)>(*k);
            if (replay_) {
              *target = *value;
            } else {
              *value = *target;
            }
          },
          t);
      ++k;
    }
  }
  // The part of the description a record is kept in: made when reading
  // the text; in replay, a part the description lacks is refused.
  template <class T>
  T& part(std::optional<T>& p, const std::string& record, const std::string& expected) {
    if (!p) {
      if (replay_) missing(record, expected);
      p.emplace();
    }
    return *p;
  }
  SubspectrumDescription& subspectrum_description(int l, const std::string& record);
  void abandon(const std::string& message) {
    if (!live_) return;
    write_abandon(r_, message);
    b_.abandoned = message;
    live_ = false;
  }

  void keyword_lines();
  void thick_values();
  void base_line_values();
  void check_thicknesses();
  void texture_values();
  void layout();
  int block_channels() const;
  void scale();
  void subspectrum(int l);
  void series_records(int l);
  void own_records(int l, int (&f)[9]);
  void enter(int l, bool from_series, const int (&f)[9]);
  void background();
  void counts(int dest, const std::string& record);
  void replay_counts(int dest, const std::string& record);
  void skip_counts(CountsDescription& kept, const std::string& record);
  void keep_lines_read_past(CountsDescription& kept, std::vector<std::string> lines);
  bool file_line_due(const CountsDescription& kept) const;
  std::pair<std::string, DataFileOptions> file_line(CountsDescription& kept,
                                                    const std::string& record);
  void file_counts(int dest, CountsDescription& kept, const std::string& record);
  CountsDescription& counts_description(int dest) {
    return dest == 2 ? description_.background : description_.counts;
  }

  // The fold point of the block's velocity calibration, when it has one.
  const GivenFoldPoint* fold_point() {
    given_ = given_fold_point(r_, b_);
    return given_ ? &*given_ : nullptr;
  }

  // The search for the fold point: over the window of its FOLDPOINT line (or
  // FOLD line). A fold in pairs about a point of its own, and halves fitted
  // unfolded at an offset of their own, keep the search for the report only,
  // so an edge there does not abandon the block.
  FoldSearch fold_search() const {
    const FoldWindowOptions& w = b_.options.fold_window;
    FoldSearch s;
    s.wide = w.wide;
    s.low = w.low.value_or(0.0);
    s.high = w.high.value_or(0.0);
    const BlockOptions& o = b_.options;
    s.edge_abandons = !(o.fold.present && o.fold.point) && !(o.unfold.present && o.unfold.offset);
    return s;
  }

  Records& r_;
  Block& b_;
  const CalibrationBook* book_;
  LineSource& in_;  // in replay, a source of no lines that bears the run's name
  BlockDescription& description_;
  bool replay_ = false;
  std::optional<GivenFoldPoint> given_;
  bool live_ = true;
  int layout_line_ = 0;
};

SubspectrumDescription& BlockReader::subspectrum_description(int l, const std::string& record) {
  const auto k = static_cast<std::size_t>(l - 1);
  if (description_.subspectra.size() <= k) {
    if (replay_) {
      missing(record, "the records of subspectrum " + std::to_string(l) + " (NS = " +
                          std::to_string(r_.un.NS) + "); the description holds those of " +
                          std::to_string(description_.subspectra.size()) + " subspectra");
    }
    description_.subspectra.resize(k + 1);
  }
  return description_.subspectra[k];
}

// Keyword lines between the title and the layout record set the block's
// options (see analysis/keywords.hpp).
void BlockReader::keyword_lines() {
  std::vector<std::string> positional;
  // A calibration may be fitted on a velocity table: it finds the table's scale.
  const auto check = [this](const LinePlace& place, const std::string& line) {
    const VelocityOptions& v = b_.options.velocity;
    if (b_.options.calibration.present && v.any() &&
        (v.present() || v.apply_nonlinear || v.table.empty())) {
      throw_at(place,
               "a block that either calibrates (CALIBRATION) or takes a calibration "
               "(VELOCITY), not both",
               line);
    }
  };
  if (replay_) {
    for (const KeywordLine& line : description_.keywords) {
      const LinePlace place = this->place("keyword line");
      apply_keyword_line(line, block_keywords(), b_.options, positional, place, kLayoutInstead);
      check(place, keyword_line_text(line));
    }
    return;
  }
  while (const auto line = in_.peek()) {
    if (!is_keyword_line(*line)) return;
    in_.next();
    // A layout record mistyped with a letter first reads as a keyword line:
    // the message names both.
    const LinePlace place = this->place("keyword line");
    std::vector<std::string> written;
    KeywordLine kept = read_keyword_line(*line, place, &written);
    apply_keyword_line(kept, block_keywords(), b_.options, positional, place, kLayoutInstead,
                       written);
    description_.keywords.push_back(std::move(kept));
    check(place, std::string(*line));
  }
}

// THICK: the transmission integral, once IOPT(3) gives the natural width.
void BlockReader::thick_values() {
  const ThickOptions& o = b_.options.thick;
  if (!o.on) return;
  if (r_.IOPT(16) > 0) {
    abandon("THICK: the transmission integral and the convolution IOPT(16) = " +
            std::to_string(r_.IOPT(16)) + " are two line shapes; use one of them");
    return;
  }
  Blockv& v = r_.blockv;
  v.thick = true;
  v.V(kGS) = o.gs_given ? static_cast<real>(o.gs) : natural_width(r_.IOPT(3));
  v.V(kFS) = static_cast<real>(o.fs);
  v.NBV(kGS) = o.fit_gs ? 1 : 0;
  v.NBV(kFS) = o.fit_fs ? 1 : 0;
  if (!(o.gs > 0.0) && o.gs_given) {
    abandon("THICK gs = " + number_text(o.gs) + ": the source full width must be above 0 mm/s");
  } else if (o.gs > static_cast<double>(kMaxSourceWidth)) {
    abandon("THICK gs = " + number_text(o.gs) + ": the source full width must be at most " +
            number_text(kMaxSourceWidth) + " mm/s");
  } else if (!(o.fs >= 0.0 && o.fs <= 1.0)) {
    abandon("THICK fs = " + number_text(o.fs) +
            ": the source recoil-free fraction must lie in 0..1");
  }
}

// BASELINE: the curvature of the base line, fixed or adjusted.
void BlockReader::base_line_values() {
  const BaseLineOptions& o = b_.options.curve;
  if (!o.on) return;
  Blockv& v = r_.blockv;
  v.curved = true;
  v.V(kP1) = static_cast<real>(o.p1);
  v.V(kP2) = static_cast<real>(o.p2);
  v.NBV(kP1) = o.fit_p1 ? 1 : 0;
  v.NBV(kP2) = o.fit_p2 ? 1 : 0;
}

// In the transmission-integral mode H1 is an effective thickness: 0 to
// kMaxThickness (a height in counts left from a thin block is refused here).
void BlockReader::check_thicknesses() {
  if (!r_.blockv.thick || !live_) return;
  for (int l = 1; l <= r_.un.NS; ++l) {
    if (const real t = r_.th.PSUB(3, l); t < 0.0f || t > kMaxThickness) {
      abandon("THICK: H1 of subspectrum " + std::to_string(l) + " = " + number_text(t) +
              " is an effective thickness and must be within 0.." + number_text(kMaxThickness));
      return;
    }
  }
}

// TEXTURE lines, once the subspectra are read: each names one of them, which
// is a powder (the texture averages over field directions), once.
void BlockReader::texture_values() {
  if (!live_) return;
  Texture& x = r_.texture;
  const std::string ns = std::to_string(r_.un.NS);
  for (const TextureOptions& o : b_.options.textures) {
    const int l = o.sub;
    const std::string sub = " (subspectrum " + std::to_string(l) + ")";
    if (l > r_.un.NS) {
      abandon("TEXTURE sub=" + std::to_string(l) + ": the block's subspectra are 1 to NS = " + ns);
      return;
    }
    if (x.on(l) != 0) {
      abandon("TEXTURE sub=" + std::to_string(l) + " is given twice; one line per subspectrum");
      return;
    }
    if (!(o.c >= 0.0 && o.c <= 1.0)) {
      abandon("TEXTURE c = " + number_text(o.c) + sub +
              ": the texture <cos2 theta> must lie in 0..1 (1/3 is the powder)");
      return;
    }
    if (r_.th.MONOC(l) == 1) {
      abandon("TEXTURE" + sub +
              " and the single-crystal mode MONOC = 1 exclude each other; a texture is a "
              "powder's field directions spread about the gamma ray");
      return;
    }
    x.on(l) = 1;
    x.C(l) = static_cast<real>(o.c);
    x.NBC(l) = o.fit ? 1 : 0;
  }
}

void BlockReader::layout() {
  Lect& c = r_.lect;
  LayoutRecord& k = description_.layout;
  read("layout record (NCAN NCC ISYM IFORM NPLI)", {&c.NCAN, &c.NCC, &c.ISYM, &c.IFORM, &c.NPLI},
       {&k.NCAN, &k.NCC, &k.ISYM, &k.IFORM, &k.NPLI});
  layout_line_ = in_.line_number();
  resolve_npli(c);
  r_.io.list(Io::kConsole, "NCAN=", c.NCAN, "NCC=", c.NCC, "ISYM=", c.ISYM);
  r_.io.write(r_.report(), "(1X,'  NCAN=',I4,' NCC=',I2,' ISYM=',I2,' NPLI=',I4)", c.NCAN, c.NCC,
              c.ISYM, c.NPLI);
  try {
    check_layout(r_);
  } catch (const BlockAbandoned& e) {
    abandon(e.what());
  }
}

// The working channels the block's spectrum will have, as known once its
// options are read: those of its counts, of a spectrum without counts
// (IOPT(10) = 1), or of the spectrum it refits.
int BlockReader::block_channels() const {
  const int o = r_.IOPT(10);
  // Counts, and background counts too, set N from the layout.
  if (o == 0 || Background(r_.IOPT(4)).read()) return working_channels(r_.lect);
  if (o == 1) return r_.lect.NCAN;
  return b_.previous_n >= 1 && b_.previous_n <= kMaxChannels ? b_.previous_n : r_.un.N;
}

void BlockReader::scale() {
  Un& u = r_.un;
  Comp& c = r_.comp;
  ScaleRecord& k = description_.scale;
  read("scale record (CN NS NS1 NS2 HBRUIT)", {&r_.gra.CN, &u.NS, &c.NS1, &c.NS2, &u.HBRUIT},
       {&k.CN, &k.NS, &k.NS1, &k.NS2, &k.HBRUIT});
  if (!live_) return;
  r_.io.write(r_.report(),
              "(1X,'  CN=',F7.5,'  NS =',I2,'  NS1 = ',I2,'  NS2=',I2,'  HBRUIT=',F10.5)",
              r_.gra.CN, u.NS, c.NS1, c.NS2, u.HBRUIT);
  r_.io.list(Io::kConsole, "VITESSE =", r_.gra.CN, " NS =", u.NS, " NS1 = ", c.NS1, "NS2=", c.NS2,
             "HBRUIT=", u.HBRUIT);
  if (b_.options.velocity.present()) {
    try {
      take_velocity(r_, b_, book_, in_.name());
    } catch (const BlockAbandoned& e) {
      abandon(e.what());
      return;
    }
  }
  // Line positions are divided by the step: 0 would make every value of the
  // fit NaN (a step left out, or written with a decimal comma, reads as 0).
  if (r_.gra.CN == 0.0f) {
    abandon("CN = 0: the velocity step must not be 0");
  } else if (!velocity_step_usable(r_.gra.CN)) {
    // A step of 1e-40 reads as a subnormal number: every line position
    // divided by it overflows and the fit ends in NaN.
    abandon("CN = " + number_text(r_.gra.CN) +
            " in the scale record (CN NS NS1 NS2 HBRUIT): the velocity step must be a normal "
            "number of magnitude at least " +
            number_text(kMinVelocityStep) + " mm/s");
  }
}

// R6d and R7d: the distribution series, read at its first member.
void BlockReader::series_records(int l) {
  Parsup& s = r_.parsup;
  Parhyp& p = r_.parhyp;
  const std::string sub = " of subspectrum " + std::to_string(l);
  const std::string record = "distribution record" + sub +
                             " (DI0 PDI GA H1 SQ0 PSQ CH0 PCH ETA0 TETA0 GAMA0 BETA0 ALFA0 MONOC0)";
  DistributionRecords& d = part(
      subspectrum_description(l, record).distribution, record,
      "the distribution record and flags of the series' first member NS1 = " + std::to_string(l));
  auto& v = d.values;
  read(record,
       {&s.DI0, &s.PDI, &p.GA, &p.H1, &s.SQ0, &s.PSQ, &s.CH0, &s.PCH, &s.ETA0, &s.TETA0, &s.GAMA0,
        &s.BETA0, &s.ALFA0, &s.MONOC0},
       {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11],
        &v[12], &d.MONOC0});
  if (live_) {
    r_.io.write(r_.report(),
                "(5X,'DI0',2X,'PDI',2X,'GA',8X,'H1',7X,'SQ',5X,'PSQ',4X,'CH0',4X,'PCH',4X,'ETA',"
                "4X,'TETA0',2X,'GAMA0',2X,'BETA0',2X,'ALFA0',2X,'MONOC0')");
    r_.io.write(r_.report(), "(3X,3F5.3,F12.3,9F7.2,I6)", s.DI0, s.PDI, p.GA, p.H1, s.SQ0, s.PSQ,
                s.CH0, s.PCH, s.ETA0, s.TETA0, s.GAMA0, s.BETA0, s.ALFA0, s.MONOC0);
  }
  FArray1<int, 10>& nb0 = s.NB0;
  auto& f = d.NB0;
  read("distribution flags" + sub + " (NB0(1..10))",
       {&nb0(1), &nb0(2), &nb0(3), &nb0(4), &nb0(5), &nb0(6), &nb0(7), &nb0(8), &nb0(9), &nb0(10)},
       {&f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9]});
  if (!live_) return;
  r_.io.write(r_.report(), "('  NB0 ',10I3,/)", std::span<const int>(nb0.data(), 10));
  for (int k = 1; k <= 10; ++k) {
    if (nb0(k) < 0 || nb0(k) > 3) {
      abandon("subspectrum " + std::to_string(l) + ": distribution flag NB0(" + std::to_string(k) +
              ") = " + std::to_string(nb0(k)) + "; flags must be 0, 1, 2 or 3");
      return;
    }
  }
}

// R6, R7 and R8 of a subspectrum outside the series. f(1..8) receives the
// line-width flags of R8.
void BlockReader::own_records(int l, int (&f)[9]) {
  Parhyp& p = r_.parhyp;
  FArray1<int, 10>& nb = r_.parsup.NB;
  const std::string sub = " of subspectrum " + std::to_string(l);
  if (r_.IOPT(10) != 2) razhyp(r_);
  const std::string record =
      "hyperfine record" + sub + " (DI GA H1 SQ CH ETA TETA GAMA BETA ALFA MONOC)";
  HyperfineRecords& h = part(subspectrum_description(l, record).own, record,
                             "the hyperfine record and flags of subspectrum " + std::to_string(l) +
                                 ", which is not a member of the distribution series NS1..NS2");
  auto& v = h.values;
  read(record,
       {&p.DI, &p.GA, &p.H1, &p.SQ, &p.CH, &p.ETA, &p.TETA, &p.GAMA, &p.BETA, &p.ALFA, &p.MONOC},
       {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &h.MONOC});
  if (live_) {
    r_.io.write(r_.report(),
                "(5X,'DI',8X,'GA',7X,'H1',10X,' SQ',7X,'CH',10X,'ETA',6X,'TETA',6X,'GAMA',6X,"
                "'BETA',5X,'ALFA',5X,'MONOC')");
    r_.io.write(r_.report(), "(3X,F5.3,F10.3,F12.3,7F10.3,I8)", p.DI, p.GA, p.H1, p.SQ, p.CH, p.ETA,
                p.TETA, p.GAMA, p.BETA, p.ALFA, p.MONOC);
  }
  int iogv = 0;
  auto& g = h.NB;
  read("flags" + sub + " (NB(1..10) IOGV)",
       {&nb(1), &nb(2), &nb(3), &nb(4), &nb(5), &nb(6), &nb(7), &nb(8), &nb(9), &nb(10), &iogv},
       {&g[0], &g[1], &g[2], &g[3], &g[4], &g[5], &g[6], &g[7], &g[8], &g[9], &h.IOGV});
  if (live_) {
    r_.io.list(Io::kConsole, "NB ", std::span<const int>(nb.data(), 10), "IOGV", iogv);
    r_.io.write(r_.report(), "('  NB  ',10I3,4X,' IOGV  ',I2,/)",
                std::span<const int>(nb.data(), 10), iogv);
  }
  if (iogv == 3) {
    std::array<real, 8> widths{};
    const std::string width_record = "line-width record" + sub + " (NBG(1..8) and eight widths)";
    WidthRecord& w = part(h.widths, width_record, "the line-width record, which IOGV = 3 asks for");
    auto& n = w.NBG;
    auto& x = w.widths;
    read(width_record,
         {&f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &widths[0], &widths[1],
          &widths[2], &widths[3], &widths[4], &widths[5], &widths[6], &widths[7]},
         {&n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6], &n[7], &x[0], &x[1], &x[2], &x[3], &x[4],
          &x[5], &x[6], &x[7]});
    if (live_)
      r_.io.list(Io::kConsole, std::span<const int>(f + 1, 8), std::span<const real>(widths));
  }
  if (!live_) return;
  r_.th.IOGV(l) = iogv;
  if (iogv < 0 || iogv > 3) {
    abandon("subspectrum " + std::to_string(l) + ": IOGV = " + std::to_string(iogv) +
            "; the line-width mode must be 0, 1, 2 or 3");
    return;
  }
  for (int k = 1; k <= 10; ++k) {
    if (nb(k) < 0 || nb(k) > 3) {
      abandon("subspectrum " + std::to_string(l) + ": flag NB(" + std::to_string(k) +
              ") = " + std::to_string(nb(k)) + "; flags must be 0, 1, 2 or 3");
      return;
    }
  }
  // Lines of their own width: the common width GA is then not adjusted.
  if (iogv == 1 || iogv == 2) nb(2) = 0;
}

// Enters subspectrum l in the parameter table with its flags; the adjusted
// entries get their positions in B once every subspectrum is read.
void BlockReader::enter(int l, bool from_series, const int (&f)[9]) {
  Th& t = r_.th;
  const Parhyp& p = r_.parhyp;
  const FArray1<int, 10>& nb = r_.parsup.NB;
  const int iogv = from_series ? 0 : t.IOGV(l);
  const real values[10] = {p.DI, p.GA, p.H1, p.SQ, p.CH, p.ETA, p.TETA, p.GAMA, p.BETA, p.ALFA};
  for (int k = 1; k <= 10; ++k) t.PSUB(k, l) = values[k - 1];
  t.MONOC(l) = p.MONOC;
  t.IOGV(l) = iogv;
  for (int k = 1; k <= 10; ++k) {
    t.NB(k, l) = nb(k);
    if (nb(k) == 2 && (l == 1 || (t.NB(k, l - 1) != 1 && t.NB(k, l - 1) != 2))) {
      abandon("subspectrum " + std::to_string(l) + ": " +
              kValueNames[static_cast<std::size_t>(k - 1)] + " is tied (flag 2) to subspectrum " +
              std::to_string(l - 1) +
              (l == 1 ? ", which does not exist" : ", which neither adjusts nor ties it"));
      return;
    }
  }
  int flags[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (iogv == 2) {
    flags[2] = flags[3] = flags[4] = 1;
  } else if (iogv == 3) {
    for (int j = 1; j <= 8; ++j) flags[j] = f[j];
  } else if (iogv != 0) {
    flags[1] = flags[3] = 1;
  }
  for (int j = 1; j <= 8; ++j) {
    t.NBG(j, l) = flags[j];
    if (iogv != 0) t.GVT(j, l) = p.GA;
  }
}

void BlockReader::subspectrum(int l) {
  Comp& c = r_.comp;
  r_.parhyp.MONOC = 0;
  r_.parsup.NB.fill(0);
  int f[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  const bool member = static_cast<long long>(l - c.NS1) * (l - c.NS2) <= 0;
  // A member of the series after its first has no records of its own.
  if (member && l != c.NS1)
    subspectrum_description(l, "subspectrum " + std::to_string(l) + " of the distribution series");
  if (l == c.NS1) series_records(l);
  if (member) {
    super(r_, l);
  } else {
    own_records(l, f);
  }
  if (live_) enter(l, member, f);
}

// A FILE line stands where count lines are due, and only when the count
// layout of the block would not read it as a count line: its first word is
// FILE (in any case) and a field of the layout is not an integer. A line such
// as "FILE 4711" reads as counts. NCC outside the layout's range (in an
// abandoned block) is taken as the nearest allowed value.
bool BlockReader::file_line_due(const CountsDescription& kept) const {
  if (replay_) return kept.file.has_value();
  const auto line = in_.peek();
  if (!line || !first_word_is(*line, "FILE")) return false;
  const Lect& c = r_.lect;
  const int ncc = std::clamp(c.NCC, 1, count_fields(c.IFORM));
  return !is_count_line(*line, c.IFORM, ncc);
}

// The FILE line: its path and the data-file options, the block's defaults
// (its DATA line) overridden by the line's own keys.
std::pair<std::string, DataFileOptions> BlockReader::file_line(CountsDescription& kept,
                                                               const std::string& record) {
  BlockOptions o = b_.options;
  std::vector<std::string> positional;
  const std::span<const KeywordRule> table(&file_keyword(), 1);
  if (replay_) {
    apply_keyword_line(*kept.file, table, o, positional, place("FILE line of the " + record));
  } else {
    const auto line = in_.next();
    kept.file =
        parse_keyword_line(*line, table, o, positional, place("FILE line of the " + record));
  }
  return {positional.at(0), o.data};
}

void BlockReader::file_counts(int dest, CountsDescription& kept, const std::string& record) {
  const auto [path, options] = file_line(kept, record);
  try {
    DataFileInfo info;
    const std::vector<int> raw = read_file_counts(in_.name(), path, options, r_.lect.NCAN,
                                                  dest == 2 ? "background" : "spectrum", info);
    const std::optional<DataFileInfo>& bg = b_.background_file;
    if (dest == 1 && bg && bg->held != info.held) {
      throw BlockAbandoned(
          describe_input(bg->resolved, bg->last_line, "data file of the background",
                         "as many counts as the data file of the spectrum " + info.path +
                             " holds (" + std::to_string(info.held) + ")",
                         std::to_string(bg->held) + " counts"));
    }
    std::string format = info.format;
    if (!info.layout.empty()) format += " (" + info.layout + ")";
    for (char& ch : format) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string from = std::to_string(info.first);
    const std::string to = std::to_string(info.first + info.channels - 1);
    const std::string of = std::to_string(info.held);
    r_.io.write(r_.report(), "(1X,'  FILE ',A)", info.path);
    r_.io.write(r_.report(), "(1X,'  FORMAT ',A,'  CHANNELS ',A,' TO ',A,' OF ',A)", format, from,
                to, of);
    r_.io.list(Io::kConsole, "FILE " + info.path + "  " + format + "  CHANNELS " + from + " TO " +
                                 to + " OF " + of);
    lectu(r_, dest, raw, fold_point(), fold_search());
    (dest == 2 ? b_.background_file : b_.spectrum_file) = info;
  } catch (const BlockAbandoned& e) {
    abandon(e.what());
  }
}

// The count lines an abandoned block reads past are kept as counts when each
// reads as a count line of the block's layout (a block abandoned only for
// want of a calibration made before it, when the blocks are read without
// fitting, reads them as counts when read back), else as the lines they are.
void BlockReader::keep_lines_read_past(CountsDescription& kept, std::vector<std::string> lines) {
  const Lect& c = r_.lect;
  const bool layout = c.NCC >= 1 && c.NCC <= count_fields(c.IFORM);
  if (!layout || !std::all_of(lines.begin(), lines.end(), [&c](const std::string& line) {
        return is_count_line(line, c.IFORM, c.NCC);
      })) {
    kept.lines = std::move(lines);
    return;
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  LineSource src(in_.name(), text);
  kept.counts.resize(lines.size() * static_cast<std::size_t>(c.NCC));
  for (std::size_t j = 0; j < lines.size(); ++j)
    read_count_line(src, c.IFORM, c.NCC, kept.counts.data() + j * static_cast<std::size_t>(c.NCC),
                    "counts");
}

void BlockReader::skip_counts(CountsDescription& kept, const std::string& record) {
  // A FILE line is one line, also in a block read past: its keys are still
  // checked, its file is not opened.
  if (file_line_due(kept)) {
    file_line(kept, record);
    return;
  }
  const Lect& c = r_.lect;
  if (c.NCC < 1) {
    const std::string expected = "NCC of at least 1 (with NCC = " + std::to_string(c.NCC) +
                                 " the count lines of the block cannot be found)";
    if (replay_) missing("layout record", expected);
    throw InputError(in_.name(), layout_line_, where("layout record"), expected);
  }
  const long long lines = (static_cast<long long>(c.NCAN) + c.NCC - 1) / c.NCC;
  if (replay_) {
    const auto held = static_cast<long long>(
        kept.lines.empty() ? (kept.counts.size() + static_cast<std::size_t>(c.NCC) - 1) /
                                 static_cast<std::size_t>(c.NCC)
                           : kept.lines.size());
    if (held < lines) {
      missing(record, std::to_string(lines) + " count lines of NCC = " + std::to_string(c.NCC) +
                          " counts for NCAN = " + std::to_string(c.NCAN) +
                          "; the description holds " + std::to_string(held));
    }
    return;
  }
  std::vector<std::string> past;
  for (long long j = 0; j < lines; ++j) {
    const auto line = in_.next();
    if (!line) throw InputError(in_.name(), 0, where(record), "a count line");
    past.emplace_back(*line);
  }
  keep_lines_read_past(kept, std::move(past));
}

// The counts of a description: the count lines' fields, or the lines an
// abandoned block read past as they stood, read now as count lines.
void BlockReader::replay_counts(int dest, const std::string& record) {
  const Lect& c = r_.lect;
  const CountsDescription& kept = counts_description(dest);
  const std::string layout = "NCAN = " + std::to_string(c.NCAN) + " (" +
                             std::to_string((c.NCAN + c.NCC - 1) / c.NCC) +
                             " lines of NCC = " + std::to_string(c.NCC) + ")";
  std::vector<int> from_lines;
  if (kept.counts.empty() && !kept.lines.empty()) {
    for (const std::string& line : kept.lines) {
      if (!is_count_line(line, c.IFORM, c.NCC)) {
        throw InputError(InputError::InDescription{}, in_.name(), where(record),
                         "count lines of IFORM = " + std::to_string(c.IFORM) + " and " + layout,
                         line);
      }
      const std::size_t at = from_lines.size();
      from_lines.resize(at + static_cast<std::size_t>(c.NCC));
      LineSource src(in_.name(), line);
      read_count_line(src, c.IFORM, c.NCC, from_lines.data() + at, record);
    }
  }
  const std::vector<int>& fields = from_lines.empty() ? kept.counts : from_lines;
  const std::string asks = dest == 2 ? "IOPT(4) = " + std::to_string(r_.IOPT(4))
                                     : "IOPT(10) = " + std::to_string(r_.IOPT(10));
  if (fields.empty())
    missing(record, "the counts of " + layout + " or a FILE line, which " + asks + " asks for");
  const std::size_t lines = static_cast<std::size_t>((c.NCAN + c.NCC - 1) / c.NCC);
  if (fields.size() < static_cast<std::size_t>(c.NCAN) ||
      fields.size() > lines * static_cast<std::size_t>(c.NCC)) {
    throw InputError(InputError::InDescription{}, in_.name(), where(record),
                     "the counts of " + layout + ", " + std::to_string(c.NCAN) + " to " +
                         std::to_string(lines * static_cast<std::size_t>(c.NCC)) + " of them",
                     std::to_string(fields.size()) + " counts");
  }
  try {
    lectu_lines(r_, dest, fields, fold_point(), fold_search());
  } catch (const BlockAbandoned& e) {
    abandon(e.what());
  }
}

void BlockReader::counts(int dest, const std::string& record) {
  CountsDescription& kept = counts_description(dest);
  if (!live_) {
    skip_counts(kept, record);
    return;
  }
  if (file_line_due(kept)) {
    file_counts(dest, kept, record);
    return;
  }
  if (replay_) {
    replay_counts(dest, record);
    return;
  }
  try {
    kept.counts = read_count_lines(r_, dest);
    lectu_lines(r_, dest, kept.counts, fold_point(), fold_search());
  } catch (const BlockAbandoned& e) {
    abandon(e.what());
  } catch (const InputError& e) {
    // The count reader names the record only; the diagnostic names the block.
    throw InputError(e.file(), e.line(), where(e.record()), e.expected(), e.found());
  }
}

void BlockReader::background() {
  Un& u = r_.un;
  if (live_) r_.io.write(r_.report(), "('1','   COMPOSANTE  DONNEE  ',/,/,/)");
  if (replay_) {
    if (!description_.background_title) {
      missing("background title", "the background's title and counts, which IOPT(4) = " +
                                      std::to_string(r_.IOPT(4)) + " asks for");
    }
    b_.background = title_of(*description_.background_title);
  } else {
    std::string line;
    auto title = read_title(in_, &line);
    if (!title) throw InputError(in_.name(), 0, where("background title"), "a title line");
    b_.background = *title;
    description_.background_title = line.substr(0, line.find_last_not_of(' ') + 1);
  }
  if (live_) r_.io.list(Io::kConsole, b_.background);
  counts(2, "background counts");
  if (!live_) return;
  // The background is a shape about its own level: its mean over the first ten
  // channels is taken off.
  real m = 0.0f;
  for (int k = 1; k <= 10; ++k) m = m + u.BRUIT(k) / 10.0f;
  for (int i = 1; i <= u.N; ++i) u.BRUIT(i) = u.BRUIT(i) - m;
}

bool BlockReader::run() {
  Un& u = r_.un;
  Lect& c = r_.lect;
  keyword_lines();
  take_fit_line(b_.options.fit, b_.fit_options);
  layout();
  scale();
  FArray1<int, 20>& o = r_.opt.IOPT;
  auto& ko = description_.IOPT;
  read("options record (IOPT(1..20))",
       {&o(1),  &o(2),  &o(3),  &o(4),  &o(5),  &o(6),  &o(7),  &o(8),  &o(9),  &o(10),
        &o(11), &o(12), &o(13), &o(14), &o(15), &o(16), &o(17), &o(18), &o(19), &o(20)},
       {&ko[0],  &ko[1],  &ko[2],  &ko[3],  &ko[4],  &ko[5],  &ko[6],  &ko[7],  &ko[8],  &ko[9],
        &ko[10], &ko[11], &ko[12], &ko[13], &ko[14], &ko[15], &ko[16], &ko[17], &ko[18], &ko[19]});
  if (live_) r_.io.write(r_.report(), "(2X,' OPTIONS ',20I3)", std::span<const int>(o.data(), 20));
  FArray1<int, 10>& z = r_.deux.IZ;
  auto& kz = description_.IZ;
  read("excluded zones record (IZ(1..10))",
       {&z(1), &z(2), &z(3), &z(4), &z(5), &z(6), &z(7), &z(8), &z(9), &z(10)},
       {&kz[0], &kz[1], &kz[2], &kz[3], &kz[4], &kz[5], &kz[6], &kz[7], &kz[8], &kz[9]});
  if (live_) {
    // Zone bounds are channel numbers: from 1000 working channels on they
    // need a fourth column.
    const std::span<const int> zones(z.data(), 10);
    if (digits(block_channels()) <= 3) {
      r_.io.write(r_.report(), "(2X,'       IZ',10I3,/)", zones);
    } else {
      r_.io.write(r_.report(), "(2X,'       IZ',10I4,/)", zones);
    }
    write_fit_options(r_, b_.fit_options);
  }
  thick_values();
  base_line_values();

  // Without counts of its own a block refits the spectrum left by the block
  // before: over that spectrum's channels, not over a default 256, which
  // would fit channels it never had.
  if (r_.IOPT(10) != 0 && r_.IOPT(10) != 1 && b_.previous_n >= 1 && b_.previous_n <= kMaxChannels)
    u.N = b_.previous_n;
  if (r_.IOPT(10) == 1) {
    if (c.NCAN < 1 || c.NCAN > kMaxChannels) {
      abandon("IOPT(10) = 1 makes a spectrum of NCAN = " + std::to_string(c.NCAN) +
              " channels; it must have 1 to " + std::to_string(kMaxChannels));
    } else {
      u.N = c.NCAN;
    }
  }
  const std::string max_ns = std::to_string(kMaxSubspectra);
  if (u.NS > kMaxSubspectra) {
    abandon("NOMBRE DE SOUS-SPECTRES SUPERIEUR A " + max_ns + " (NS = " + std::to_string(u.NS) +
            ")");
  } else if (u.NS < 0) {
    abandon("NS = " + std::to_string(u.NS) + ": the number of subspectra must lie in 0.." + max_ns);
  }
  const Comp& cp = r_.comp;
  const bool no_series = cp.NS1 == 0 && cp.NS2 == 0;
  if (!no_series && !(cp.NS1 >= 1 && cp.NS1 <= cp.NS2 && cp.NS2 <= u.NS)) {
    abandon("NS1 = " + std::to_string(cp.NS1) + ", NS2 = " + std::to_string(cp.NS2) +
            ": a distribution series needs 1 <= NS1 <= NS2 <= NS (or NS1 = NS2 = 0 for none)");
  }
  for (int l = 1; l <= u.NS; ++l) subspectrum(l);
  // A calibration block without subspectra gets the standard's sextet here,
  // before the checks of thicknesses and textures that apply to it too.
  if (live_ && b_.options.calibration.present) {
    const std::string why = prepare_calibration_block(r_, b_.options.calibration);
    if (!why.empty()) abandon(why);
  }
  check_thicknesses();
  texture_values();
  if (Background(r_.IOPT(4)).read()) background();
  if (live_) b_.layout = FitLayout::build(r_);
  if (live_ && u.NP > kMaxParams) {
    abandon("  NOMBRE DE PARAMETRES AJUSTABLES SUPERIEUR A " + std::to_string(kMaxParams) + "  ");
  }
  if (r_.IOPT(10) == 0) counts(1, "spectrum counts");
  if (live_) check_velocity_layout(r_, b_);
  if (live_ && (b_.options.velocity.own_axis() || b_.options.velocity.apply_nonlinear ||
                b_.options.velocity.sine_drive)) {
    try {
      take_velocity_axis(r_, b_, in_.name());
    } catch (const BlockAbandoned& e) {
      abandon(e.what());
    }
  }
  return live_;
}

}  // namespace

bool read_block(Records& r, Block& b, const CalibrationBook* book) {
  BlockReader reader(r, b, book);
  return reader.run();
}

bool read_block(Records& r, Block& b, const BlockDescription& description,
                const CalibrationBook* book) {
  BlockReader reader(r, b, description, book);
  return reader.run();
}

void take_fit_line(const FitLineOptions& line, FitOptions& o) {
  if (line.sigma) o.stop = *line.sigma ? StopRule::sigma : StopRule::relative;
  if (line.passes) o.max_passes = *line.passes;
  if (line.tolerance) o.tolerance = static_cast<real>(*line.tolerance);
}

bool read_block_title(LineSource& in, Block& b) {
  std::string line;
  auto title = read_title(in, &line);
  if (!title) return false;
  // Blank lines after the last block end the file as its end would: they
  // begin no block.
  if (title->find_first_not_of(' ') == std::string::npos && in.rest_blank()) return false;
  b.title = *title;
  b.title_line = line.substr(0, line.find_last_not_of(' ') + 1);
  return true;
}

std::vector<BlockDescription> read_control_descriptions(const std::string& path) {
  return read_control_descriptions(LineSource::from_file(path));
}

std::vector<BlockDescription> read_control_descriptions(std::string_view text,
                                                        const std::string& name) {
  return read_control_descriptions(LineSource(name, text));
}

std::vector<BlockDescription> read_control_descriptions(LineSource control) {
  std::ostringstream sink;
  const auto r = std::make_unique<Records>();
  r->io.set_console(sink);
  r->io.set_error(sink);
  r->io.keep_in_memory();
  for (int unit = 0; unit < 64; ++unit) r->io.discard_writes(unit);
  r->io.attach_input(kControl, std::move(control));
  raz(*r);
  std::vector<BlockDescription> descriptions;
  for (int number = 1; number <= kMaxBlocks; ++number) {
    Block b;
    if (!read_block_title(r->io.in(kControl), b)) break;
    b.number = number;
    b.previous_n = r->un.N;
    raz(*r);
    r->fig = Figures{};
    try {
      read_block(*r, b);
    } catch (const BlockAbandoned&) {
      // Its message is the run's to give; what was read is kept.
    }
    descriptions.push_back(std::move(b.description));
  }
  return descriptions;
}

}  // namespace hf
