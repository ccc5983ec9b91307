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

#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The options a block's keyword lines set, parsed once when the block is read.
struct BlockOptions {
  DataFileOptions data;  // DATA: defaults for the block's FILE lines
  ThickOptions thick;    // THICK
};

// A value as the table asks for it.
struct KeyValue {
  long long integer = 0;  // ValueKind::Integer
  double real = 0.0;      // ValueKind::Real
  int word = 0;           // ValueKind::Word: its index in KeyRule::words
};

enum class ValueKind { Integer, Real, Word };

struct KeyRule {
  std::string_view name;
  ValueKind kind;
  double min = 0.0;  // Integer and Real: the range allowed
  double max = 0.0;
  std::span<const std::string_view> words = {};  // Word: the values allowed, in any case
  void (*store)(BlockOptions&, const KeyValue&) = nullptr;
};

struct KeywordRule {
  std::string_view name;
  int positional;                    // texts before the items (the path of a FILE line)
  std::string_view positional_what;  // what they are, for the messages
  std::span<const KeyRule> keys;
  void (*seen)(BlockOptions&) = nullptr;  // what the keyword itself sets
};

// The keywords a block may hold between its title and its layout record.
std::span<const KeywordRule> block_keywords();

// The FILE line: FILE path [key=value ...], with the keys of DATA.
const KeywordRule& file_keyword();

// True when the line's first character other than a blank is a letter.
bool is_keyword_line(std::string_view line);

// Where a line is, for the diagnostics.
struct LinePlace {
  std::string file;
  int line = 0;
  std::string record;
};

// Parses a keyword line against the table, storing its values into `options`
// and its positional texts into `positional`. Throws InputError at `place`;
// `otherwise` names what else may stand on the line, for the message about an
// unknown keyword (the layout record, after a block's title).
void parse_keyword_line(std::string_view text, std::span<const KeywordRule> table,
                        BlockOptions& options, std::vector<std::string>& positional,
                        const LinePlace& place, std::string_view otherwise = {});

// True when the first word of the line (after blanks) is `word`, in any case.
bool first_word_is(std::string_view line, std::string_view word);

// The first word of a line, and the text after it up to the next blank (or
// the quoted text): the path of a line whose first word is FILE. Empty when
// the line starts otherwise. Shared with the pre-scan of a control file.
std::string file_line_path(std::string_view line);

}  // namespace hf
