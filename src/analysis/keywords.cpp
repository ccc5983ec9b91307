// The keyword-line parser and the table of the keywords a block knows.
#include "analysis/keywords.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "analysis/sources.hpp"
#include "core/limits.hpp"
#include "fit/options.hpp"
#include "text/errors.hpp"

namespace hf {

namespace {

// The format lambda maps the index that value_of found back to its word with this table, so each
// entry is both an accepted word and the name given to format_from_name.
constexpr std::string_view kFormatWords[] = {"columns", "spe", "mca", "mpa"};

// The keys of a data file, on a FILE line and on the DATA line alike.
constexpr KeyRule kDataKeys[] = {
    {"skip",
     ValueKind::Integer,
     0.0,
     1e8,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.data.skip = static_cast<int>(v.integer); }},
    {"column",
     ValueKind::Integer,
     1.0,
     1000.0,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.data.column = static_cast<int>(v.integer); }},
    {"first",
     ValueKind::Integer,
     1.0,
     1e8,
     {},
     [](BlockOptions& o, const KeyValue& v) {
       // The flag records that first= was written, which the stored number alone does not show.
       o.data.first = static_cast<int>(v.integer);
       o.data.first_given = true;
     }},
    {"last",
     ValueKind::Integer,
     1.0,
     1e8,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.data.last = static_cast<int>(v.integer); }},
    {"format", ValueKind::Word, 0.0, 0.0, kFormatWords,
     [](BlockOptions& o, const KeyValue& v) {
       // v.word is the position of the matched word in this rule's own word table, kFormatWords,
       // so the index is always in range here.
       o.data.format = format_from_name(kFormatWords[v.word]);
     }},
    {"section",
     ValueKind::Integer,
     0.0,
     1e6,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.data.section = static_cast<int>(v.integer); }},
};

// Which of the source values the fit adjusts.
constexpr std::string_view kThickFitWords[] = {"none", "gs", "fs", "gs,fs", "fs,gs"};

// The ranges of gs and fs are checked with the block (a value out of range
// abandons it, as a bad thickness does); the table takes any number.
constexpr KeyRule kThickKeys[] = {
    {"gs",
     ValueKind::Real,
     -1e30,
     1e30,
     {},
     [](BlockOptions& o, const KeyValue& v) {
       // Only gs records that it was given; fs has no such flag.
       o.thick.gs = v.real;
       o.thick.gs_given = true;
     }},
    {"fs",
     ValueKind::Real,
     -1e30,
     1e30,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.thick.fs = v.real; }},
    {"fit", ValueKind::Word, 0.0, 0.0, kThickFitWords,
     [](BlockOptions& o, const KeyValue& v) {
       // The flags come from a substring search, so "gs,fs" and "fs,gs" both set both flags, "gs"
       // sets only fit_gs, and "none" clears both.
       const std::string_view w = kThickFitWords[v.word];
       o.thick.fit_gs = w.find("gs") != std::string_view::npos;
       o.thick.fit_fs = w.find("fs") != std::string_view::npos;
     }},
};

// Which of the curvature coefficients the fit adjusts.
constexpr std::string_view kBaseLineFitWords[] = {"none", "p1", "p2", "p1,p2", "p2,p1"};

// Any coefficient is a model: the factor is not held positive.
constexpr KeyRule kBaseLineKeys[] = {
    {"p1",
     ValueKind::Real,
     -1e30,
     1e30,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.curve.p1 = v.real; }},
    {"p2",
     ValueKind::Real,
     -1e30,
     1e30,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.curve.p2 = v.real; }},
    {"fit", ValueKind::Word, 0.0, 0.0, kBaseLineFitWords,
     [](BlockOptions& o, const KeyValue& v) {
       // The same as THICK: "p1,p2" and "p2,p1" set both flags, "p1" sets only fit_p1, and "none"
       // clears both.
       const std::string_view w = kBaseLineFitWords[v.word];
       o.curve.fit_p1 = w.find("p1") != std::string_view::npos;
       o.curve.fit_p2 = w.find("p2") != std::string_view::npos;
     }},
};

// Whether the fit adjusts the texture.
constexpr std::string_view kTextureFitWords[] = {"none", "c"};

// The keys of a TEXTURE line fill the entry of the line, which the keyword
// adds to the block's once the line is read. Whether the block has the
// subspectrum, and the range of c, are checked with the block.
constexpr KeyRule kTextureKeys[] = {
    {"sub",
     ValueKind::Integer,
     1.0,
     double(kMaxSubspectra),
     {},
     [](BlockOptions& o, const KeyValue& v) { o.texture_line.sub = static_cast<int>(v.integer); }},
    {"c",
     ValueKind::Real,
     -1e30,
     1e30,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.texture_line.c = v.real; }},
    {"fit", ValueKind::Word, 0.0, 0.0, kTextureFitWords,
     [](BlockOptions& o, const KeyValue& v) { o.texture_line.fit = v.word == 1; }},
};

// FILE takes one positional value, the path, ahead of its key=value items, and it accepts the same
// keys as DATA.
constexpr KeywordRule kFileKeyword = {"FILE", 1, "the path of the data file", kDataKeys};

