// Series of blocks: the SERIES line read, the blocks of a global series read
// ahead and fitted together, every block's results written from the global
// fit, the sequential starts, and the series section of the report.
#include "analysis/series.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "analysis/block_reader.hpp"
#include "analysis/calibration.hpp"
#include "analysis/fit_driver.hpp"
#include "analysis/paired_fold.hpp"
#include "analysis/unfold.hpp"
#include "fit/calc.hpp"
#include "text/errors.hpp"
#include "view/plot.hpp"

namespace hf {

namespace {

constexpr int kControl = 9;

// Tells the user what is wrong with a series: in the report and on the console.
void tell(Records& r, const std::string& message) { write_abandon(r, message); }

// Cuts only blanks, not tabs, from both ends: "  Fe 300K  " gives "Fe 300K", and an all-blank or
// empty title gives an empty string, since find_first_not_of then returns npos.
std::string trim(std::string s) {
  const auto b = s.find_first_not_of(' ');
  const auto e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A title cut or padded to 40 characters, for the series table.
std::string title40(const std::string& title) {
  // The 40 padding blanks come first, then the cut, so "ABC" gives ABC and 37 blanks, and a
  // 50-character title loses its last 10.
  return (title + std::string(40, ' ')).substr(0, 40);
}

// The values the series table shows by default: every value of the block
// fitted on its own and not shared.
std::vector<SeriesValue> default_shown(const Records& r, const std::vector<SeriesValue>& shared) {
  // Rows k 1..10 within each subspectrum in turn, so the table lists subspectrum 1's values before
  // subspectrum 2's. A value with any flag but 1 is left out, and so is one named in `shared`.
  std::vector<SeriesValue> v;
  for (int l = 1; l <= r.un.NS; ++l) {
    for (int k = 1; k <= 10; ++k) {
      const SeriesValue s{k, l};
      if (r.th.NB(k, l) == 1 && std::find(shared.begin(), shared.end(), s) == shared.end())
        v.push_back(s);
    }
  }
  return v;
}

// Both layouts must name the same value at every position m, by kind, index and subspectrum. Only
// then can the previous block's B be copied position by position into this block's B.
bool same_layout(const FitLayout& a, const FitLayout& b) {
  if (a.size() != b.size()) return false;
  for (int m = 1; m <= a.size(); ++m) {
    const FitLayout::Entry x = a.entry(m);
    const FitLayout::Entry y = b.entry(m);
    if (x.kind != y.kind || x.index != y.index || x.l != y.l) return false;
  }
  return true;
}

}  // namespace

// Console and error text go to `sink`. The listing and units 12 to 16 get string streams that the
// records own, so what is written on them is dropped with the records.
void quiet_records(Records& r, std::ostream& sink) {
  r.io.set_console(sink);
  r.io.set_error(sink);
  for (const int unit : {Io::kListing, 12, 13, 14, 15, 16})
    r.io.attach(unit, std::make_unique<std::ostringstream>());
}

real noise_weight(const Records& r) {
  const real base = r.deux.BASE;
  // A BASE of 400 gives a weight of 0.0025. A base line of 0 or below gives 1, which keeps the
  // division away from zero.
  return base > 0.0f ? 1.0f / base : 1.0f;
}

void take_global_block(Records& r, Block& b, const GlobalResult& g, std::size_t k) {
  const GlobalBlockResult& mine = g.blocks[k];
  const FitLayout& layout = b.layout;
  const int NP = layout.size();
  // Block k's values are copied over the records' B, and calc then computes YCALC from them, so
  // the SSQ below is that of the global values.
  std::copy(mine.B.begin(), mine.B.end(), r.un.B.data());
  calc(r, layout);
  Un& u = r.un;
  real SSQ = 0.0f;
  for (int i = 1; i <= u.N; ++i) {
    const real d = u.YEXP(i) - u.YCALC(i);
    SSQ = SSQ + r.deux.W(i) * (d * d);
  }
  // The sum runs over this block's channels only, with the block's own weights W. It is the SSQ
  // the report divides by N - NP.
  r.vir.SSQ = SSQ;
  // The report takes a deviation as sqrt(|inverse| SSQ / (N - NP)) of the
  // block, its own unweighted sums: the global inverse is scaled so that it
  // gives sqrt(|inverse| g.scale), the deviation of the global fit.
  const int dof = u.N - NP;
  real scale = 1.0f;
  // With g.scale 2.0, SSQ 100 and dof 50, SSQ/dof is 2 and scale is 1. Without degrees of freedom,
  // or with a zero SSQ, the covariance is taken as it is.
  if (dof > 0 && SSQ > 0.0f) scale = g.scale / (SSQ / static_cast<real>(dof));
  // The block's covariance is stored column by column: element (i, j) is at (i-1) + NP(j-1), so
  // for NP 3, (2, 3) is at index 7.
  for (int j = 1; j <= NP; ++j) {
    for (int i = 1; i <= NP; ++i)
      r.vir.ANORM(i, j) = mine.covariance[static_cast<std::size_t>((i - 1) + NP * (j - 1))] * scale;
  }
  b.fit = g.fit;
  b.fit.SSQ = SSQ;
  r.comp.NPASS = g.fit.passes;
  r.fig.singular = g.singular;
  // A fit that hit the pass limit with a singular matrix is reported as singular.
  if (b.fit.reason == StopReason::pass_limit && g.singular) b.fit.reason = StopReason::singular;
}

GlobalObserver global_pass_writer(Records& r) {
  // The lambda keeps a reference to r, so the records must outlive the observer. The console gets
  // only the shared values, not the pass number or the cut.
  return [&r](int pass, std::span<const real> shared, bool cut) {
    r.io.write(r.report(), "(1X,'  NUMERO DU PASSAGE ',I6)", pass);
    r.io.write(r.report(), "(1X,' B COMMUNS ',8E12.5)", shared);
    r.io.write(Io::kConsole, "(1X,' B COMMUNS ',8E12.5)", shared);
    if (cut) r.io.write(r.report(), "(1X,' COUPURE   PAR    NMAX ')");
  };
}

std::string no_effect_text(const GlobalResult& g, std::span<const GlobalBlock> parts,
                           const std::string& counts) {
  // no_effect_block counts blocks from 1, and 0 stands for a shared value. max(…, 1) then takes
  // the first block's layout. A parameter number past the layout's size is the block's velocity
  // scale.
  const FitLayout& layout =
      parts[static_cast<std::size_t>(std::max(g.no_effect_block, 1) - 1)].layout;
  return counts + " do not depend on " +
         (g.fit.parameter > layout.size()
              ? std::string("the ratio or the offset of its velocity scale")
              : layout.name(g.fit.parameter));
}

std::vector<SeriesValue> parse_series_values(const std::string& text, std::string& message) {
  std::vector<SeriesValue> out;
  message.clear();
  std::size_t at = 0;
  // The `<=` makes the text after the last comma an item too. An empty text is thus one empty
  // item, and so is a trailing comma; both fail below as an unknown name.
  while (at <= text.size()) {
    // A missing comma gives npos, which min turns into the text's end, so the last item runs to
    // the end.
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    at = comma + 1;
    const std::size_t colon = item.find(':');
    std::string name = item.substr(0, colon);
    // Names are upper-cased before the lookup, so "h1:2" reads as H1 of subspectrum 2.
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
      return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    const auto k = std::find(kValueNames.begin(), kValueNames.end(), name);
    int l = 0;
    // Without a colon, or with nothing after it, the item has no number. The loop below then never
    // runs, because `number` starts false.
    bool number = colon != std::string::npos && colon + 1 < item.size();
    for (std::size_t i = colon + 1; number && i < item.size(); ++i) {
      // The check of l < 100000 comes before each digit is added, so at most six digits are read
      // and l cannot overflow an int. A seventh digit makes the item an error.
      number = std::isdigit(static_cast<unsigned char>(item[i])) != 0 && l < 100000;
      if (number) l = l * 10 + (item[i] - '0');
    }
    if (k == kValueNames.end() || !number || l < 1) {
      std::string names;
      for (const char* n : kValueNames) names += std::string(names.empty() ? "" : ", ") + n;
      message = "\"" + item + "\" is not a value NAME:SUBSPECTRUM (NAME one of " + names +
                ", SUBSPECTRUM a number from 1)";
      return {};
    }
    // k is the name's position in kValueNames plus 1, the row of PSUB it stands for.
    const SeriesValue v{static_cast<int>(k - kValueNames.begin()) + 1, l};
    // The same name and subspectrum given twice is an error. On any error the whole list is
    // dropped: an empty vector is returned and the reason is in `message`.
    if (std::find(out.begin(), out.end(), v) != out.end()) {
      message = "\"" + item + "\" is named twice";
      return {};
    }
    out.push_back(v);
  }
  return out;
}

std::string series_value_name(const SeriesValue& v) {
  return std::string(kValueNames[static_cast<std::size_t>(v.k - 1)]) + " of subspectrum " +
         std::to_string(v.l);
}

// The subspectrum is checked first, so NB is never read for a subspectrum the block does not have.
std::string cannot_share(const Records& r, const SeriesValue& v) {
  if (v.l > r.un.NS)
    return "it has no subspectrum " + std::to_string(v.l) + " (NS = " + std::to_string(r.un.NS) +
           ")";
  const int nb = r.th.NB(v.k, v.l);
  if (nb == 1) return {};
  return series_value_name(v) + " is not fitted on its own (flag " + std::to_string(nb) +
         ", a value shared by a series must have flag 1)";
}

struct SeriesRun::State {
  // Set from what start returns and cleared after the section is written; holds() is false while
  // it is false.
  bool active = false;
  bool sequential = false;
  // first and last are block numbers, both in the series.
  int first = 0;
  int last = 0;
  std::vector<SeriesValue> shared;
  // Its order is that of SeriesRow::values: shown[c] is written from values[c].
  std::vector<SeriesValue> shown;
  // The x value of each block (x=), its name and unit; empty without.
  std::vector<double> x;
  std::string x_name;
  std::string x_unit;
  // Set only by a global fit that succeeded. start resets it, so after a refusal the blocks are
  // fitted alone.
  std::optional<GlobalResult> global;
  // Sequential: the values and layout of the last block fitted.
  std::vector<real> previous;
  FitLayout previous_layout;
  std::vector<SeriesRow> rows;
  // The blocks of a run over descriptions, for the reading ahead.
  std::optional<std::span<const BlockDescription>> descriptions;

