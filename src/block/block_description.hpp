// A block of the control file as a value: everything its records, keyword
// lines and counts say, in the order and the types the reader takes them,
// and nothing of what reading them does to the run's records.
//
// The control-file reader fills one as it reads a block (the values of each
// record as the record left them), and reads one back in place of the text:
// the same checks, echoes and abandon rules, on values that come from the
// description instead of the lines. The writer turns one into control-file
// text that reads back to the same description; the JSON form is the same
// value for the programs that exchange blocks (the Python module, the
// workbench).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/farray.hpp"

namespace hf {

// One key=value item of a keyword line, the value as written (its quotes
// taken off).
struct KeyItem {
  std::string key;
  std::string value;
  bool operator==(const KeyItem&) const = default;
};

// A keyword line (or the FILE line that stands for count lines): the keyword
// as written, the texts before its items (the path of a FILE line), and its
// items in order. Their meaning is the keyword table's.
struct KeywordLine {
  std::string keyword;
  std::vector<std::string> positional;
  std::vector<KeyItem> items;
  bool operator==(const KeywordLine&) const = default;
};

// The layout record: NCAN NCC ISYM IFORM NPLI.
struct LayoutRecord {
  int NCAN = 0;
  int NCC = 0;
  int ISYM = 0;
  int IFORM = 0;
  int NPLI = 0;
  bool operator==(const LayoutRecord&) const = default;
};

// The scale record: CN NS NS1 NS2 HBRUIT.
struct ScaleRecord {
  real CN = 0.0f;
  int NS = 0;
  int NS1 = 0;
  int NS2 = 0;
  real HBRUIT = 0.0f;
  bool operator==(const ScaleRecord&) const = default;
};

// The line-width record of a subspectrum with IOGV = 3: NBG(1..8) and the
// eight widths.
struct WidthRecord {
  std::array<int, 8> NBG{};
  std::array<real, 8> widths{};
  bool operator==(const WidthRecord&) const = default;
};

// The records of a subspectrum of its own: the hyperfine record (DI GA H1 SQ
// CH ETA TETA GAMA BETA ALFA, then MONOC), the flags NB(1..10) with IOGV, and
// the line-width record when IOGV = 3.
struct HyperfineRecords {
  std::array<real, 10> values{};
  int MONOC = 0;
  std::array<int, 10> NB{};
  int IOGV = 0;
  std::optional<WidthRecord> widths;
  bool operator==(const HyperfineRecords&) const = default;
};

// The records of a distribution series, read at its first member NS1: DI0 PDI
// GA H1 SQ0 PSQ CH0 PCH ETA0 TETA0 GAMA0 BETA0 ALFA0, MONOC0, and NB0(1..10).
struct DistributionRecords {
  std::array<real, 13> values{};
  int MONOC0 = 0;
  std::array<int, 10> NB0{};
  bool operator==(const DistributionRecords&) const = default;
};

// Subspectrum l of a block: the series' records at its first member, and the
// records of its own, which a member of the series does not have.
struct SubspectrumDescription {
  std::optional<DistributionRecords> distribution;
  std::optional<HyperfineRecords> own;
  bool operator==(const SubspectrumDescription&) const = default;
};

// The counts of a spectrum or of its background: a FILE line, or the counts
// of the count lines in order (every field of every line read, so the last
// line may give more than NCAN). A block abandoned before its counts keeps
// the lines it read past as they stood, in `lines`.
struct CountsDescription {
  std::optional<KeywordLine> file;
  std::vector<int> counts;
  std::vector<std::string> lines;
  bool operator==(const CountsDescription&) const = default;
};

struct BlockDescription {
  std::string title;  // the title line as written, without its trailing blanks
  std::vector<KeywordLine> keywords;
  LayoutRecord layout;
  ScaleRecord scale;
  std::array<int, 20> IOPT{};
  std::array<int, 10> IZ{};
  std::vector<SubspectrumDescription>
      subspectra;  // as many as the block reads (NS when it is valid)
  std::optional<std::string>
      background_title;  // with the background counts, when IOPT(4) reads them
  CountsDescription background;
  CountsDescription counts;  // when IOPT(10) = 0
  bool operator==(const BlockDescription&) const = default;
};

}  // namespace hf