// Only space and tab separate tokens, so any other character, such as a carriage return, stays
// inside a token.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The comparison ignores case but needs equal lengths, so an abbreviation such as "col" does not
// match "column". The cast to unsigned char keeps tolower defined for bytes above 127.
bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A keyword made of anything other than letters matches no rule, even when it compares equal to
// one ignoring case.
bool letters(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
  });
}

// "a, b or c".
std::string word_list(const std::vector<std::string_view>& words) {
  // For {"a","b","c"}, k=1 adds ", " and k=2 adds " or ", giving "a, b or c". A single word comes
  // back alone, and an empty list gives "".
  std::string s;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (k > 0) s += k + 1 == words.size() ? " or " : ", ";
    s += words[k];
  }
  return s;
}

// A number of a range as the messages write it: 100000000 rather than 1e+08.
std::string number_text(double v, ValueKind kind) {
  // Integer bounds print through long long, so 1e8 prints as 100000000. Real bounds use the
  // shortest text that reads back to the same double.
  if (kind == ValueKind::Integer) return std::to_string(static_cast<long long>(v));
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Index 0 ("rising") stores direction 1, and index 1 stores -1.
constexpr std::string_view kDirectionWords[] = {"rising", "falling"};
// Index 0 is "yes" in each rule that uses this table.
constexpr std::string_view kYesNo[] = {"yes", "no"};
constexpr std::string_view kPrevious[] = {"previous"};
// Where a block that takes a calibration folds: at the calibration's fold point
// or at its own.
constexpr std::string_view kFoldPointFrom[] = {"calibration", "own"};
// Index 0 ("apply") sets apply_nonlinear.
constexpr std::string_view kApplyNo[] = {"apply", "no"};
constexpr std::string_view kDriveWords[] = {"sine"};

// direction and field have their own keys here. source= also accepts a plain number within ±2.
constexpr KeyRule kCalibrationKeys[] = {
    {"source", ValueKind::WordOrReal, -2.0, 2.0, kSourceKeys,
     [](BlockOptions& o, const KeyValue& v) {
       // The source is cleared first, so a number leaves no source key and keeps only the shift. A
       // word indexes kSourceMatrices with its position in kSourceKeys, so the two tables must be
       // in the same order.
       CalibrationOptions& c = o.calibration;
       c.source.clear();
       c.source_shift = v.real;
       if (v.word < 0) return;
       const SourceMatrix& m = kSourceMatrices[v.word];
       c.source = m.key;
       c.source_shift = m.alpha_iron_shift;
     }},
    {"direction", ValueKind::Word, 0.0, 0.0, kDirectionWords,
     [](BlockOptions& o, const KeyValue& v) { o.calibration.direction = v.word == 0 ? 1 : -1; }},
    {"field",
     ValueKind::Real,
     10.0,
     1000.0,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.calibration.field = v.real; }},
    {"shift",
     ValueKind::Real,
     -3.0,
     3.0,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.calibration.shift = v.real; }},
    {"nonlinear", ValueKind::Word, 0.0, 0.0, kYesNo,
     [](BlockOptions& o, const KeyValue& v) { o.calibration.nonlinear = v.word == 0; }},
    {"drive", ValueKind::Word, 0.0, 0.0, kDriveWords,
     [](BlockOptions& o, const KeyValue&) { o.calibration.sine_drive = true; }},
    {"period",
     ValueKind::Real,
     2.0,
     1e5,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.calibration.period = v.real; }},
    {"save",
     ValueKind::Text,
     0.0,
     0.0,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.calibration.save = v.text; }},
};

constexpr KeyRule kVelocityKeys[] = {
    {"calibration", ValueKind::Word, 0.0, 0.0, kPrevious,
     [](BlockOptions& o, const KeyValue&) { o.velocity.previous = true; }},
    {"file",
     ValueKind::Text,
     0.0,
     0.0,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.velocity.file = v.text; }},
    {"fold", ValueKind::Word, 0.0, 0.0, kFoldPointFrom,
     [](BlockOptions& o, const KeyValue& v) { o.velocity.own_fold = v.word == 1; }},
    {"nonlinear", ValueKind::Word, 0.0, 0.0, kApplyNo,
     [](BlockOptions& o, const KeyValue& v) { o.velocity.apply_nonlinear = v.word == 0; }},
    {"table",
     ValueKind::Text,
     0.0,
     0.0,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.velocity.table = v.text; }},
    {"column",
     ValueKind::Integer,
     1.0,
     1000.0,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.velocity.column = static_cast<int>(v.integer); }},
    {"sine",
     ValueKind::Real,
     1e-3,
     1e3,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.velocity.sine = v.real; }},
    {"phase",
     ValueKind::Real,
     -1e5,
     1e5,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.velocity.phase = v.real; }},
    {"period",
     ValueKind::Real,
     2.0,
     1e5,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.velocity.period = v.real; }},
    {"drive", ValueKind::Word, 0.0, 0.0, kDriveWords,
     [](BlockOptions& o, const KeyValue&) { o.velocity.sine_drive = true; }},
};

