// Keyword lines: the one way a block takes options beyond its numeric records.
//
// A keyword line stands between a block's title and its layout record:
//
//     KEYWORD key=value key=value ...
//
// The keyword is a word of letters, in any case; each item is a key (letters,
// any case), '=' and a value without blanks around the '=', the value quoted
// with ' or " when it holds blanks (a quote doubled inside stands for itself).
// The layout record is read as numbers, so a line starting with a letter was
// never a layout record: no control file that reads without keyword lines
// changes meaning. The FILE line that replaces count lines uses the same
// parser, with its path as one positional text before the items.
//
// A new option is one entry in a table: the keyword with its keys, each key
// with its value type (integer, real or a word from a list), its range and
// the function that stores the value into BlockOptions. The parser checks
// the keyword, the keys and the values against the table, and every fault is
// a diagnostic of the control file (InputError: file, line, record, what was
// expected), as for any record.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "block/block_description.hpp"
#include "data/data_file.hpp"

namespace hf {

// THICK: the transmission integral in place of the Lorentzian sum. The
// values are checked against their ranges once the block's options are read
// (a value out of range abandons the block).
struct ThickOptions {
  bool on = false;
  bool gs_given = false;  // otherwise GS is the natural width
  double gs = 0.0;        // source full width, mm/s
  double fs = 0.7;        // source recoil-free fraction
  bool fit_gs = false;
  bool fit_fs = false;
};

// CALIBRATION: the block is a velocity calibration, the fit of a standard's
// sextet (alpha-iron unless field and shift say otherwise) recorded with a
// source whose alpha-iron shift tells the direction of the velocity.
struct CalibrationOptions {
  bool present = false;
  double field = 330.0;                // reference field of the standard, kOe
  double shift = 0.0;                  // isomer shift of the standard against alpha-iron, mm/s
  std::string source;                  // a name of the list of sources, or empty
  std::optional<double> source_shift;  // alpha-iron against the source, mm/s, when known
  int direction = 0;                   // +1 rising, -1 falling with the channel; 0: from the shift
  bool nonlinear = false;              // also fit a quadratic term to the six line positions
  std::string save;                    // the calibration file to write; empty for none
  bool sine_drive{false};              // also fit a sinusoidal drive to them (drive=sine)
  std::optional<double> period{};      // the sine's period in raw channels; empty: NCAN
};

// VELOCITY: the block takes its velocity step, direction and fold point from
// a calibration: the last one made before it in the run, or a file. With
// fold=own it folds at its own fold point, not the calibration's.
// The velocity axis that is not uniform: with nonlinear=apply the
// calibration's quadratic term; in place of a calibration, a table of the
// velocity of every raw channel (table=, its column=), or a sinusoidal drive
// v = sine·sin(2π(c − phase)/period) of raw channel c.
struct VelocityOptions {
  bool previous = false;
  std::string file;
  bool own_fold = false;
  bool present() const { return previous || !file.empty(); }
  bool apply_nonlinear = false;
  std::string table{};
  int column = 0;  // 0: not given (the first)
  std::optional<double> sine{};
  std::optional<double> phase{};
  std::optional<double> period{};  // empty: the raw channel count
  bool sine_drive{false};          // drive=sine: the sine the calibration fitted
  // Whether the line gives the block a velocity axis of its own, without a calibration.
  bool own_axis() const { return !table.empty() || sine.has_value(); }
  bool any() const { return present() || own_axis(); }
};

// BASELINE: the whole calculated spectrum times 1 + P1·u + P2·u², u running
// from -1 to 1 over the working channels.
struct BaseLineOptions {
  bool on = false;
  double p1 = 0.0;
  double p2 = 0.0;
  bool fit_p1 = false;
  bool fit_p2 = false;
};

// TEXTURE: the texture <cos²θ> of one subspectrum; a line for each.
struct TextureOptions {
  int sub = 0;  // 0: not given (a line without it is refused)
  double c = 1.0 / 3.0;
  bool fit = false;
};

// SERIES: this block and the blocks after it form a series. The values named
// by `share` (NAME:SUB, comma-separated) are fitted once for the whole series
// in the global mode; the sequential mode fits the blocks one after the other,
// each from the values the block before found. `show` names the values the
// series table lists (the first one is drawn across the series with --plot,
// against the block numbers or the x values).
// The texts are checked against the blocks once they are read: a fault there
// makes the blocks be fitted alone.
struct SeriesOptions {
  bool present = false;
  int blocks = 0;
  bool sequential = false;
  std::string share;
  std::string show;
  // The quantity the series runs over (a temperature, a field, a time): one
  // value for each block, in the order of the blocks (x=), its name (xname=)
  // and unit (xunit=). The series picture is drawn against it.
  std::vector<double> x;
  std::string x_name;
  std::string x_unit;
};

// UNFOLD: a mirror recording (ISYM 1 or 2) fitted as its two halves, without
// folding: they share every value but their base lines, and the second half's
// velocities are ratio x v + offset of the first half's v. `ratio` and
// `offset` are the starts (the offset, when not given, from the fold point);
// `fit` says which of the two are fitted (both, ratio, offset or none).
struct UnfoldOptions {
  bool present = false;
  double ratio = 1.0;
  std::optional<double> offset;
  bool fit_ratio = true;
  bool fit_offset = true;
};

// A range LOW:HIGH of a BOUNDS line; a side left out is free.
struct ValueRange {
  std::optional<double> low;
  std::optional<double> high;
};

// A BOUNDS line's ranges: the ten values of a subspectrum (DI ... ALFA, in
// PSUB order), which `sub` names (0: every subspectrum). The range of GA
// holds for the widths of single lines too.
struct BoundsLine {
  int sub = 0;
  std::array<std::optional<ValueRange>, 10> values{};
};

// BOUNDS: the fit keeps its values within bounds. `set` physical asks for the
// physical set (as --bounds physical does for every block), none for no set
// even when the command line asks for it; the ranges of the lines, in their
// order, replace those of the set for the values they name. `emission` says
// the block is an emission spectrum: its heights are negative.
struct BoundsOptions {
  enum class Set { command_line, physical, none };
  Set set = Set::command_line;
  bool emission = false;
  std::vector<BoundsLine> lines;
  BoundsLine line;  // the BOUNDS line being read
};

// FIT: the fit options of the block (its stop rule, pass limit and relative
// tolerance), each given one taking the place of the command line's.
struct FitLineOptions {
  std::optional<bool> sigma;  // stop=sigma (true) or stop=relative (false)
  std::optional<int> passes;
  std::optional<double> tolerance;
};

// FOLD: a mirror recording (ISYM = 2) folded in pairs of raw channels, without
// interpolation: channel i of the first half is summed with its whole mirror
// channel P - i (P the whole number nearest the fold point's start), and the
// fractional fold point enters the model, which evaluates each folded channel
// at the two velocities of its pair. `point` is the fold point (when not
// given, the fold point searched or given by a calibration).
struct FoldOptions {
  bool present = false;
  std::optional<double> point;
};

// FOLDPOINT, and window= of FOLD: the fold point search (ISYM = 2) over a
// wider window than NCAN ± 7: all (every point a fold can use, NCAN/2 + 1 to
// 3·NCAN/2) or LOW:HIGH in raw channels, an end left out taken from all. The
// window is checked against the block's NCAN once its counts are read.
struct FoldWindowOptions {
  bool wide = false;
  std::optional<double> low;
  std::optional<double> high;
  bool on_line = false;  // the line being read gave window=
};

// The options a block's keyword lines set, parsed once when the block is read.
struct BlockOptions {
  DataFileOptions data;                  // DATA: defaults for the block's FILE lines
  ThickOptions thick;                    // THICK
  CalibrationOptions calibration;        // CALIBRATION
  VelocityOptions velocity;              // VELOCITY
  BaseLineOptions curve;                 // BASELINE
  std::vector<TextureOptions> textures;  // TEXTURE, a line for each subspectrum
  TextureOptions texture_line;           // the TEXTURE line being read
  SeriesOptions series;                  // SERIES
  UnfoldOptions unfold;                  // UNFOLD
  BoundsOptions bounds;                  // BOUNDS, any number of lines
  FitLineOptions fit;                    // FIT
  FoldOptions fold;                      // FOLD
  FoldWindowOptions fold_window;         // FOLDPOINT, and window= of FOLD
};

// A value as the table asks for it.
struct KeyValue {
  long long integer = 0;  // ValueKind::Integer
  double real = 0.0;      // ValueKind::Real, and WordOrReal given as a number
  int word = 0;           // ValueKind::Word, WordOrReal: its index in KeyRule::words, or -1
  std::string text;       // ValueKind::Text
  ValueRange range;       // ValueKind::Range
  // ValueKind::Reals
  std::vector<double> reals;
};

// Text: any text that is not empty (quoted when it holds blanks). WordOrReal:
// a word from the list or a number in the range. Range: LOW:HIGH, two numbers
// within min..max, either left out (LOW no higher than HIGH), or a word of the
// list when it has one (word -1 for a range). Reals: numbers in
// the range separated by commas, at least one.
enum class ValueKind { Integer, Real, Word, WordOrReal, Text, Range, Reals };

struct KeyRule {
  std::string_view name;
  ValueKind kind;
  double min = 0.0;  // Integer and Real: the range allowed
  double max = 0.0;
  std::span<const std::string_view> words = {};  // Word: the values allowed, in any case
  void (*store)(BlockOptions&, const KeyValue&) = nullptr;
  std::string_view text_what = "a file name";  // Text, Reals: what the value is, for the messages
};

struct KeywordRule {
  std::string_view name;
  int positional;                    // texts before the items (the path of a FILE line)
  std::string_view positional_what;  // what they are, for the messages
  std::span<const KeyRule> keys;
  // Called once the items of a line are stored: marks what the keyword itself
  // sets and says what the line lacks (empty when it is complete).
  std::string (*seen)(BlockOptions&) = nullptr;
};

// The keywords a block may hold between its title and its layout record.
std::span<const KeywordRule> block_keywords();

// The FILE line: FILE path [key=value ...], with the keys of DATA.
const KeywordRule& file_keyword();

// True when the line's first character other than a blank is a letter.
bool is_keyword_line(std::string_view line);

// Where a line is, for the diagnostics: a line of a file, or a record of a
// block's description (file the run's name, line 0).
struct LinePlace {
  std::string file;
  int line = 0;
  std::string record;
  bool description = false;
};

// Throws the InputError of a fault at `place`.
[[noreturn]] void throw_at(const LinePlace& place, const std::string& expected,
                           const std::string& found);

// The items of a keyword line as written: the keyword, the texts before the
// first key=value item (the path of a FILE line), then every other text in
// order, a text without a key as an item of empty key, values without their
// quotes. Throws InputError at `place` for a lexical fault only (a quote left
// open, no blank after a closing quote); the table judges the rest. With
// `written`, receives every text of the line as written, keyword first.
KeywordLine read_keyword_line(std::string_view text, const LinePlace& place,
                              std::vector<std::string>* written = nullptr);

// Applies a keyword line to `options` through the table, its positional texts
// into `positional`: the keyword, the keys, each value against its rule and
// what the keyword needs, in the order of the line; the first fault throws
// InputError at `place`. `otherwise` names what else may stand on the line,
// for the message about an unknown keyword (the layout record, after a
// block's title). `written` holds the line's texts as written, for the
// messages; without it they are named as keyword_line_text writes them.
void apply_keyword_line(const KeywordLine& line, std::span<const KeywordRule> table,
                        BlockOptions& options, std::vector<std::string>& positional,
                        const LinePlace& place, std::string_view otherwise = {},
                        std::span<const std::string> written = {});

// Reads a keyword line and applies it (both above); returns the line read.
KeywordLine parse_keyword_line(std::string_view text, std::span<const KeywordRule> table,
                               BlockOptions& options, std::vector<std::string>& positional,
                               const LinePlace& place, std::string_view otherwise = {});

// A text of a keyword line as it reads back: quoted with ' (or " when it
// holds a ') when it is empty or holds a blank, a quote or '=', a quote inside
// doubled.
std::string written_text(std::string_view value);

// The line a keyword line reads back from: keyword, positional texts, items.
std::string keyword_line_text(const KeywordLine& line);

// True when the first word of the line (after blanks) is `word`, in any case.
bool first_word_is(std::string_view line, std::string_view word);

// The first word of a line, and the text after it up to the next blank (or
// the quoted text): the path of a line whose first word is FILE. Empty when
// the line starts otherwise. Shared with the pre-scan of a control file.
std::string file_line_path(std::string_view line);

}  // namespace hf