  bool holds(int number) const { return active && number >= first && number <= last; }
  std::string what() const {
    return "series of blocks " + std::to_string(first) + " to " + std::to_string(last);
  }

  // Reads the SERIES line of block b; false with a message when the blocks
  // are to be fitted alone.
  bool start(Records& r, Block& b, const CalibrationBook* book);
  // Reads the later blocks of a global series ahead, on records of their own,
  // and fits them all.
  bool fit_global(Records& r, Block& b, const CalibrationBook* book);
  void finish_global(Records& r, Block& b, const RunNames& names);
  void write_section(Records& r, const RunNames& names, bool plot);
  void draw(const RunNames& names) const;
};

// Every field is reset from this block's options before any check. A refused series thus leaves no
// rows, global values or previous values of the series before it.
bool SeriesRun::State::start(Records& r, Block& b, const CalibrationBook* book) {
  const SeriesOptions& o = b.options.series;
  const std::string head = "SERIES line of block " + std::to_string(b.number) + ": ";
  const std::string alone = "; the blocks are fitted alone";
  sequential = o.sequential;
  first = b.number;
  last = b.number + o.blocks - 1;
  rows.clear();
  global.reset();
  previous.clear();
  x = o.x;
  x_name = o.x_name;
  x_unit = o.x_unit;
  if (o.blocks == 1) {
    tell(r, head + "a series of one block (blocks=1): at least 2 are needed" + alone);
    return false;
  }
  std::string message;
  // A sequential series shares nothing. share= is parsed before show=, because the default shown
  // values leave out the shared ones.
  shared = sequential ? std::vector<SeriesValue>{} : parse_series_values(o.share, message);
  if (!message.empty()) {
    tell(r, head + "share=: " + message + alone);
    return false;
  }
  shown = o.show.empty() ? default_shown(r, shared) : parse_series_values(o.show, message);
  if (!message.empty()) {
    tell(r, head + "show=: " + message + alone);
    return false;
  }
  // Only this first block's NS is checked here; later blocks are checked against the values they
  // share when fit_global holds them.
  for (const SeriesValue& v : shown) {
    if (v.l > r.un.NS) {
      tell(r, head + "show=: block " + std::to_string(b.number) + " has no subspectrum " +
                  std::to_string(v.l) + alone);
      return false;
    }
  }
  // A sequential series needs no reading ahead, and the size limits of the global fit do not apply
  // to it.
  if (sequential) return true;
  if (o.blocks > kMaxGlobalBlocks || static_cast<int>(shared.size()) > kMaxShared) {
    tell(r, head + "a global fit takes at most " + std::to_string(kMaxGlobalBlocks) +
                " blocks and " + std::to_string(kMaxShared) + " shared values (at most " +
                std::to_string(kMaxGlobalBlocks * (kMaxParams - 1) + kMaxShared) +
                " fitted values); this one has " + std::to_string(o.blocks) + " blocks and " +
                std::to_string(shared.size()) + " shared values" + alone);
    return false;
  }
  return fit_global(r, b, book);
}

bool SeriesRun::State::fit_global(Records& r, Block& b, const CalibrationBook* book) {
  const std::string alone = "; the blocks are fitted alone";
  const auto refuse = [&](const std::string& why) {
    tell(r, what() + ": " + why + alone);
    return false;
  };
  // Everything the work and scan records write goes here and is dropped when the function returns.
  std::ostringstream sink;
  // Each block is prepared on one set of work records and held apart in the
  // sizes it uses.
  auto work = std::make_unique<Records>();
  quiet_records(*work, sink);
  std::vector<HeldRecords> held;
  std::vector<Block> blocks;
  // Each block as the fit takes it: read, checked, prepared.
  const auto hold = [&](const Records& from, Block& blk) {
    // These checks run in order, and the first that fails gives the reason the series is refused.
    // A block is prepared only after it passes them all.
    if (blk.options.calibration.present)
      return "block " + std::to_string(blk.number) + " is a calibration block";
    if (blk.options.unfold.present)
      return "block " + std::to_string(blk.number) + " is fitted unfolded (UNFOLD)";
    if (blk.options.fold.present)
      return "block " + std::to_string(blk.number) + " is folded in pairs (FOLD)";
    if (from.IOPT(10) != 0)
      return "block " + std::to_string(blk.number) +
             " has no counts of its own (IOPT(10) = " + std::to_string(from.IOPT(10)) + ")";
    for (const SeriesValue& v : shared) {
      const std::string why = cannot_share(from, v);
      if (!why.empty())
        return "block " + std::to_string(blk.number) + " cannot share " + series_value_name(v) +
               ": " + why;
    }
    // The block's own entries are all that the preparation reads.
    HeldRecords(from).put(*work);
    // A block the preparation would abandon refuses the whole series, with the preparation's
    // message.
    try {
      prepare_fit(*work, blk);
    } catch (const BlockAbandoned& e) {
      return "block " + std::to_string(blk.number) + " would be abandoned: " + e.what();
    }
    // The entries of the prepared block are kept apart from the work records, so the next block
    // can be prepared on the same records.
    held.emplace_back(*work);
    blocks.push_back(blk);
    return std::string();
  };
  // The first block is taken from r as read; the blocks after it come from the scan records.
  if (const std::string why = hold(r, b); !why.empty()) return refuse(why);

  // The blocks after it, from a copy of the control file as it stands (or
  // from the descriptions that follow), on records of their own; the first
  // of them follows the spectrum of the block in r.
  auto scan = std::make_unique<Records>();
  quiet_records(*scan, sink);
  // The scan records read on the control file's unit from r's input.
  scan->io.attach_input(kControl, r.io.in(kControl));
  // Each block read ahead is given the N of the block before it, starting with r's block.
  int previous_n = r.un.N;
  for (int number = first + 1; number <= last; ++number) {
    Block next;
    const BlockDescription* description = nullptr;
    // A run over descriptions takes block k from descriptions[k - 1]. A series that runs past
    // their end is refused.
    if (descriptions) {
      if (static_cast<std::size_t>(number) > descriptions->size())
        return refuse("the run's descriptions end after block " + std::to_string(number - 1));
      description = &(*descriptions)[static_cast<std::size_t>(number - 1)];
      next.title = title_of(description->title);
      next.title_line = description->title;
    } else if (!read_block_title(scan->io.in(kControl), next)) {
      return refuse("the control file ends after block " + std::to_string(number - 1));
    }
    next.number = number;
    next.fit_options = b.fit_options;
    next.previous_n = previous_n;
    raz(*scan);
    // The figures are reset before each read, so no figure of the block before is left in the scan
    // records.
    scan->fig = Figures{};
    try {
      if (!(description != nullptr ? read_block(*scan, next, *description, book)
                                   : read_block(*scan, next, book)))
        return refuse("block " + std::to_string(number) + " was abandoned: " + next.abandoned);
    } catch (const BlockAbandoned& e) {
      return refuse("block " + std::to_string(number) + " was abandoned: " + e.what());
    } catch (const InputError& e) {
      return refuse("block " + std::to_string(number) + " cannot be read: " + e.what());
    }
    // A SERIES line inside a global series is not taken as a series of its own; it refuses the
    // whole global fit.
    if (next.options.series.present)
      return refuse("block " + std::to_string(number) + " starts a series of its own");
    if (const std::string why = hold(*scan, next); !why.empty()) return refuse(why);
    previous_n = scan->un.N;
  }

  std::vector<GlobalBlock> parts;
  for (std::size_t k = 0; k < held.size(); ++k) {
    GlobalBlock g;
    // Every part points at the same work records; block k's held entries are loaded before its
    // noise weight is read from them.
    held[k].put(*work);
    g.r = work.get();
    g.held = &held[k];
    g.layout = blocks[k].layout;
    g.weight = noise_weight(*work);
    // g.shared[a] is the position in this block's layout of shared value a. cannot_share has
    // already checked that its flag is 1.
    for (const SeriesValue& v : shared) g.shared.push_back(g.layout.value(v.k, v.l));
    parts.push_back(std::move(g));
  }
  r.io.write(r.report(),
             "(/,1X,' AJUSTEMENT GLOBAL DES BLOCS',I4,' A',I4,',',I4,' VALEURS COMMUNES')", first,
             last, static_cast<int>(shared.size()));
  GlobalResult g = global_fit(parts, b.fit_options, global_pass_writer(r));
  if (g.fit.reason == StopReason::no_effect) {
    // no_effect_block counts from 1: with first 5 and no_effect_block 2, the value without effect
    // belongs to block 6.
    const std::string where = g.no_effect_block == 0
                                  ? std::string("a shared value")
                                  : "block " + std::to_string(first + g.no_effect_block - 1);
    return refuse(no_effect_text(g, parts, "the spectra") + " of " + where);
  }
  // The blocks are not fitted here again; each takes its part of this result when fit reaches it.
  global = std::move(g);
  return true;
}

void SeriesRun::State::finish_global(Records& r, Block& b, const RunNames& names) {
  const GlobalResult& g = *global;
  const int NP = b.layout.size();
  Un& u = r.un;
  // The block as read again in r is prepared anew, and the global values are then put in its
  // records.
  prepare_fit(r, b);
  // The block's index in the global fit is its distance from the series' first block: block 7 of a
  // series from 5 is index 2.
  take_global_block(r, b, g, static_cast<std::size_t>(b.number - first));
  r.io.write(r.report(), "(/,1X,' AJUSTE AVEC LES BLOCS',I4,' A',I4,' :',I6,' PASSAGES')", first,
             last, g.fit.passes);
  write_pass(r, g.fit.passes - 1, std::span<const real>(u.B.data(), static_cast<std::size_t>(NP)),
             false);
  for (const SeriesValue& v : shared)
    r.io.write(r.report(), "(1X,'  VALEUR COMMUNE A LA SERIE : ',A,' DU SPECTRE',I3)",
               std::string(kValueNames[static_cast<std::size_t>(v.k - 1)]), v.l);
  report_fit(r, b, names);
}

// Called once per series, after its last block or at the end of the run. rows then holds one entry
// per block done.
void SeriesRun::State::write_section(Records& r, const RunNames& names, bool plot) {
  const int u = r.report();
  const int ns = static_cast<int>(shared.size());
  r.io.write(u, "(/,1X,100('='),/,1X,'SERIE DES BLOCS',I4,' A',I4,' : ',A)", first, last,
             std::string(global ? "AJUSTEMENT GLOBAL" : "AJUSTEMENTS SUCCESSIFS"));
  if (global) {
    const GlobalResult& g = *global;
    // Every block's chi-square over the degrees of freedom of the whole fit.
    real chi2 = 0.0f;
    // Abandoned blocks add nothing, since their rows keep chi2 at 0.
    for (const SeriesRow& row : rows) chi2 = chi2 + row.chi2;
    const int dof = g.N - g.NP;
    // With the chi-squares 120 and 80 and N - NP of 1000, the global QUI2 is 0.2. Without degrees
    // of freedom it is 0.
    const real global_qui2 = dof > 0 ? chi2 / static_cast<real>(dof) : 0.0f;
    r.io.write(u, "(1X,'  PASSAGES',I6,'  ARRET ',A,'  SSQ=',E12.5,'  N=',I7,'  NP=',I6)",
               g.fit.passes, std::string(stop_reason_name(g.fit.reason)), g.fit.SSQ, g.N, g.NP);
    for (int a = 0; a < ns; ++a) {
      const auto k = static_cast<std::size_t>(a);
      r.io.write(u, "(1X,'  VALEUR COMMUNE ',A4,' DU SPECTRE',I3,' =',E14.6,'  ECART TYPE ',E10.3)",
                 std::string(kValueNames[static_cast<std::size_t>(shared[k].k - 1)]), shared[k].l,
                 g.shared[k], g.shared_sd[k]);
    }
    r.io.write(u, "(1X,'  QUI2 GLOBAL =',F13.8)", global_qui2);
  }
  r.io.write(u, "(/,1X,'  BLOC  TITRE',37X,'QUI2')");
  for (const SeriesRow& row : rows) {
    // An abandoned block keeps its line in the QUI2 table but has no line in the tables of values.
    if (row.fitted) {
      r.io.write(u, "(1X,I6,2X,A40,F13.8)", row.number, title40(row.title), row.QUI2);
    } else {
      r.io.write(u, "(1X,I6,2X,A40,'  ABANDONNE')", row.number, title40(row.title));
    }
  }
  for (std::size_t c = 0; c < shown.size(); ++c) {
    r.io.write(u,
               "(/,1X,'  ',A4,' DU SPECTRE',I3,/,1X,'  BLOC  TITRE',37X,'VALEUR',7X,'ECART TYPE')",
               std::string(kValueNames[static_cast<std::size_t>(shown[c].k - 1)]), shown[c].l);
    for (const SeriesRow& row : rows) {
      if (!row.fitted) continue;
      r.io.write(u, "(1X,I6,2X,A40,E14.6,2X,E10.3)", row.number, title40(row.title),
                 row.values[c].first, row.values[c].second);
    }
  }
  r.io.write(u, "(1X,100('='))");
  r.io.write(Io::kConsole, "(1X,'SERIES OF BLOCKS',I4,' TO',I4,': TABLE IN THE REPORT')", first,
             last);
  if (plot && !shown.empty()) draw(names);
}

void SeriesRun::State::draw(const RunNames& names) const {
  view::SeriesPicture p;
  // Only the first shown value is drawn.
  const SeriesValue v = shown.front();
  p.first = first;
  p.last = last;
  p.value_name = series_value_name(v);
  p.value = kValueNames[static_cast<std::size_t>(v.k - 1)];
  p.x_name = x_name;
  p.x_unit = x_unit;
  for (const SeriesRow& row : rows) {
    if (!row.fitted) continue;
    view::SeriesPoint point;
    point.block = row.number;
    const auto k = static_cast<std::size_t>(row.number - first);
    // A block without its x value keeps the point's default x.
    if (k < x.size()) point.x = x[k];
    point.value = double(row.values.front().first);
    point.sd = double(row.values.front().second);
    p.points.push_back(point);
  }
  const std::string stem = series_picture_stem(names, first);
  view::draw_plot(view::series_plot_data(p), stem + ".svg", stem + ".png");
}

// A stem of "run" and a first block of 3 give "run_series_3".
std::string series_picture_stem(const RunNames& names, int first) {
  return names.stem + "_series_" + std::to_string(first);
}

SeriesRun::SeriesRun() : s_(std::make_unique<State>()) {}
SeriesRun::~SeriesRun() = default;

void SeriesRun::fit(Records& r, Block& b, const RunNames& names, const CalibrationBook* book) {
  State& s = *s_;
  // FOLD and UNFOLD blocks are fitted by their own paths and return before any series handling.
  // Either one inside a series abandons the block.
  if (b.options.fold.present) {
    if (b.options.series.present || s.holds(b.number))
      throw BlockAbandoned(
          "FOLD: the block is part of a series; a series takes blocks folded by interpolation");
    fit_folded_in_pairs(r, b, names, book);
    return;
  }
  if (b.options.unfold.present) {
    if (b.options.series.present || s.holds(b.number))
      throw BlockAbandoned(
          "UNFOLD: the block is part of a series; a mirror recording fitted unfolded is a series "
          "of its own two halves");
    fit_unfolded(r, b, names, book);
    return;
  }
  if (b.options.series.present) {
    // A SERIES line in a block the current series already holds is ignored, and the series goes
    // on.
    if (s.holds(b.number)) {
      tell(r, "SERIES line of block " + std::to_string(b.number) +
                  ": the block is already part of the " + s.what() + "; the line is not taken");
    } else {
      s.active = s.start(r, b, book);
    }
  }
  // Every block of a series is marked, whether it is fitted globally, in sequence or alone.
  if (s.holds(b.number)) {
    SeriesMark mark;
    mark.first = s.first;
    mark.last = s.last;
    mark.global = s.global.has_value();
    for (const SeriesValue& v : s.shared) mark.shared.push_back(series_value_name(v));
    if (const auto k = static_cast<std::size_t>(b.number - s.first); k < s.x.size()) {
      mark.x = s.x[k];
      mark.x_name = s.x_name;
      mark.x_unit = s.x_unit;
    }
    b.series = std::move(mark);
  }
  if (s.holds(b.number) && s.global) {
    // The block as read now must be the block the global fit was made of.
    const auto& found = s.global->blocks[static_cast<std::size_t>(b.number - s.first)].B;
    // Only the number of values is compared. A block that now reads with another number of values
    // is fitted alone, and the global fit's values are not used for it.
    if (static_cast<int>(found.size()) == b.layout.size()) {
      s.finish_global(r, b, names);
      return;
    }
    tell(r, s.what() + ": block " + std::to_string(b.number) +
                " reads otherwise than when the series was fitted; it is fitted alone");
  }
  // previous is filled only in sequential mode and only after a block was fitted. After an
  // abandoned block, the next one starts from its own values.
  if (s.holds(b.number) && b.number > s.first && !s.previous.empty()) {
    // The loop stops before the last position of B, which keeps the value this block read.
    if (same_layout(s.previous_layout, b.layout)) {
      // The start is the block before's values, its base line excepted: each
      // block's own level is taken from its counts.
      for (int m = 1; m < b.layout.size(); ++m)
        r.un.B(m) = s.previous[static_cast<std::size_t>(m - 1)];
    } else {
      tell(r, s.what() + ": block " + std::to_string(b.number) +
                  " fits other values than the block before; it starts from its own values");
    }
  }
  // Fits a block alone, or in sequence, from the values set above.
  fit_block(r, b, names, book);
}

void SeriesRun::block_done(Records& r, const Block& b, bool fitted, const RunNames& names,
                           bool plot) {
  State& s = *s_;
  // A series whose first block is abandoned has never been made active, so that block is not held
  // and the series never starts.
  if (!s.holds(b.number)) {
    // A series whose first block is abandoned never starts.
    if (!fitted && b.options.series.present)
      tell(r, "SERIES line of block " + std::to_string(b.number) +
                  ": the block was abandoned; the blocks are fitted alone");
    return;
  }
  SeriesRow row;
  row.number = b.number;
  row.title = trim(b.title);
  row.fitted = fitted;
  // The row holds PSUB and SIGP for each shown value, in the order of `shown`.
  if (fitted) {
    for (const SeriesValue& v : s.shown)
      row.values.emplace_back(r.th.PSUB(v.k, v.l), r.vir.SIGP(v.k, v.l));
    row.chi2 = b.fit.chi2;
    // A block's own QUI2: its chi-square over its channels less the values it
    // owns (the shared ones belong to the whole series).
    const int dof = r.un.N - b.layout.size() + static_cast<int>(s.shared.size());
    // With N 512, 20 values in the layout and 2 shared, the block's own degrees of freedom are
    // 494.
    row.QUI2 = s.global ? (dof > 0 ? b.fit.chi2 / static_cast<real>(dof) : 0.0f) : b.fit.QUI2;
    // B's first layout.size() values are kept as the next block's start, together with the layout
    // that places them.
    if (s.sequential) {
      s.previous.assign(r.un.B.data(), r.un.B.data() + b.layout.size());
      s.previous_layout = b.layout;
    }
  } else if (s.sequential) {
    s.previous.clear();
  }
  s.rows.push_back(std::move(row));
  // The series ends after the row of its last block; later blocks are then fitted alone.
  if (b.number == s.last) {
    s.write_section(r, names, plot);
    s.active = false;
  }
}

// Only the span is stored, so the descriptions must outlive every global series of the run.
void SeriesRun::read_ahead_from(std::span<const BlockDescription> descriptions) {
  s_->descriptions = descriptions;
}

void SeriesRun::run_end(Records& r, const RunNames& names, bool plot) {
  State& s = *s_;
  if (!s.active) return;
  // The series is cut at the last block that has a row; with no rows it ends at its first block.
  s.last = s.rows.empty() ? s.first : s.rows.back().number;
  tell(r, "the control file ends before the last block of the series; the series ends with block " +
              std::to_string(s.last));
  s.write_section(r, names, plot);
  s.active = false;
}

}  // namespace hf