// A calibration needs the direction of the velocity, or a source whose
// alpha-iron shift tells it.
std::string calibration_complete(BlockOptions& o) {
  // present is set before the checks, so even a failing CALIBRATION line marks the calibration as
  // present. Returning a non-empty text makes apply_keyword_line fail with it as the expected
  // text.
  o.calibration.present = true;
  if (o.calibration.period && !o.calibration.sine_drive)
    return "period= only with drive=sine on CALIBRATION";
  // The test is on the shift being nonzero or on a direction having been written (±1). Either one
  // completes the line.
  if (o.calibration.source_shift || o.calibration.direction != 0) return {};
  return "source= (" + word_list({kSourceKeys.begin(), kSourceKeys.end()}) +
         ", or the isomer shift of alpha-iron against the source in mm/s) or direction= (rising "
         "or falling) on CALIBRATION";
}

std::string velocity_complete(BlockOptions& o) {
  const VelocityOptions& v = o.velocity;
  // The checks run in this order, and the first one that fails supplies the message. Conflicts are
  // reported before the closing check that anything was given at all.
  if (v.previous && !v.file.empty())
    return "either calibration=previous or file= on VELOCITY, not both";
  if (v.own_axis()) {
    if (!v.table.empty() && v.sine)
      return "either table= (a velocity table) or sine= (a sinusoidal drive) on VELOCITY, not both";
    // A table may be scaled by the factor a calibration on the same table found.
    if (v.sine && (v.present() || v.apply_nonlinear))
      return "sine= alone: the velocity axis replaces the calibration, so no calibration=, file= "
             "or nonlinear= on the same VELOCITY line";
    if (v.apply_nonlinear)
      return "table= without nonlinear=: the table is the axis (with calibration= or file=, "
             "scaled by the factor the calibration found on the same table)";
    // The test is on phase being nonzero, so phase=0 counts as not written.
    if (v.sine && !v.phase)
      return "phase= (the raw channel where the velocity of the drive rises through 0) with sine=";
  }
  // drive=sine needs a calibration to come from, either calibration=previous or file=. It cannot
  // be combined with an axis of its own or with nonlinear=.
  if (v.sine_drive && (!v.present() || v.own_axis() || v.apply_nonlinear))
    return "drive=sine with calibration=previous or file= (the calibration that fitted the sine), "
           "without table=, sine= or nonlinear=";
  // A column number only means something inside a velocity table.
  if (v.column != 0 && v.table.empty()) return "column= only with table= on VELOCITY";
  if ((v.phase || v.period) && !v.sine) return "phase= and period= only with sine= on VELOCITY";
  if (!v.any()) return "calibration=previous or file= (a calibration file) after VELOCITY";
  return {};
}

// A TEXTURE line names its subspectrum.
std::string texture_complete(BlockOptions& o) {
  // exchange hands over the keys of this line and empties texture_line, so no key carries over to
  // the next TEXTURE line. A line without sub= is dropped along with its error. Each valid line
  // appends one entry, and this function does not check whether a subspectrum repeats.
  const TextureOptions line = std::exchange(o.texture_line, {});
  if (line.sub == 0) return "sub= (the subspectrum of the texture) on TEXTURE";
  o.textures.push_back(line);
  return {};
}

constexpr std::string_view kSeriesModeWords[] = {"global", "sequential"};

constexpr KeyRule kSeriesKeys[] = {
    {"blocks",
     ValueKind::Integer,
     1.0,
     1e6,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.series.blocks = static_cast<int>(v.integer); }},
    {"share",
     ValueKind::Text,
     0.0,
     0.0,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.series.share = v.text; },
     "a list of values NAME:SUBSPECTRUM separated by commas, as H1:1,CH:1"},
    {"mode", ValueKind::Word, 0.0, 0.0, kSeriesModeWords,
     [](BlockOptions& o, const KeyValue& v) { o.series.sequential = v.word == 1; }},
    {"show",
     ValueKind::Text,
     0.0,
     0.0,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.series.show = v.text; },
     "a list of values NAME:SUBSPECTRUM separated by commas, as H1:1,CH:1"},
    {"x",
     ValueKind::Reals,
     -1e30,
     1e30,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.series.x = v.reals; },
     "numbers separated by commas, one for each block of the series, as 4.2,10,20"},
    {"xname",
     ValueKind::Text,
     0.0,
     0.0,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.series.x_name = v.text; },
     "the name of the quantity of x=, as T or 'applied field'"},
    {"xunit",
     ValueKind::Text,
     0.0,
     0.0,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.series.x_unit = v.text; },
     "the unit of x=, as K"},
};

// A series says how many blocks it holds, and a global one what they share.
std::string series_complete(BlockOptions& o) {
  // blocks= accepts only 1 and up, so 0 here means no value was stored.
  SeriesOptions& s = o.series;
  s.present = true;
  if (s.blocks == 0)
    return "blocks= (the number of blocks of the series, this one first) on SERIES";
  // A global series must name what it shares, while a sequential one needs no share=.
  if (!s.sequential && s.share.empty())
    return "share= (the values the blocks share, as H1:1,CH:1) on SERIES, or mode=sequential";
  if (s.x.empty() && (!s.x_name.empty() || !s.x_unit.empty()))
    return "x= (a number for each block, as 4.2,10,20) on SERIES, which xname= and xunit= "
           "describe";
  // The count of x= values must equal blocks. For example, blocks=3 with x=4.2,10 fails with "...
  // each of the 3 blocks ... not 2".
  if (!s.x.empty() && s.x.size() != static_cast<std::size_t>(s.blocks))
    return "x= one number for each of the " + std::to_string(s.blocks) +
           " blocks of the series (blocks=" + std::to_string(s.blocks) + "), not " +
           std::to_string(s.x.size());
  return {};
}

// "both" fits both values, "ratio" fits only the ratio, "offset" fits only the offset, and "none"
// fits neither.
constexpr std::string_view kUnfoldFitWords[] = {"both", "ratio", "offset", "none"};

constexpr KeyRule kUnfoldKeys[] = {
    {"ratio",
     ValueKind::Real,
     0.5,
     2.0,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.unfold.ratio = v.real; }},
    {"offset",
     ValueKind::Real,
     -5.0,
     5.0,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.unfold.offset = v.real; }},
    {"fit", ValueKind::Word, 0.0, 0.0, kUnfoldFitWords,
     [](BlockOptions& o, const KeyValue& v) {
       o.unfold.fit_ratio = v.word == 0 || v.word == 1;
       o.unfold.fit_offset = v.word == 0 || v.word == 2;
     }},
};

constexpr std::string_view kBoundsSetWords[] = {"physical", "none"};

// The range of value k (1..10, PSUB order) of a BOUNDS line.
template <int k>
void store_range(BlockOptions& o, const KeyValue& v) {
  // k counts from 1, so DI stores into values[0] and ALFA into values[9]. The template gives each
  // key its own capture-free store function.
  o.bounds.line.values[static_cast<std::size_t>(k - 1)] = v.range;
}

constexpr KeyRule kBoundsKeys[] = {
    {"set", ValueKind::Word, 0.0, 0.0, kBoundsSetWords,
     [](BlockOptions& o, const KeyValue& v) {
       // Index 0 ("physical") selects Set::physical, and any other index selects Set::none.
       o.bounds.set = v.word == 0 ? BoundsOptions::Set::physical : BoundsOptions::Set::none;
     }},
    {"emission", ValueKind::Word, 0.0, 0.0, kYesNo,
     [](BlockOptions& o, const KeyValue& v) { o.bounds.emission = v.word == 0; }},
    {"sub",
     ValueKind::Integer,
     1.0,
     double(kMaxSubspectra),
     {},
     [](BlockOptions& o, const KeyValue& v) { o.bounds.line.sub = static_cast<int>(v.integer); }},
    {"DI", ValueKind::Range, -1e30, 1e30, {}, store_range<1>},
    {"GA", ValueKind::Range, -1e30, 1e30, {}, store_range<2>},
    {"H1", ValueKind::Range, -1e30, 1e30, {}, store_range<3>},
    {"SQ", ValueKind::Range, -1e30, 1e30, {}, store_range<4>},
    {"CH", ValueKind::Range, -1e30, 1e30, {}, store_range<5>},
    {"ETA", ValueKind::Range, -1e30, 1e30, {}, store_range<6>},
    {"TETA", ValueKind::Range, -1e30, 1e30, {}, store_range<7>},
    {"GAMA", ValueKind::Range, -1e30, 1e30, {}, store_range<8>},
    {"BETA", ValueKind::Range, -1e30, 1e30, {}, store_range<9>},
    {"ALFA", ValueKind::Range, -1e30, 1e30, {}, store_range<10>},
};

// A BOUNDS line with ranges adds them to the block's; sub= needs a range.
std::string bounds_complete(BlockOptions& o) {
  // exchange empties the line for the next BOUNDS line. A line with at least one range is
  // appended, whatever its sub. sub= alone fails. A line with neither, such as one with only set=,
  // adds nothing and passes.
  const BoundsLine line = std::exchange(o.bounds.line, {});
  const bool ranges = std::any_of(line.values.begin(), line.values.end(),
                                  [](const auto& v) { return v.has_value(); });
  if (ranges) {
    o.bounds.lines.push_back(line);
  } else if (line.sub != 0) {
    return "a range after sub= on BOUNDS, as GA=0.05:1 (DI, GA, H1, SQ, CH, ETA, TETA, GAMA, "
           "BETA or ALFA)";
  }
  return {};
}

// Index 0 ("relative") clears fit.sigma, and index 1 ("sigma") sets it.
constexpr std::string_view kStopWords[] = {"relative", "sigma"};

// The ranges are those of the command line's options (--max-passes,
// --tolerance).
constexpr KeyRule kFitKeys[] = {
    {"stop", ValueKind::Word, 0.0, 0.0, kStopWords,
     [](BlockOptions& o, const KeyValue& v) { o.fit.sigma = v.word == 1; }},
    {"passes",
     ValueKind::Integer,
     1.0,
     double(kMaxPassLimit),
     {},
     [](BlockOptions& o, const KeyValue& v) { o.fit.passes = static_cast<int>(v.integer); }},
    {"tolerance",
     ValueKind::Real,
     1e-30,
     1e30,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.fit.tolerance = v.real; }},
};

constexpr std::string_view kWindowWords[] = {"all"};
// Both FOLD and FOLDPOINT use this text for a window= value that is not understood.
constexpr std::string_view kWindowWhat =
    "a range LOW:HIGH of fold points in raw channels, as window=480:530 or window=480:";

// The window is checked against the block's NCAN once its counts are read.
void store_fold_window(BlockOptions& o, const KeyValue& v) {
  // FOLD and FOLDPOINT share this store. "all" (word 0) clears both bounds. A range keeps each
  // side, and a side left out stays empty, so window=480: gives low 480 and no high.
  FoldWindowOptions& w = o.fold_window;
  w.wide = true;
  w.on_line = true;
  w.low = v.word == 0 ? std::nullopt : v.range.low;
  w.high = v.word == 0 ? std::nullopt : v.range.high;
}

// The fold point is checked against the block's NCAN once its counts are read.
constexpr KeyRule kFoldKeys[] = {
    {"point",
     ValueKind::Real,
     1.0,
     2.0 * kMaxRawChannels,
     {},
     [](BlockOptions& o, const KeyValue& v) { o.fold.point = v.real; }},
    {"window", ValueKind::Range, 1.0, 2.0 * kMaxRawChannels, kWindowWords, store_fold_window,
     kWindowWhat},
};

constexpr KeyRule kFoldPointKeys[] = {
    {"window", ValueKind::Range, 1.0, 2.0 * kMaxRawChannels, kWindowWords, store_fold_window,
     kWindowWhat},
};

// A FOLDPOINT line is there for its window.
std::string fold_point_complete(BlockOptions& o) {
  // exchange reads and clears on_line, so a FOLDPOINT line passes only when its own window= set
  // the flag, and a window from an earlier line never counts.
  if (std::exchange(o.fold_window.on_line, false)) return {};
  return "window= on FOLDPOINT: all (every fold point within NCAN/4 of NCAN + 1) or a range "
         "LOW:HIGH of fold points in raw channels, as window=480:530";
}

// Later options add their keyword here.
constexpr KeywordRule kBlockKeywords[] = {
    {"DATA", 0, "", kDataKeys},
    {"THICK", 0, "", kThickKeys,
     [](BlockOptions& o) {
       // THICK only switches thickness on; its values are checked with the block.
       o.thick.on = true;
       return std::string();
     }},
    {"CALIBRATION", 0, "", kCalibrationKeys, calibration_complete},
    {"VELOCITY", 0, "", kVelocityKeys, velocity_complete},
    {"BASELINE", 0, "", kBaseLineKeys,
     [](BlockOptions& o) {
       // BASELINE only switches the base line on and checks nothing here.
       o.curve.on = true;
       return std::string();
     }},
    {"TEXTURE", 0, "", kTextureKeys, texture_complete},
    {"SERIES", 0, "", kSeriesKeys, series_complete},
    {"UNFOLD", 0, "", kUnfoldKeys,
     [](BlockOptions& o) {
       // UNFOLD only marks itself present. ratio= and offset= have already been checked against
       // their ranges by value_of.
       o.unfold.present = true;
       return std::string();
     }},
    {"FOLD", 0, "", kFoldKeys,
     [](BlockOptions& o) {
       // FOLD clears on_line after storing its keys, so a window written on FOLD cannot satisfy a
       // later FOLDPOINT line.
       o.fold.present = true;
       o.fold_window.on_line = false;
       return std::string();
     }},
    {"FOLDPOINT", 0, "", kFoldPointKeys, fold_point_complete},
    {"BOUNDS", 0, "", kBoundsKeys, bounds_complete},
    {"FIT", 0, "", kFitKeys},
};

// With key=value, key holds the name and text the value. A token that starts with '=' or a quote
// has no key.
struct Token {
  std::string key;  // before the '=', when there is one
  // "skip=" yields has_key true with an empty text, which a bare token never has.
  bool has_key = false;
  std::string text;  // the value (or the whole token), quotes taken off
  std::string raw;   // as written
};

// The tokens of a line: runs of characters between blanks; a value may be
// quoted with ' or " (a quote doubled inside stands for itself).
std::vector<Token> tokens_of(std::string_view line, const LinePlace& place) {
  // Example: FILE 'my data.txt' skip=2 yields the bare token FILE, the bare token my data.txt, and
  // the token with key skip and text 2. A doubled quote inside, as in 'it''s', gives it's.
  std::vector<Token> out;
  std::size_t i = 0;
  const std::size_t n = line.size();
  for (;;) {
    while (i < n && is_blank(line[i])) ++i;
    if (i == n) break;
    Token t;
    const std::size_t start = i;
    // The name run stops at '=' or at a quote as well as at a blank, so a key can be followed
    // directly by its value.
    while (i < n && !is_blank(line[i]) && line[i] != '=' && line[i] != '\'' && line[i] != '"')
      t.text += line[i++];
    // The key needs at least one character before '='. Otherwise the '=' becomes part of a bare
    // token's text.
    if (i < n && line[i] == '=' && !t.text.empty()) {
      t.key = std::move(t.text);
      t.has_key = true;
      t.text.clear();
      ++i;
    }
    // A quote opens a value only at the start of a token or right after '='. In a'b', the quote
    // comes after text, so the whole token stays unquoted.
    if (i < n && t.text.empty() && (line[i] == '\'' || line[i] == '"')) {
      const char q = line[i++];
      for (;;) {
        // A line that ends inside the quotes fails, showing the text from the token's start to the
        // end of the line.
        if (i >= n) throw_at(place, "a closing quote", std::string(line.substr(start)));
        if (line[i] == q && i + 1 < n && line[i + 1] == q) {
          t.text += q;
          i += 2;
        } else if (line[i] == q) {
          ++i;
          break;
        } else {
          t.text += line[i++];
        }
      }
      // A closing quote must end the token. 'a'b fails, showing the token up to the next blank.
      if (i < n && !is_blank(line[i])) {
        std::size_t e = i;
        while (e < n && !is_blank(line[e])) ++e;
        throw_at(place, "a blank after the closing quote",
                 std::string(line.substr(start, e - start)));
      }
    } else {
      while (i < n && !is_blank(line[i])) t.text += line[i++];
    }
    // raw keeps the token exactly as written, key and quotes included, for messages and for
    // read_keyword_line's list.
    t.raw = std::string(line.substr(start, i - start));
    out.push_back(std::move(t));
  }
  return out;
}

// b skips one leading '+', so "+3" reads as 3 for the integer and real kinds. from_chars itself
// does not accept a plus sign or leading blanks.
std::optional<KeyValue> value_of(const KeyRule& k, const std::string& text) {
  KeyValue v;
  const char* b = text.data();
  const char* e = text.data() + text.size();
  if (!text.empty() && text[0] == '+') ++b;
  const auto real_in_range = [&]() -> bool {
    // ptr == e requires the whole text to be the number, and isfinite rejects the infinities and
    // NaN that from_chars can read. Both bounds are inclusive.
    const auto r = std::from_chars(b, e, v.real);
    return r.ec == std::errc{} && r.ptr == e && std::isfinite(v.real) && v.real >= k.min &&
           v.real <= k.max;
  };
  switch (k.kind) {
    case ValueKind::Integer: {
      // "3.0" fails because parsing stops at '.'. A value too large for v.integer fails through
      // errc::result_out_of_range before the range test runs.
      const auto r = std::from_chars(b, e, v.integer);
      if (r.ec != std::errc{} || r.ptr != e) return std::nullopt;
      const auto x = static_cast<double>(v.integer);
      if (x < k.min || x > k.max) return std::nullopt;
      return v;
    }
    case ValueKind::Real:
      if (!real_in_range()) return std::nullopt;
      return v;
    case ValueKind::Word:
    case ValueKind::WordOrReal:
      // Words are tried first. For WordOrReal, word -1 then marks a number, whose value is in
      // v.real.
      for (std::size_t w = 0; w < k.words.size(); ++w) {
        if (same_word(text, k.words[w])) {
          v.word = static_cast<int>(w);
          return v;
        }
      }
      v.word = -1;
      if (k.kind == ValueKind::WordOrReal && real_in_range()) return v;
      return std::nullopt;
    case ValueKind::Text:
      // An empty value fails whether it was written as key= or as key=''.
      if (text.empty()) return std::nullopt;
      v.text = text;
      return v;
    // Words come first, so window=all gives word 0 and no bounds. Otherwise there must be exactly
    // one colon. Example: "480:530" gives 480 and 530, "480:" leaves high empty, ":" and "5:1"
    // fail.
    case ValueKind::Range: {
      for (std::size_t w = 0; w < k.words.size(); ++w) {
        if (same_word(text, k.words[w])) {
          v.word = static_cast<int>(w);
          return v;
        }
      }
      v.word = -1;
      const std::size_t colon = text.find(':');
      if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos)
        return std::nullopt;
      const auto side = [&k](std::string_view t, std::optional<double>& out) {
        if (t.empty()) return true;
        if (t.front() == '+') t.remove_prefix(1);
        double x = 0.0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), x);
        if (r.ec != std::errc{} || r.ptr != t.data() + t.size() || !std::isfinite(x) || x < k.min ||
            x > k.max)
          return false;
        out = x;
        return true;
      };
      const std::string_view all(text);
      if (!side(all.substr(0, colon), v.range.low) || !side(all.substr(colon + 1), v.range.high))
        return std::nullopt;
      if (!v.range.low && !v.range.high) return std::nullopt;
      if (v.range.low && v.range.high && *v.range.low > *v.range.high) return std::nullopt;
      return v;
    }
    // Each element between commas must be a full finite number in range. An empty element, as in
    // "1,,2" or a trailing comma, fails because from_chars reads nothing. "4.2,10,20" gives {4.2,
    // 10, 20}.
    case ValueKind::Reals:
      for (const char* at = b;; ++at) {
        const char* comma = std::find(at, e, ',');
        double x = 0.0;
        const char* from = at != e && *at == '+' ? at + 1 : at;
        const auto r = std::from_chars(from, comma, x);
        if (r.ec != std::errc{} || r.ptr != comma || !std::isfinite(x) || x < k.min || x > k.max)
          return std::nullopt;
        v.reals.push_back(x);
        if (comma == e) return v;
        // The loop's ++at then steps past the comma to the next element.
        at = comma;
      }
  }
  return std::nullopt;
}

// This builds the expected text of a failed value. For example, skip gives "skip= an integer from
// 0 to 100000000". The word kinds add no space after '=', as in "stop=relative or sigma".
std::string value_expected(const KeyRule& k) {
  switch (k.kind) {
    case ValueKind::Integer:
      return std::string(k.name) + "= an integer from " + number_text(k.min, k.kind) + " to " +
             number_text(k.max, k.kind);
    case ValueKind::Real:
      return std::string(k.name) + "= a number from " + number_text(k.min, k.kind) + " to " +
             number_text(k.max, k.kind);
    case ValueKind::Text:
    case ValueKind::Reals:
      return std::string(k.name) + "= " + std::string(k.text_what);
    case ValueKind::WordOrReal:
      return std::string(k.name) + "=" +
             word_list(std::vector<std::string_view>(k.words.begin(), k.words.end())) +
             ", or a number from " + number_text(k.min, k.kind) + " to " +
             number_text(k.max, k.kind);
    case ValueKind::Range:
      if (!k.words.empty())
        return std::string(k.name) + "=" +
               word_list(std::vector<std::string_view>(k.words.begin(), k.words.end())) + ", or " +
               std::string(k.text_what) + " (numbers from " + number_text(k.min, k.kind) + " to " +
               number_text(k.max, k.kind) + ", LOW not above HIGH, either side left out)";
      return std::string(k.name) + "= a range LOW:HIGH of numbers, LOW not above HIGH, either " +
             "side left out when free (as " + std::string(k.name) + "=0:1 or " +
             std::string(k.name) + "=0:)";
    case ValueKind::Word:
      break;
  }
  return std::string(k.name) + "=" +
         word_list(std::vector<std::string_view>(k.words.begin(), k.words.end()));
}

}  // namespace

std::span<const KeywordRule> block_keywords() { return kBlockKeywords; }

const KeywordRule& file_keyword() { return kFileKeyword; }

// Only the first non-blank character is tested. A line that is blank or starts with a digit or a
// sign is not a keyword line.
bool is_keyword_line(std::string_view line) {
  const std::size_t i = line.find_first_not_of(" \t");
  return i != std::string_view::npos && std::isalpha(static_cast<unsigned char>(line[i])) != 0;
}

// A place inside a description throws through the tagged constructor, which takes no line number.
// Any other place carries place.line.
void throw_at(const LinePlace& place, const std::string& expected, const std::string& found) {
  if (place.description)
    throw InputError(InputError::InDescription{}, place.file, place.record, expected, found);
  throw InputError(place.file, place.line, place.record, expected, found);
}

// The first token's raw text becomes the keyword. Bare tokens before the first key=value item are
// positional. A bare token after it becomes an item with an empty key, so apply_keyword_line can
// report it in place. written holds every raw token, keyword first, matching text_of's indices.
KeywordLine read_keyword_line(std::string_view text, const LinePlace& place,
                              std::vector<std::string>* written) {
  const std::vector<Token> tokens = tokens_of(text, place);
  KeywordLine out;
  if (written != nullptr) written->clear();
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    const Token& tok = tokens[t];
    if (written != nullptr) written->push_back(tok.raw);
    if (t == 0) {
      out.keyword = tok.raw;
    } else if (!tok.has_key && out.items.empty()) {
      out.positional.push_back(tok.text);
    } else {
      out.items.push_back({tok.has_key ? tok.key : std::string(), tok.text});
    }
  }
  return out;
}

// A value that is empty or holds a blank, a quote or '=' is quoted, using ' unless the value
// contains ', then ". Only the chosen quote is doubled: it's becomes "it's", and a'b"c becomes
// "a'b""c". The result reads back through tokens_of to the same value.
std::string written_text(std::string_view value) {
  const bool plain = !value.empty() && value.find_first_of(" \t'\"=") == std::string_view::npos;
  if (plain) return std::string(value);
  const char q = value.find('\'') == std::string_view::npos ? '\'' : '"';
  std::string s(1, q);
  for (const char c : value) {
    s += c;
    if (c == q) s += c;
  }
  return s + q;
}

// The keyword is kept as it was written. Positional values come first, then the items in their
// order, with a bare item written without a key.
std::string keyword_line_text(const KeywordLine& line) {
  std::string s = line.keyword;
  for (const std::string& p : line.positional) s += " " + written_text(p);
  for (const KeyItem& i : line.items)
    s += " " + (i.key.empty() ? std::string() : i.key + "=") + written_text(i.value);
  return s;
}

// Checks a parsed line against a keyword table and stores its values into options. A failure
// throws at place with the expected text and the offending token.
void apply_keyword_line(const KeywordLine& line, std::span<const KeywordRule> table,
                        BlockOptions& options, std::vector<std::string>& positional,
                        const LinePlace& place, std::string_view otherwise,
                        std::span<const std::string> written) {
  const auto fail = [&place](const std::string& expected, const std::string& found) {
    throw_at(place, expected, found);
  };
  // The texts after the keyword in their order, positional ones first, each
  // as written (or as a writer would write it) for the messages.
  const std::size_t count = line.positional.size() + line.items.size();
  // When written is shorter, as for a line not read from text, the token is rebuilt as a writer
  // would write it.
  const auto text_of = [&](std::size_t t) -> std::string {
    if (t < written.size()) return written[t];
    if (t == 0) return line.keyword;
    if (t <= line.positional.size()) return written_text(line.positional[t - 1]);
    const KeyItem& i = line.items[t - 1 - line.positional.size()];
    return (i.key.empty() ? std::string() : i.key + "=") + written_text(i.value);
  };
  std::vector<std::string_view> names;
  for (const KeywordRule& k : table) names.push_back(k.name);
  const auto keyword = std::find_if(table.begin(), table.end(), [&](const KeywordRule& k) {
    return letters(line.keyword) && same_word(line.keyword, k.name);
  });
  // An unknown keyword fails, listing every keyword of the table and then otherwise, when given.
  if (keyword == table.end()) {
    std::string expected =
        (names.size() == 1 ? "the keyword " : "one of the keywords ") + word_list(names);
    if (!otherwise.empty()) expected += ", or " + std::string(otherwise);
    fail(expected, line.keyword);
  }
  std::vector<std::string_view> keys;
  for (const KeyRule& k : keyword->keys) keys.push_back(k.name);
  const std::string items =
      "key=value items of " + std::string(keyword->name) + " (" + word_list(keys) + ")";
  // positional is cleared so that it holds only this line's values.
  positional.clear();
  std::vector<const KeyRule*> seen;
  for (std::size_t t = 1; t <= count; ++t) {
    const bool is_item = t > line.positional.size();
    const KeyItem* item = is_item ? &line.items[t - 1 - line.positional.size()] : nullptr;
    const bool has_key = item != nullptr && !item->key.empty();
    // The first keyword->positional tokens are positional, even a bare token that came after an
    // item. A key=value in one of those slots fails.
    if (static_cast<int>(t) <= keyword->positional) {
      if (has_key)
        fail(std::string(keyword->positional_what) + " before the key=value items", text_of(t));
      positional.push_back(item != nullptr ? item->value : line.positional[t - 1]);
      continue;
    }
    if (!has_key) fail(items, text_of(t));
    const auto key = std::find_if(keyword->keys.begin(), keyword->keys.end(),
                                  [&](const KeyRule& k) { return same_word(item->key, k.name); });
    if (key == keyword->keys.end())
      fail("a key of " + std::string(keyword->name) + " (" + word_list(keys) + ")", text_of(t));
    // seen holds the rules already used on this line and is compared by address, so a key may
    // appear once per line. It is checked again on a later line.
    if (std::find(seen.begin(), seen.end(), &*key) != seen.end()) fail("each key once", text_of(t));
    seen.push_back(&*key);
    const auto v = value_of(*key, item->value);
    if (!v) fail(value_expected(*key), text_of(t));
    // Values are stored as each item passes, so a failure on a later item leaves the earlier ones
    // already in options.
    key->store(options, *v);
  }
  // Too few positional values fail with an empty found text. For example, FILE alone expects "the
  // path of the data file after FILE".
  if (static_cast<int>(positional.size()) < keyword->positional)
    fail(std::string(keyword->positional_what) + " after " + std::string(keyword->name), {});
  // The keyword's completion check runs last, once every key of the line is stored. DATA and FIT
  // have none.
  if (keyword->seen != nullptr) {
    const std::string missing = keyword->seen(options);
    if (!missing.empty()) fail(missing, {});
  }
}

KeywordLine parse_keyword_line(std::string_view text, std::span<const KeywordRule> table,
                               BlockOptions& options, std::vector<std::string>& positional,
                               const LinePlace& place, std::string_view otherwise) {
  std::vector<std::string> written;
  // written collects the raw tokens so that the messages show the tokens exactly as written.
  KeywordLine line = read_keyword_line(text, place, &written);
  apply_keyword_line(line, table, options, positional, place, otherwise, written);
  return line;
}

// The first word ends at a blank, so "FILE=x" is not the word FILE. Case is ignored.
bool first_word_is(std::string_view line, std::string_view word) {
  const std::size_t b = line.find_first_not_of(" \t");
  if (b == std::string_view::npos) return false;
  const std::size_t e = std::min(line.find_first_of(" \t", b), line.size());
  return same_word(line.substr(b, e - b), word);
}

// For FILE "a b.dat" skip=1 this gives a b.dat. For FILE skip=1, whose second token has a key, or
// for a line that is not FILE, it gives "".
std::string file_line_path(std::string_view line) {
  if (!first_word_is(line, "FILE")) return {};
  // The tokenizer of keyword lines, which throws only for a quote left open:
  // such a line names no path.
  try {
    // A default place serves here, since any InputError is caught below and the line then names no
    // path.
    const auto tokens = tokens_of(line, LinePlace{});
    if (tokens.size() >= 2 && !tokens[1].has_key) return tokens[1].text;
  } catch (const InputError&) {
  }
  return {};
}

}  // namespace hf
