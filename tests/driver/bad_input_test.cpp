// Malformed control files: each gives its exact diagnostic or block message
// and exit status, and the blocks before it keep complete result files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/limits.hpp"
#include "driver/run_util.hpp"

// POSIX leaves environ for the program to declare; it passes this test's environment to the
// spawned shell.
extern char** environ;

namespace hf {
namespace {

using test::kExe;
using test::lines_of;
using test::RunResult;
using test::ScratchDir;

// Output::files holds these in this order: index 0 is the report, which holds the block messages
// and QUI2, index 1 is the fit file, which echoes IFORM, and index 3 is the parameter table.
const char* const kFiles[] = {"a.doc", "a.fit", "a.dat", "a.par"};

// A Lorentzian dip on 32 channels, layout (I4,8I8).
const std::string kCounts =
    "   1   19951   19944   19936   19926   19912   19895   19873   19843\n"
    "   9   19801   19741   19650   19506   19262   18830   18080   17177\n"
    "  17   17177   18080   18830   19262   19506   19650   19741   19801\n"
    "  25   19843   19873   19895   19912   19926   19936   19944   19951\n";
// Twenty zeros, one for each of IOPT(1..20).
const std::string kZeros = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
// Ten zeros for IZ(1..10). With IZ(1) = 0 no zone is applied.
const std::string kNoZones = "0 0 0 0 0 0 0 0 0 0";
// One ordinary subspectrum: an 11-item hyperfine record (DI GA H1 ...) with GA = 0.3 and H1 =
// 3000, then its 11 flags NB(1..10) and IOGV with the first three flags set to 1.
const std::string kLine =
    "0.0 0.3 3000 0 0 0 0 0 0 0 0\n"
    "1 1 1 0 0 0 0 0 0 0 0\n";

// The defaults form a good 32-channel block: NCAN 32, NCC 8, ISYM 0, IFORM 1, NPLI 513, then CN
// 0.25, NS 1, NS1 = NS2 = 0, HBRUIT 0. Cases override single records with designated initializers.
struct BlockText {
  std::string layout = "32 8 0 1 513";
  std::string scale = "0.25 1 0 0 0.0";
  std::string options = kZeros;
  std::string zones = kNoZones;
  std::string subspectra = kLine;
  std::string counts = kCounts;
};

// A block of 11 lines: title, layout, scale, options, zones, one subspectrum
// (hyperfine record and flags) and 4 count lines.
std::string block(const std::string& title, const BlockText& b = {}) {
  // The subspectra and counts strings bring their own line ends, so an empty string for either
  // drops that record from the block entirely.
  return title + "\n" + b.layout + "\n" + b.scale + "\n" + b.options + "\n" + b.zones + "\n" +
         b.subspectra + b.counts;
}

// The options record with the given IOPT(k) = v.
std::string options(std::initializer_list<std::pair<int, int>> set) {
  // v has 21 entries so that IOPT(k) lands at v[k]. v[0] is never written out.
  int v[21] = {};
  for (const auto& [k, x] : set) v[k] = x;
  std::string s;
  // Items are separated by single spaces. For example options({{4, 1}}) gives twenty items whose
  // fourth is 1 and whose others are 0.
  for (int k = 1; k <= 20; ++k) s += (k > 1 ? " " : "") + std::to_string(v[k]);
  return s;
}

// The first 11 lines of every case are a good block; the bad one starts at
// line 12 (layout on line 13, scale 14, options 15, zones 16, hyperfine record
// 17, flags 18, line widths 19).
const std::string kBefore = block("BEFORE");
// The good block placed after a bad one. Its results appear only if the run goes on past the bad
// block.
const std::string kAfter = block("AFTER");
// The first five lines of a bad block, from title to zones, with the default records. A case
// appends its own subspectrum lines, which start at the seventeenth line of the control text.
const std::string kHead = "BAD\n32 8 0 1 513\n0.25 1 0 0 0.0\n" + kZeros + "\n" + kNoZones + "\n";
// The same five lines, but the scale record has NS1 = NS2 = 1, which turns subspectrum 1 into a
// distribution series read through a 14-item record.
const std::string kSeriesHead =
    "BAD\n32 8 0 1 513\n0.25 1 1 1 0.0\n" + kZeros + "\n" + kNoZones + "\n";
// A distribution record of 14 items, followed by its 10 distribution flags NB0.
const std::string kSeries =
    "0 0 0.3 3000 0 0 0 0 0 0 0 0 0 0\n"
    "0 0 1 0 0 0 0 0 0 0\n";

// Count lines of a recording of ncan raw channels, mirrored about ncan + 1:
// the dip of kCounts, stretched, on each half.
std::string mirrored_counts(int ncan) {
  // Each line has a "%4d" label with the first channel of the line, then eight "%8d" counts, the
  // layout (I4,8I8) that IFORM 1 reads.
  std::string lines;
  char buf[16];
  // The 16-character buffer is more than enough for a 4- or 8-column field of a count below 20000.
  for (int c = 1; c <= ncan; c += 8) {
    std::snprintf(buf, sizeof buf, "%4d", c);
    lines += buf;
    for (int q = c; q < c + 8; ++q) {
      // Channels past the middle take x = ncan + 1 - q, so channel q and channel ncan + 1 - q hold
      // the same count, a mirror about ncan + 1.
      const double x = q <= ncan / 2 ? q : ncan + 1 - q;
      // The dip is centred at ncan / 4 with a half width of ncan / 64. For ncan = 64 the centre is
      // channel 16 with width 1: channel 16 holds 20000 - 3000 = 17000, and channel 49 folds to x
      // = 16 and holds 17000 too.
      const double u = (x - ncan / 4.0) / (ncan / 64.0);
      std::snprintf(buf, sizeof buf, "%8d", static_cast<int>(20000.0 - 3000.0 / (1.0 + u * u)));
      lines += buf;
    }
    lines += '\n';
  }
  return lines;
}

// The expected error-stream line: program name and control file, then the case's own text, which
// starts with ":line:" or ": end of file:".
std::string diag(const std::string& text) { return "hyperfit: a.ctl" + text; }

// The bad block sits between two good blocks. The first good block takes 11 lines, so the bad
// title is always on the twelfth line.
std::string with_block(const std::string& bad) { return kBefore + bad + kAfter; }

// Every LF becomes CR LF; the other characters are copied unchanged.
std::string crlf(std::string s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// Which result files the run must leave.
enum class Keep {
  Before,       // those of the first block alone (the run stopped in the second)
  BeforeAfter,  // those of the first and the last block (the middle one abandoned)
  Same,         // those of the control text `same_as`
};

// One malformed-input case. status is the expected exit status, and the remaining fields say what
// the run must print and which files must be left.
struct Case {
  const char* name;
  std::string control;
  // Exit status 2 goes with a diagnostic that ends the run, 0 with a block that is abandoned while
  // the run goes on, and 1 with the STOP case.
  int status;
  std::string diagnostic;  // the error stream's line; empty: nothing on it
  std::string message;     // the block message in the report and on the console
  Keep keep;
  // Read only with Keep::Same: the control text whose run must give the same results.
  std::string same_as = {};
  bool same_report = true;  // with Keep::Same: the report too (not only the results)
  // Further files beside a.ctl (data files): name and content; a name ending
  // in '/' makes a folder.
  std::vector<std::pair<std::string, std::string>> files = {};
};

// One run's console result, plus the text of each file in kFiles, in the same order.
struct Output {
  RunResult run;
  std::string files[4];
};

Output run_control(const std::string& control,
                   const std::vector<std::pair<std::string, std::string>>& files = {}) {
  // Each run gets a fresh scratch folder, so no case sees files left by another.
  ScratchDir d;
  test::write_file(d / "a.ctl", control);
  for (const auto& [name, content] : files) {
    // A name ending in '/' creates a folder, and its content string is ignored. This lets a data
    // file path be a directory.
    if (name.back() == '/') {
      std::filesystem::create_directories(d / name);
    } else {
      test::write_file(d / name, content);
    }
  }
  Output o;
  o.run = d.run(kExe, "a.ctl");
  // All four result files are read after every run, whatever the exit status, so the Keep checks
  // can compare them.
  for (int k = 0; k < 4; ++k) o.files[k] = d.read(kFiles[k]);
  return o;
}

// Only a whole line counts as a match, so a block message found as part of a longer line does not
// pass.
bool has_line(const std::string& text, const std::string& line) {
  for (const auto& l : lines_of(text))
    if (l == line) return true;
  return false;
}

// The report from the title of the last block on.
std::string after_section(const std::string& report) {
  // rfind takes the last "AFTER", the title of the last block. A report without it gives an empty
  // string, so two such reports compare equal.
  const std::size_t at = report.rfind("AFTER");
  return at == std::string::npos ? std::string() : report.substr(at);
}

std::vector<Case> cases() {
  // IOPT(4) = 1 makes the block expect a background title and background counts after the
  // subspectra. This head stops right before them, so the cases can cut or omit those records.
  const std::string background_head =
      "BAD\n32 8 0 1 513\n0.25 1 0 0 0.0\n" + options({{4, 1}}) + "\n" + kNoZones + "\n" + kLine;
  // Shared message stems. Each case appends either "an integer ..." or "a real ...", plus the item
  // number.
  const std::string dist =
      "block 2, distribution record of subspectrum 1 (DI0 PDI GA H1 SQ0 PSQ CH0 PCH ETA0 TETA0 "
      "GAMA0 BETA0 ALFA0 MONOC0): expected ";
  const std::string hyper =
      "block 2, hyperfine record of subspectrum 1 (DI GA H1 SQ CH ETA TETA GAMA BETA ALFA "
      "MONOC): expected ";
  const std::string widths =
      "block 2, line-width record of subspectrum 1 (NBG(1..8) and eight "
      "widths): expected ";
  const std::string series_msg =
      ": a distribution series needs 1 <= NS1 <= NS2 <= NS (or NS1 = NS2 = 0 for none)";
  // Flat count lines for the raw channels of a layout that is refused: they
  // are read past.
  auto flat = [](int ncan) {
    std::string lines;
    for (int j = 0; j < (ncan + 7) / 8; ++j)
      lines += "   1   10000   10000   10000   10000   10000   10000   10000   10000\n";
    return lines;
  };
  // The table limit as text, for messages that quote it; over is one channel past the limit.
  const std::string most = std::to_string(kMaxRawChannels);
  const std::string over = std::to_string(kMaxRawChannels + 1);
  const std::string long_mirror = mirrored_counts(kMaxRawChannels);
  // The message quotes CN back in the program's own format. This is why "-5e-7" in the control
  // text appears as "-5e-07" in the expected message.
  const std::string least_step =
      " in the scale record (CN NS NS1 NS2 HBRUIT): the velocity step must be a normal number of "
      "magnitude at least 1e-06 mm/s";
  const std::string nothing_to_fit =
      " counts, nothing to fit; check the counts, the fold (ISYM, NPLI or the fold point given) "
      "and the count offset IOPT(1)";
  // Four lines of eight zeros each, which make 32 zero counts.
  std::string zeros;
  for (int j = 0; j < 4; ++j)
    zeros += "   1       0       0       0       0       0       0       0       0\n";
  // Flat but for a dip in channels 10 to 24, which the zones exclude.
  std::string dip_in_zone = flat(32);
  // The second line starts just after the first '\n'. Skipping its 4-column label and one 8-column
  // field reaches the count of channel 10, so channel 10 alone holds 9000, inside the zone 10..24.
  dip_in_zone.replace(dip_in_zone.find('\n') + 1 + 4 + 8, 8, "    9000");
  std::string bad_count = kCounts;
  // Only the first "18080" changes, a letter O for a zero. It is the seventh field of the second
  // count line, and fields start at column 5 + 8k, so the diagnostic reports column 53.
  bad_count.replace(bad_count.find("18080"), 5, "18O80");

  // Every case in this list puts its bad block between kBefore and kAfter, or ends the text inside
  // it. Status-2 cases stop at the named line and keep only the first block's files. Status-0
  // cases write their message and go on to AFTER.
  return {
      // Each record cut short by the end of the file.
      {"layout missing", kBefore + "BAD\n", 2,
       diag(": end of file: block 2, layout record (NCAN NCC ISYM IFORM NPLI): expected an "
            "integer for item 1 of 5"),
       "", Keep::Before},
      {"layout cut", kBefore + "BAD\n32 8\n", 2,
       diag(": end of file: block 2, layout record (NCAN NCC ISYM IFORM NPLI): expected an "
            "integer for item 3 of 5"),
       "", Keep::Before},
      {"scale cut", kBefore + "BAD\n32 8 0 1 513\n0.25\n", 2,
       diag(": end of file: block 2, scale record (CN NS NS1 NS2 HBRUIT): expected an integer "
            "for item 2 of 5"),
       "", Keep::Before},
      {"options cut", kBefore + "BAD\n32 8 0 1 513\n0.25 1 0 0 0.0\n0 0 0\n", 2,
       diag(": end of file: block 2, options record (IOPT(1..20)): expected an integer for item "
            "4 of 20"),
       "", Keep::Before},
      {"zones missing", kBefore + "BAD\n32 8 0 1 513\n0.25 1 0 0 0.0\n" + kZeros + "\n", 2,
       diag(": end of file: block 2, excluded zones record (IZ(1..10)): expected an integer for "
            "item 1 of 10"),
       "", Keep::Before},
      {"hyperfine record cut", kBefore + kHead + "0.0 0.3\n", 2,
       diag(": end of file: " + hyper + "a real for item 3 of 11"), "", Keep::Before},
      {"flags cut", kBefore + kHead + "0.0 0.3 3000 0 0 0 0 0 0 0 0\n1 1 1\n", 2,
       diag(": end of file: block 2, flags of subspectrum 1 (NB(1..10) IOGV): expected an "
            "integer for item 4 of 11"),
       "", Keep::Before},
      {"line widths cut",
       kBefore + kHead + "0.0 0.3 3000 0 0 0 0 0 0 0 0\n1 0 1 0 0 0 0 0 0 0 3\n1 1 0 0\n", 2,
       diag(": end of file: " + widths + "an integer for item 5 of 16"), "", Keep::Before},
      {"distribution record cut", kBefore + kSeriesHead + "0 0 0.3\n", 2,
       diag(": end of file: " + dist + "a real for item 4 of 14"), "", Keep::Before},
      {"distribution flags cut", kBefore + kSeriesHead + "0 0 0.3 3000 0 0 0 0 0 0 0 0 0 0\n0 0\n",
       2,
       diag(": end of file: block 2, distribution flags of subspectrum 1 (NB0(1..10)): expected "
            "an integer for item 3 of 10"),
       "", Keep::Before},
      {"background title missing", kBefore + background_head, 2,
       diag(": end of file: block 2, background title: expected a title line"), "", Keep::Before},
      {"background counts cut",
       kBefore + background_head + "BACKGROUND\n" + kCounts.substr(0, 2 * 69), 2,
       diag(": end of file: block 2, background counts: expected a count line"), "", Keep::Before},
      {"spectrum counts cut", kBefore + kHead + kLine + kCounts.substr(0, 2 * 69), 2,
       diag(": end of file: block 2, spectrum counts: expected a count line"), "", Keep::Before},

      // Letters where numbers belong, in every free-format record and in a count line.
      {"layout letters", with_block("BAD\n32 eight 0 1 513\n"), 2,
       diag(":13: block 2, layout record (NCAN NCC ISYM IFORM NPLI): expected an integer for "
            "item 2 of 5, found \"eight\""),
       "", Keep::Before},
      {"scale letters for a real", with_block("BAD\n32 8 0 1 513\n0.25 1 0 0 abc\n"), 2,
       diag(":14: block 2, scale record (CN NS NS1 NS2 HBRUIT): expected a real for item 5 of "
            "5, found \"abc\""),
       "", Keep::Before},
      {"scale letters for an integer", with_block("BAD\n32 8 0 1 513\n0.25 one 0 0 0\n"), 2,
       diag(":14: block 2, scale record (CN NS NS1 NS2 HBRUIT): expected an integer for item 2 "
            "of 5, found \"one\""),
       "", Keep::Before},
      {"options letter O for zero",
       with_block("BAD\n32 8 0 1 513\n0.25 1 0 0 0\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 O 0 0 0 0\n"), 2,
       diag(":15: block 2, options record (IOPT(1..20)): expected an integer for item 16 of 20, "
            "found \"O\""),
       "", Keep::Before},
      {"zones letter l for one",
       with_block("BAD\n32 8 0 1 513\n0.25 1 0 0 0\n" + kZeros + "\n0 0 0 0 0 0 0 0 0 l0\n"), 2,
       diag(":16: block 2, excluded zones record (IZ(1..10)): expected an integer for item 10 of "
            "10, found \"l0\""),
       "", Keep::Before},
      {"hyperfine record letters", with_block(kHead + "0.0 0.3 3OOO 0 0 0 0 0 0 0 0\n"), 2,
       diag(":17: " + hyper + "a real for item 3 of 11, found \"3OOO\""), "", Keep::Before},
      {"hyperfine record real for an integer",
       with_block(kHead + "0.0 0.3 3000 0 0 0 0 0 0 0 1.5\n"), 2,
       diag(":17: " + hyper + "an integer for item 11 of 11, found \"1.5\""), "", Keep::Before},
      {"flags letters", with_block(kHead + "0.0 0.3 3000 0 0 0 0 0 0 0 0\n1 1 1 0 0 0 0 0 0 0 x\n"),
       2,
       diag(":18: block 2, flags of subspectrum 1 (NB(1..10) IOGV): expected an integer for item "
            "11 of 11, found \"x\""),
       "", Keep::Before},
      {"line widths letters",
       with_block(kHead + "0.0 0.3 3000 0 0 0 0 0 0 0 0\n1 0 1 0 0 0 0 0 0 0 3\n"
                          "1 1 0 0 0 0 0 0 0.3 0.3 0.3 wide\n"),
       2, diag(":19: " + widths + "a real for item 12 of 16, found \"wide\""), "", Keep::Before},
      {"distribution record letters",
       with_block(kSeriesHead + "0 0 0.3 3000 0 0 0 0 0 0 0 0 0 zero\n"), 2,
       diag(":17: " + dist + "an integer for item 14 of 14, found \"zero\""), "", Keep::Before},
      {"distribution flags letters",
       with_block(kSeriesHead + "0 0 0.3 3000 0 0 0 0 0 0 0 0 0 0\n0 0 y\n"), 2,
       diag(":18: block 2, distribution flags of subspectrum 1 (NB0(1..10)): expected an integer "
            "for item 3 of 10, found \"y\""),
       "", Keep::Before},
      {"count field with letters", with_block(kHead + kLine + bad_count), 2,
       diag(":20: block 2, spectrum counts, column 53: expected an integer count of 8 columns, "
            "found \"18O80\""),
       "", Keep::Before},

      // Layout: NCC and NCAN out of range.
      {"NCC 0 before counts", with_block(block("BAD", {.layout = "32 0 0 1 513"})), 2,
       diag(":13: block 2 (abandoned), layout record: expected NCC of at least 1 (with NCC = 0 "
            "the count lines of the block cannot be found)"),
       "NCC = 0 counts per line with IFORM = 1; allowed are 1 to 8", Keep::Before},
      {"NCC negative without counts",
       with_block(
           block("BAD", {.layout = "32 -3 0 1 513", .options = options({{10, 1}}), .counts = ""})),
       0, "", "NCC = -3 counts per line with IFORM = 1; allowed are 1 to 8", Keep::BeforeAfter},
      {"NCAN 0", with_block(block("BAD", {.layout = "0 8 0 1 513", .counts = ""})), 0, "",
       "NCAN = 0: a spectrum needs at least one channel", Keep::BeforeAfter},
      {"NCAN negative", with_block(block("BAD", {.layout = "-32 8 0 1 513", .counts = ""})), 0, "",
       "NCAN = -32: a spectrum needs at least one channel", Keep::BeforeAfter},
      {"NCAN above the table",
       with_block(
           block("BAD", {.layout = over + " 8 1 1 513", .counts = flat(kMaxRawChannels + 1)})),
       0, "", "NCAN = " + over + " channels; at most " + most + " are allowed", Keep::BeforeAfter},
      {"NCAN 100000", with_block(block("BAD", {.layout = "100000 8 0 1 513"})), 2,
       diag(": end of file: block 2 (abandoned), spectrum counts: expected a count line"),
       "NCAN = 100000 channels; at most " + most + " are allowed", Keep::Before},
      {"working channels above the table",
       with_block(block("BAD", {.layout = std::to_string(kMaxChannels + 1) + " 8 0 1 513",
                                .counts = flat(kMaxChannels + 1)})),
       0, "",
       "NCAN = " + std::to_string(kMaxChannels + 1) + " channels without folding; at most " +
           std::to_string(kMaxChannels) + " are allowed",
       Keep::BeforeAfter},
      // At the table's end; the default fold point 513 of a long recording is
      // its end, NCAN + 1, as if written.
      {"NCAN at the table's end, mirror sum about the default point",
       with_block(block("LONG", {.layout = most + " 8 1 1 513", .counts = long_mirror})), 0, "", "",
       Keep::Same,
       with_block(block("LONG", {.layout = most + " 8 1 1 " + std::to_string(kMaxRawChannels + 1),
                                 .counts = long_mirror}))},
      {"long mirror sum about its first half",
       with_block(block("BAD", {.layout = "1024 8 1 1 700", .counts = flat(1024)})), 0, "",
       "NPLI = 700 would pair the first half of NCAN = 1024 channels with itself; above 512 "
       "channels a mirror sum needs NPLI above 3/4 of NCAN, from 769 to 1025 (usually NCAN + 1)",
       Keep::BeforeAfter},

      // Scale, subspectrum count and distribution series.
      {"CN 0", with_block(block("BAD", {.scale = "0 1 0 0 0.0"})), 0, "",
       "CN = 0: the velocity step must not be 0", Keep::BeforeAfter},
      // 0,078125 reads as CN = 0 and NS = 78125: the records of the block read
      // past end at the next title.
      {"CN with a decimal comma", with_block(block("BAD", {.scale = "0,078125 1 0 0 0.0"})), 2,
       diag(":23: block 2 (abandoned), flags of subspectrum 2 (NB(1..10) IOGV): expected an "
            "integer for item 1 of 11, found \"AFTER\""),
       "CN = 0: the velocity step must not be 0", Keep::Before},
      // A step too small to compute with: 1e-40 reads as a subnormal number
      // and the fit ended in NaN with exit status 0.
      {"CN subnormal", with_block(block("BAD", {.scale = "1e-40 1 0 0 0.0"})), 0, "",
       "CN = 1e-40" + least_step, Keep::BeforeAfter},
      {"CN below the least step", with_block(block("BAD", {.scale = "-5e-7 1 0 0 0.0"})), 0, "",
       "CN = -5e-07" + least_step, Keep::BeforeAfter},
      // A spectrum without a line to fit: its counts or its fold are broken.
      {"spectrum constant", with_block(block("BAD", {.counts = flat(32)})), 0, "",
       "the working spectrum is constant: every one of its 32 fitted channels holds 10000" +
           nothing_to_fit,
       Keep::BeforeAfter},
      {"spectrum empty", with_block(block("BAD", {.counts = zeros})), 0, "",
       "the working spectrum is empty: every one of its 32 fitted channels holds 0" +
           nothing_to_fit,
       Keep::BeforeAfter},
      {"spectrum constant outside the excluded zones",
       with_block(block("BAD", {.zones = "10 24 0 0 0 0 0 0 0 0", .counts = dip_in_zone})), 0, "",
       "the working spectrum is constant: every one of its 17 fitted channels holds 10000" +
           nothing_to_fit,
       Keep::BeforeAfter},
      {"NS negative", with_block(block("BAD", {.scale = "0.25 -1 0 0 0.0", .subspectra = ""})), 0,
       "", "NS = -1: the number of subspectra must lie in 0..100", Keep::BeforeAfter},
      {"NS1 above NS2",
       with_block(block("BAD", {.scale = "0.25 3 3 2 0.0", .subspectra = kLine + kSeries})), 0, "",
       "NS1 = 3, NS2 = 2" + series_msg, Keep::BeforeAfter},
      {"NS1 above NS",
       with_block(block("BAD", {.scale = "0.25 2 3 3 0.0", .subspectra = kLine + kLine})), 0, "",
       "NS1 = 3, NS2 = 3" + series_msg, Keep::BeforeAfter},
      {"NS2 above NS", with_block(block("BAD", {.scale = "0.25 2 1 5 0.0", .subspectra = kSeries})),
       0, "", "NS1 = 1, NS2 = 5" + series_msg, Keep::BeforeAfter},

      // Excluded zones: bounds outside the spectrum cover the channels they reach.
      {"IZ negative", with_block(block("BAD", {.zones = "-5 10 0 0 0 0 0 0 0 0"})), 0, "", "",
       Keep::Same, with_block(block("BAD", {.zones = "2 10 0 0 0 0 0 0 0 0"})), false},
      {"IZ beyond the spectrum", with_block(block("BAD", {.zones = "20 300 0 0 0 0 0 0 0 0"})), 0,
       "", "", Keep::Same, with_block(block("BAD", {.zones = "20 32 0 0 0 0 0 0 0 0"})), false},
      {"IZ excluding every channel", with_block(block("BAD", {.zones = "-5 300 0 0 0 0 0 0 0 0"})),
       0, "",
       "the excluded zones IZ leave 1 of the 32 channels for 4 fit parameters; at least as many "
       "channels as parameters are needed",
       Keep::BeforeAfter},

      // Options.
      {"IOPT(16) 81 on 256 channels",
       with_block(block(
           "BAD",
           {.layout = "256 8 0 1 513", .options = options({{10, 1}, {16, 81}}), .counts = ""})),
       0, "", "IOPT(16) = 81 gives 20736 fine points for 256 channels; at most 20480 are allowed",
       Keep::BeforeAfter},
      {"IOPT(16) 1000", with_block(block("BAD", {.options = options({{16, 1000}})})), 0, "",
       "IOPT(16) = 1000 gives 32000 fine points for 32 channels; at most 20480 are allowed",
       Keep::BeforeAfter},

      // Flags and line-width modes.
      {"IOGV 7",
       with_block(block("BAD", {.subspectra = "0.0 0.3 3000 0 0 0 0 0 0 0 0\n"
                                              "1 1 1 0 0 0 0 0 0 0 7\n"})),
       0, "", "subspectrum 1: IOGV = 7; the line-width mode must be 0, 1, 2 or 3",
       Keep::BeforeAfter},
      {"flag 9",
       with_block(block("BAD", {.subspectra = "0.0 0.3 3000 0 0 0 0 0 0 0 0\n"
                                              "1 9 1 0 0 0 0 0 0 0 0\n"})),
       0, "", "subspectrum 1: flag NB(2) = 9; flags must be 0, 1, 2 or 3", Keep::BeforeAfter},
      {"flag -1",
       with_block(block("BAD", {.subspectra = "0.0 0.3 3000 0 0 0 0 0 0 0 0\n"
                                              "1 1 1 0 0 0 0 0 -1 0 0\n"})),
       0, "", "subspectrum 1: flag NB(9) = -1; flags must be 0, 1, 2 or 3", Keep::BeforeAfter},
      {"series flag 9",
       with_block(block("BAD", {.scale = "0.25 1 1 1 0.0",
                                .subspectra = "0 0 0.3 3000 0 0 0 0 0 0 0 0 0 0\n"
                                              "0 0 9 0 0 0 0 0 0 0\n"})),
       0, "", "subspectrum 1: distribution flag NB0(3) = 9; flags must be 0, 1, 2 or 3",
       Keep::BeforeAfter},
      {"tie on subspectrum 1",
       with_block(block("BAD", {.subspectra = "0.0 0.3 3000 0 0 0 0 0 0 0 0\n"
                                              "2 1 1 0 0 0 0 0 0 0 0\n"})),
       0, "", "subspectrum 1: DI is tied (flag 2) to subspectrum 0, which does not exist",
       Keep::BeforeAfter},

      // A spin structure whose modulus is above 1 stops the run.
      {"modulus above 1",
       with_block(block("BAD", {.scale = "0.25 2 0 0 0.0",
                                .options = options({{5, 7}, {19, 2000}}),
                                .subspectra = "0.0 0.3 3000 0 330 0 0 0 0 0 0\n"
                                              "1 1 1 0 1 0 0 0 0 0 0\n"
                                              "0.0 0.3 3000 0 330 0 0 0 0 0 0\n"
                                              "0 0 0 3 3 0 0 0 3 0 0\n"})),
       1, "STOP pas bien ! statement executed", "", Keep::Before},

      // Text that reads as its plain form.
      {"title of 1000 characters", with_block(block(std::string(1000, 'T'))), 0, "", "", Keep::Same,
       with_block(block(std::string(64, 'T')))},
      {"Windows line ends", crlf(kBefore + kAfter), 0, "", "", Keep::Same, kBefore + kAfter},
      {"no final line end", (kBefore + kAfter).substr(0, (kBefore + kAfter).size() - 1), 0, "", "",
       Keep::Same, kBefore + kAfter},
  };
}

// The 32 counts of kCounts, one a line.
std::string counts_one_a_line() {
  // Count fields are 8 columns wide after the 4-column label. Each count in kCounts has five
  // digits, so taking the field's last 5 characters yields the bare number. The result is 32
  // lines, one count each.
  std::string out;
  for (const auto& line : lines_of(kCounts))
    for (std::size_t at = 4; at < line.size(); at += 8) out += line.substr(at + 3, 5) + "\n";
  return out;
}

// The counts one a line with line k (from 1) replaced.
std::string with_count(int k, const std::string& text) {
  // k counts lines from 1, so line k sits at index k - 1 of the vector.
  auto lines = lines_of(counts_one_a_line());
  lines[static_cast<std::size_t>(k - 1)] = text;
  std::string out;
  // Every line, the replaced one included, gets its own line end back, so the file ends with a
  // line end.
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Blocks whose counts come from data files (the FILE line is line 19).
std::vector<Case> data_file_cases() {
  const std::string counts = counts_one_a_line();
  // The stem shared by the messages about the spectrum's data file x.asc, which the cases complete
  // with what they expected and found.
  const std::string spectrum = "x.asc: data file of the spectrum: expected ";
  // The FILE line takes the place of the four count lines, on the nineteenth line of the control
  // text, just as the count lines would start there.
  const auto file_block = [](const std::string& file_line) {
    return with_block(block("BAD", {.counts = file_line + "\n"}));
  };
  // Sets the extra files on a Case without having to spell out same_as and same_report, which come
  // before files in the aggregate.
  const auto data = [](Case c, std::vector<std::pair<std::string, std::string>> files) {
    c.files = std::move(files);
    return c;
  };
  // Each count line is "19951\n", 6 characters, so cutting 12 characters drops the last two
  // counts.
  std::string short_file = counts.substr(0, counts.size() - 12);  // 30 counts
  // The FILE keys, quoted in the diagnostic for an unknown key.
  const std::string keys = "(skip, column, first, last, format or section)";
  const std::string background =
      "BAD\n32 8 0 1 513\n0.25 1 0 0 0.0\n" + options({{4, 1}}) + "\n" + kNoZones + "\n" + kLine;
  // The label "   1" of the first count line becomes "FILE" while its eight counts stay. The case
  // expects this line read as counts, giving the same results as the plain block.
  std::string label_file = kCounts;
  label_file.replace(0, 4, "FILE");
  return {
      data({"data file missing", file_block("FILE x.asc"), 0, "",
            spectrum + "a readable file, found \"no such file\"", Keep::BeforeAfter},
           {}),
      data({"data file a folder", file_block("FILE x.asc"), 0, "",
            spectrum + "a readable file, found \"a folder\"", Keep::BeforeAfter},
           {{"x.asc/", ""}}),
      data({"data file empty", file_block("FILE x.asc"), 0, "",
            "x.asc: end of file: data file of the spectrum: expected counts, found \"an empty "
            "file\"",
            Keep::BeforeAfter},
           {{"x.asc", ""}}),
      data({"data file with fewer counts", file_block("FILE x.asc"), 0, "",
            "x.asc:30: data file of the spectrum: expected 32 counts from position 1 (positions 1 "
            "to 32), found \"the counts end at position 30\"",
            Keep::BeforeAfter},
           {{"x.asc", short_file}}),
      data({"data file counts from a later position", file_block("FILE x.asc first=3"), 0, "",
            "x.asc:32: data file of the spectrum: expected 32 counts from position 3 (positions 3 "
            "to 34), found \"the counts end at position 32\"",
            Keep::BeforeAfter},
           {{"x.asc", counts}}),
      data({"data file letters", file_block("FILE x.asc"), 0, "",
            "x.asc:5: data file of the spectrum: expected an integer count from 0 to 99999999, "
            "found \"199l2\"",
            Keep::BeforeAfter},
           {{"x.asc", with_count(5, "199l2")}}),
      data({"data file negative count", file_block("FILE x.asc"), 0, "",
            "x.asc:7: data file of the spectrum: expected an integer count from 0 to 99999999, "
            "found \"-19873\"",
            Keep::BeforeAfter},
           {{"x.asc", with_count(7, "-19873")}}),
      data({"data file fraction", file_block("FILE x.asc"), 0, "",
            "x.asc:8: data file of the spectrum: expected an integer count from 0 to 99999999, "
            "found \"19843.5\"",
            Keep::BeforeAfter},
           {{"x.asc", with_count(8, "19843.5")}}),
      data({"data file overflowing count", file_block("FILE x.asc"), 0, "",
            "x.asc:9: data file of the spectrum: expected an integer count from 0 to 99999999, "
            "found \"1980100000\"",
            Keep::BeforeAfter},
           {{"x.asc", with_count(9, "1980100000")}}),
      data({"data file $DATA: range longer than its counts", file_block("FILE x.spe"), 0, "",
            "x.spe: end of file: data file of the spectrum: expected 33 counts for $DATA: 0 32 "
            "(line 2), found \"32 counts\"",
            Keep::BeforeAfter},
           {{"x.spe", "$DATA:\n0 32\n" + counts}}),
      data({"background data file longer than the spectrum's",
            with_block(background + "BACKGROUND\nFILE b.asc first=1\nFILE x.asc\n"), 0, "",
            "b.asc:33: data file of the background: expected as many counts as the data file of "
            "the spectrum x.asc holds (32), found \"33 counts\"",
            Keep::BeforeAfter},
           {{"b.asc", counts + "19951\n"}, {"x.asc", counts}}),
      data({"data file longer than the block reads, none of it chosen", file_block("FILE x.asc"), 0,
            "",
            "x.asc:1: data file of the spectrum: expected NCAN = 32 counts, not the 33 in 33 rows "
            "x 1 column of the file (first= or last= on the FILE line chooses 32 of them; "
            "column=C reads one column of a table), found \"" +
                lines_of(counts)[0] + "\"",
            Keep::BeforeAfter},
           {{"x.asc", counts + "19951\n"}}),
      data({"FILE line with an unknown key", file_block("FILE x.asc colum=2"), 2,
            diag(":19: block 2, FILE line of the spectrum counts: expected a key of FILE " + keys +
                 ", found \"colum=2\""),
            "", Keep::Before},
           {{"x.asc", counts}}),
      data({"FILE line with an unknown format", file_block("FILE x.asc format=csv"), 2,
            diag(":19: block 2, FILE line of the spectrum counts: expected format=columns, spe, "
                 "mca or mpa, found \"format=csv\""),
            "", Keep::Before},
           {{"x.asc", counts}}),
      {"keyword line unknown", with_block("BAD\nDAT skip=2\n" + block("BAD").substr(4)), 2,
       diag(":13: block 2, keyword line: expected one of the keywords DATA, THICK, CALIBRATION, "
            "VELOCITY, BASELINE, TEXTURE, SERIES, UNFOLD, FOLD, FOLDPOINT, BOUNDS or FIT, or the "
            "layout "
            "record (NCAN NCC ISYM IFORM NPLI) as numbers, found \"DAT\""),
       "", Keep::Before},
      // THICK values out of their range abandon the block, naming the value.
      {"THICK source width not above 0",
       with_block("BAD\nTHICK gs=-0.1\n" + block("BAD").substr(4)), 0, "",
       "THICK gs = -0.1: the source full width must be above 0 mm/s", Keep::BeforeAfter},
      {"THICK recoil-free fraction above 1",
       with_block("BAD\nTHICK fs=1.5\n" + block("BAD").substr(4)), 0, "",
       "THICK fs = 1.5: the source recoil-free fraction must lie in 0..1", Keep::BeforeAfter},
      {"THICK negative thickness",
       with_block(
           "BAD\nTHICK\n" +
           block("BAD", {.subspectra = "0.0 0.3 -2.5 0 0 0 0 0 0 0 0\n1 1 1 0 0 0 0 0 0 0 0\n"})
               .substr(4)),
       0, "",
       "THICK: H1 of subspectrum 1 = -2.5 is an effective thickness and must be within 0..1000",
       Keep::BeforeAfter},
      {"THICK with a height in counts where the thickness goes",
       with_block(
           "BAD\nTHICK\n" +
           block("BAD", {.subspectra = "0.0 0.3 180000 0 0 0 0 0 0 0 0\n1 1 1 0 0 0 0 0 0 0 0\n"})
               .substr(4)),
       0, "",
       "THICK: H1 of subspectrum 1 = 180000 is an effective thickness and must be within 0..1000",
       Keep::BeforeAfter},
      {"THICK with the convolution",
       with_block("BAD\nTHICK\n" + block("BAD", {.options = options({{16, 4}})}).substr(4)), 0, "",
       "THICK: the transmission integral and the convolution IOPT(16) = 4 are two line shapes; use "
       "one of them",
       Keep::BeforeAfter},
      // A source width far beyond any source (1e20 made the energy grid of the
      // integral take seconds and hundreds of MB), and a grid beyond the
      // integral's limits (here from a step of 10000 mm/s), abandon the block.
      {"THICK source width far beyond any source",
       with_block("BAD\nTHICK gs=1e20\n" + block("BAD").substr(4)), 0, "",
       "THICK gs = 1e+20: the source full width must be at most 5 mm/s", Keep::BeforeAfter},
      {"THICK energy grid beyond its limits",
       with_block("BAD\nTHICK\n" + block("BAD", {.scale = "10000 1 0 0 0.0",
                                                 .subspectra = "0.0 0.3 5 0 0 0 0 0 0 0 0\n"
                                                               "1 1 1 0 0 0 0 0 0 0 0\n"})
                                       .substr(4)),
       0, "",
       "THICK: the transmission integral would need 2.55678e+07 energy points (585.194 MB) and "
       "1.07385e+09 multiply-adds, more than its limits of 64 MB and 2.5e+08: N = 32 channels of "
       "CN = 10000 mm/s, source width GS = 0.097 mm/s, narrowest half width 0.0485 mm/s, largest "
       "thickness t = 5",
       Keep::BeforeAfter},
      // TEXTURE lines name a subspectrum of the block, once, a powder, and a
      // value of 0..1.
      {"TEXTURE value above 1", with_block("BAD\nTEXTURE sub=1 c=1.2\n" + block("BAD").substr(4)),
       0, "",
       "TEXTURE c = 1.2 (subspectrum 1): the texture <cos2 theta> must lie in 0..1 (1/3 is the "
       "powder)",
       Keep::BeforeAfter},
      {"TEXTURE value below 0",
       with_block("BAD\nTEXTURE c=-0.1 sub=1 fit=c\n" + block("BAD").substr(4)), 0, "",
       "TEXTURE c = -0.1 (subspectrum 1): the texture <cos2 theta> must lie in 0..1 (1/3 is the "
       "powder)",
       Keep::BeforeAfter},
      {"TEXTURE with a single crystal",
       with_block(
           "BAD\nTEXTURE sub=1\n" +
           block("BAD", {.subspectra = "0.0 0.3 3000 0 0 0 0 0 0 0 1\n1 1 1 0 0 0 0 0 0 0 0\n"})
               .substr(4)),
       0, "",
       "TEXTURE (subspectrum 1) and the single-crystal mode MONOC = 1 exclude each other; a "
       "texture is a powder's field directions spread about the gamma ray",
       Keep::BeforeAfter},
      {"TEXTURE of a subspectrum the block has not",
       with_block("BAD\nTEXTURE sub=2 c=0.5\n" + block("BAD").substr(4)), 0, "",
       "TEXTURE sub=2: the block's subspectra are 1 to NS = 1", Keep::BeforeAfter},
      {"TEXTURE twice for a subspectrum",
       with_block("BAD\nTEXTURE sub=1\nTEXTURE sub=1 c=0.2\n" + block("BAD").substr(4)), 0, "",
       "TEXTURE sub=1 is given twice; one line per subspectrum", Keep::BeforeAfter},
      {"keyword line bad value", with_block("BAD\nDATA column=x\n" + block("BAD").substr(4)), 2,
       diag(":13: block 2, keyword line: expected column= an integer from 1 to 1000, found "
            "\"column=x\""),
       "", Keep::Before},
      // A block read past reads its FILE line as one line, opening no file.
      {"FILE line in an abandoned block",
       with_block(
           block("BAD", {.scale = "0.25 -1 0 0 0.0", .subspectra = "", .counts = "FILE x.asc\n"})),
       0, "", "NS = -1: the number of subspectra must lie in 0..100", Keep::BeforeAfter},
      {"FILE line in a block abandoned for its NCC",
       with_block(block("BAD", {.layout = "32 0 0 1 513", .counts = "FILE 'x.asc'\n"})), 0, "",
       "NCC = 0 counts per line with IFORM = 1; allowed are 1 to 8", Keep::BeforeAfter},
      // A count line whose label is FILE is a count line.
      {"count line labelled FILE", with_block(block("BAD", {.counts = label_file})), 0, "", "",
       Keep::Same, with_block(block("BAD"))},
  };
}

// Velocity calibrations that cannot be made or taken: each abandons its block
// (or, for a fault of the control file, ends the run) with what to check.
// The first lines of a calibration file, up to its layout.
const std::string kCalHead =
    "hyperfit velocity calibration, format 1\nstandard_field 330\nstandard_shift 0\n";

std::vector<Case> calibration_cases() {
  // substr(4) drops "BAD\n" from a fresh block. The keyword lines therefore sit between the title
  // and the layout record, and the first one falls on the thirteenth line of the control text.
  const auto keyword = [](const std::string& line, const BlockText& b = {}) {
    return with_block("BAD\n" + line + "\n" + block("BAD", b).substr(4));
  };
  // The stem of the calibration-file messages, which each case completes with what it expected.
  const std::string file = "calibration file: expected ";
  // The cases ending with status 2 stop the run at the keyword line. The others abandon the block
  // and go on to AFTER, whether the fault lies in the block's counts, its flags or a calibration
  // file beside a.ctl.
  return {
      {"calibration and velocity on one block",
       keyword("CALIBRATION source=rh\nVELOCITY calibration=previous"), 2,
       diag(":14: block 2, keyword line: expected a block that either calibrates (CALIBRATION) or "
            "takes a calibration (VELOCITY), not both, found \"VELOCITY calibration=previous\""),
       "", Keep::Before},
      {"calibration without six lines",
       keyword("CALIBRATION source=rh", {.scale = "0.25 0 0 0 0.0", .subspectra = ""}), 0, "",
       "calibration: no six lines of the standard's sextet found (absorption lines above the "
       "noise: 1); "
       "check the nominal step CN (the outer lines must lie within the spectrum), the fold (ISYM, "
       "NPLI) and that the block holds the standard's spectrum",
       Keep::BeforeAfter},
      {"calibration with CH fixed", keyword("CALIBRATION source=rh"), 0, "",
       "subspectrum 1 has NB(1) = 1 and NB(5) = 0: a calibration adjusts DI and CH of the "
       "standard's sextet (flags 1)",
       Keep::BeforeAfter},
      {"calibration without counts",
       keyword("CALIBRATION direction=rising", {.options = options({{10, 1}}), .counts = ""}), 0,
       "", "IOPT(10) = 1: a calibration block fits the counts of its standard, with IOPT(10) = 0",
       Keep::BeforeAfter},
      {"velocity without a calibration before", keyword("VELOCITY calibration=previous"), 0, "",
       "VELOCITY calibration=previous: no calibration block comes before block 2 in this run",
       Keep::BeforeAfter},
      {"velocity from a missing file", keyword("VELOCITY file=none.cal"), 0, "",
       "none.cal: " + file + "a readable file, found \"no such file\"", Keep::BeforeAfter},
      {"velocity from a file of another format",
       keyword("VELOCITY file=old.cal"),
       0,
       "",
       "old.cal:1: " + file + "a calibration file of format 1, found \"format 2\"",
       Keep::BeforeAfter,
       {},
       true,
       {{"old.cal", "hyperfit velocity calibration, format 2\nstep 0.08 0\n"}}},
      {"velocity from a file that is no calibration",
       keyword("VELOCITY file=a.txt"),
       0,
       "",
       "a.txt:1: " + file +
           "the first line \"hyperfit velocity calibration, format 1\", found \"0 12\"",
       Keep::BeforeAfter,
       {},
       true,
       {{"a.txt", "0 12\n1 13\n"}}},
      {"velocity from a file without its step",
       keyword("VELOCITY file=short.cal"),
       0,
       "",
       "short.cal: end of file: " + file + "a line \"step ...\"",
       Keep::BeforeAfter,
       {},
       true,
       {{"short.cal",
         "hyperfit velocity calibration, format 1\nstandard_field 330\n"
         "standard_shift 0\nNCAN 32\nISYM 0\nN 32\n"}}},
      // A fold point edited to -5 was applied, and the fit reported at its
      // start values with QUI2 = 0.
      {"velocity from a file with a fold point outside its recording",
       keyword("VELOCITY file=bad.cal"),
       0,
       "",
       "bad.cal:8: " + file +
           "fold_point within NCAN/2 to 3*NCAN/2 (16 to 48 for NCAN = 32), a standard deviation "
           "of at least 0 and 0 to 7 estimates, found \"fold_point -5 0.05 6\"",
       Keep::BeforeAfter,
       {},
       true,
       {{"bad.cal", kCalHead + "NCAN 32\nISYM 2\nN 16\nstep 0.25 0\nfold_point -5 0.05 6\n" +
                        "alpha_zero 0 0\n"}}},
      // A calibration of another layout: its fold point is checked again
      // where it is applied.
      {"velocity from a file whose fold point does not fold the block",
       keyword("VELOCITY file=wide.cal", {.layout = "64 8 2 1 513", .counts = mirrored_counts(64)}),
       0,
       "",
       "the fold point PLI = 4000 GIVEN BY CALIBRATION FILE wide.cal does not fold NCAN = 64 "
       "channels: it must lie within NCAN/2 to 3*NCAN/2 (32 to 96)",
       Keep::BeforeAfter,
       {},
       true,
       {{"wide.cal", kCalHead + "NCAN 4096\nISYM 2\nN 2048\nstep 0.25 0\nfold_point 4000 0 6\n" +
                         "alpha_zero 0 0\n"}}},
  };
}

// Runs the two reference controls once for the whole suite: kBefore alone, and kBefore followed by
// kAfter. Every case compares its files with these two runs.
class BadInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Plain new and delete keep the Output objects alive from SetUpTestSuite to TearDownTestSuite
    // across every test of the suite.
    before_ = new Output(run_control(kBefore));
    before_after_ = new Output(run_control(kBefore + kAfter));
  }
  static void TearDownTestSuite() {
    delete before_;
    delete before_after_;
  }
  static Output* before_;
  static Output* before_after_;
};

Output* BadInput::before_ = nullptr;
Output* BadInput::before_after_ = nullptr;

// Checks that both reference runs succeeded and fitted, since every Keep comparison trusts them.
TEST_F(BadInput, ReferenceRunsFitBothBlocks) {
  ASSERT_EQ(before_->run.status, 0) << before_->run.err;
  ASSERT_EQ(before_after_->run.status, 0) << before_after_->run.err;
  EXPECT_NE(before_->files[0].find("QUI2"), std::string::npos);
  // a.par of the two-block reference has six lines.
  EXPECT_EQ(lines_of(before_after_->files[3]).size(), 6u);  // two headers and two rows
}

TEST_F(BadInput, EachCaseGivesItsMessageAndKeepsEarlierResults) {
  std::vector<Case> all = cases();
  // The three lists are joined into one and checked by one loop. The moves avoid copying each
  // case's control text.
  for (Case& c : data_file_cases()) all.push_back(std::move(c));
  for (Case& c : calibration_cases()) all.push_back(std::move(c));
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    const Output o = run_control(c.control, c.files);
    EXPECT_EQ(o.run.status, c.status);
    // The error stream must hold exactly the one diagnostic with its line end, or nothing at all.
    EXPECT_EQ(o.run.err, c.diagnostic.empty() ? "" : c.diagnostic + "\n");
    if (!c.message.empty()) {
      // The block message must appear on a line of its own, after one leading space, in both the
      // report and the console output.
      EXPECT_TRUE(has_line(o.files[0], " " + c.message)) << o.files[0];
      EXPECT_TRUE(has_line(o.run.out, " " + c.message)) << o.run.out;
    }
    switch (c.keep) {
      case Keep::Before:
        // The report only has to start with the one-block reference report, since messages follow
        // it. The other three files must match exactly, so the bad block left nothing in them.
        EXPECT_EQ(o.files[0].substr(0, before_->files[0].size()), before_->files[0]);
        for (int k = 1; k < 4; ++k) EXPECT_EQ(o.files[k], before_->files[k]) << kFiles[k];
        break;
      case Keep::BeforeAfter:
        EXPECT_EQ(o.files[0].substr(0, before_->files[0].size()), before_->files[0]);
        // The report text from the last title on must match the two-block reference, which shows
        // the last block was fitted as if the bad one were absent.
        EXPECT_EQ(after_section(o.files[0]), after_section(before_after_->files[0]));
        for (int k = 1; k < 4; ++k) EXPECT_EQ(o.files[k], before_after_->files[k]) << kFiles[k];
        break;
      case Keep::Same: {
        // Runs same_as with the same extra files, so data files resolve alike in both runs.
        const Output ref = run_control(c.same_as, c.files);
        EXPECT_EQ(o.run.out, ref.run.out);
        // When same_report is false the report is skipped, starting from index 1. The zone cases
        // echo different IZ values there, while their results match.
        for (int k = c.same_report ? 0 : 1; k < 4; ++k)
          EXPECT_EQ(o.files[k], ref.files[k]) << kFiles[k];
        // Keep::Same cases are expected to fit at least two blocks, so a.par must reach six lines.
        EXPECT_GE(lines_of(o.files[3]).size(), 6u);  // at least two blocks fitted
        break;
      }
    }
  }
}

// A fit that cannot be sound (a step too small to compute with, a spectrum
// without a line) was reported as fitted with exit status 0: the JSON now
// says abandoned, with the message, as for any abandoned block. A calculation
// without counts (IOPT(10) = 1) fits a spectrum of zeros with QUI2 = 0 by
// design, adjusted values and all, and so does a refit of it: both stay fits.
TEST(BadInputJson, FitsThatCannotBeSoundAreAbandoned) {
  std::string flat;
  for (int j = 0; j < 4; ++j)
    flat += "   1   10000   10000   10000   10000   10000   10000   10000   10000\n";
  ScratchDir d;
  // Six blocks in order: BEFORE, TINY STEP (CN = 1e-40), FLAT (constant counts), CALCULATED
  // (IOPT(10) = 1), REFIT (IOPT(10) = 2) and AFTER.
  test::write_file(d / "a.ctl",
                   kBefore + block("TINY STEP", {.scale = "1e-40 1 0 0 0.0"}) +
                       block("FLAT", {.counts = flat}) +
                       block("CALCULATED", {.options = options({{10, 1}}), .counts = ""}) +
                       block("REFIT", {.options = options({{10, 2}}), .counts = ""}) + kAfter);
  // With --json the run also writes a.json, which holds one entry per block.
  const RunResult r = d.run(kExe, "--json a.ctl");
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json doc = nlohmann::json::parse(d.read("a.json"));
  const nlohmann::json& blocks = doc["blocks"];
  ASSERT_EQ(blocks.size(), 6u);
  const char* const status[] = {"fitted", "abandoned", "abandoned", "fitted", "fitted", "fitted"};
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(blocks[k]["status"], status[k]) << k;
  // rfind(prefix, 0) == 0 checks that the message starts with prefix.
  EXPECT_EQ(blocks[1]["message"].get<std::string>().rfind("CN = 1e-40 in the scale record", 0), 0u);
  EXPECT_EQ(blocks[2]["message"].get<std::string>().rfind("the working spectrum is constant", 0),
            0u);
  // Both blocks without counts report QUI2 of exactly 0 and still count as fitted.
  EXPECT_EQ(blocks[3]["QUI2"], 0.0);
  EXPECT_EQ(blocks[4]["QUI2"], 0.0);
}

// IFORM values other than 2 and 3 read and write the layout of IFORM 1; only
// the echo of IFORM in the fit file differs.
TEST_F(BadInput, OtherIformValuesReadAsTheFirstLayout) {
  // The same block with IFORM 1, used as the reference for the other IFORM values.
  const Output one = run_control(with_block(block("BAD")));
  for (const char* iform : {"0", "99"}) {
    SCOPED_TRACE(iform);
    const Output o =
        run_control(with_block(block("BAD", {.layout = std::string("32 8 0 ") + iform + " 513"})));
    EXPECT_EQ(o.run.status, 0) << o.run.err;
    // The report, the data file and the parameter table must match the IFORM 1 run exactly; only
    // the fit file, index 1, may differ.
    for (int k : {0, 2, 3}) EXPECT_EQ(o.files[k], one.files[k]) << kFiles[k];
    const auto got = lines_of(o.files[1]);
    const auto want = lines_of(one.files[1]);
    ASSERT_EQ(got.size(), want.size());
    int differing = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i] == want[i]) continue;
      ++differing;
      // "(1X,F10.6,I6,I6,I6,I6,F10.0)": IFORM is the fourth I6.
      std::string expected = want[i];
      // One column, then F10.6 and three I6 fields, put the IFORM field at offset 29. The value is
      // right-aligned in 6 columns: "99" becomes four spaces and then 99.
      expected.replace(1 + 10 + 18, 6, std::string(6 - std::string(iform).size(), ' ') + iform);
      EXPECT_EQ(got[i], expected);
    }
    // Exactly one line differs, the one that echoes IFORM.
    EXPECT_EQ(differing, 1);
  }
}

// Whole files that are no control file at all.
TEST(BadControlFile, EmptyBinaryOrAFolder) {
  {
    ScratchDir d;
    test::write_file(d / "a.ctl", "");
    const RunResult r = d.run(kExe, "a.ctl");
    // An empty control file is a run of no blocks: status 0, a report holding only the version
    // line, and the other three files empty.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.read("a.doc"), " Version mai 2001 \n");
    for (const char* f : {"a.fit", "a.dat", "a.par"}) EXPECT_EQ(d.read(f), "") << f;
  }
  {
    ScratchDir d;
    std::string bytes;
    // The bytes 0 to 255, four times over, 1024 bytes in all.
    for (int rep = 0; rep < 4; ++rep)
      for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    test::write_file(d / "a.ctl", bytes);
    const RunResult r = d.run(kExe, "a.ctl");
    EXPECT_EQ(r.status, 2);
    // Line 1 (bytes 0 to 9) is the title; line 2 holds the bytes 11 and 12.
    EXPECT_EQ(r.err,
              "hyperfit: a.ctl:2: block 1, layout record (NCAN NCC ISYM IFORM NPLI): expected an "
              "integer for item 1 of 5, found \"\\x0B\\x0C\"\n");
    // The report is still started with the version line before the layout error ends the run.
    EXPECT_EQ(lines_of(d.read("a.doc")).front(), " Version mai 2001 ");
  }
  {
    ScratchDir d;
    std::filesystem::create_directory(d / "data.ctl");
    test::write_file(d / "fichier.tmp", "data.ctl\n");
    // The run is given no argument. The error names data.ctl, the name written in fichier.tmp,
    // which here is a folder.
    const RunResult r = d.run(kExe);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "hyperfit: data.ctl: file: expected a readable file, found \"a folder\"\n");
    // A control file that cannot be read leaves no report behind.
    EXPECT_FALSE(d.exists("data.doc"));
  }
}

// A run ended by a signal in a long block leaves the first block's report and
// result files complete: every file is flushed at the end of each block.
TEST_F(BadInput, SignalLeavesEarlierBlocksComplete) {
  // A long block: 99 subspectra on 256 channels by convolution; 100 of them.
  BlockText heavy;
  // The heavy block has 256 channels and 99 subspectra, with IOPT(10) = 1, a calculation without
  // counts, and IOPT(16) = 10, which gives 2560 fine points, well under the 20480 allowed.
  heavy.layout = "256 8 0 1 513";
  heavy.scale = "0.078125 99 1 99 0.0";
  heavy.options = options({{10, 1}, {16, 10}});
  heavy.subspectra = "0 0 0.2 1000 0 0 300 1 /\n0 0 1 /\n";
  // With IOPT(10) = 1 the block reads no count lines.
  heavy.counts = "";
  std::string control = kBefore;
  // A hundred heavy blocks follow the first, so the run is still busy when the signal comes.
  for (int k = 0; k < 100; ++k) control += block("HEAVY", heavy);

  ScratchDir d;
  test::write_file(d / "a.ctl", control);
  const std::string dir = d.path().string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's console output and errors go to /dev/null, so they do not mix with the test's
  // output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The child runs in the scratch folder: fort.7 lands there.
  const std::string cmd = "cd '" + dir + "' && exec '" + kExe + "' a.ctl";
  // exec makes the program replace the shell, so pid is the program's own and SIGTERM reaches it
  // directly.
  const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // The parameter table is the last file flushed after a block: once it holds
  // the first block's rows, so does every other file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  int wstatus = 0;
  bool ended = false;
  // Polls every 20 ms until a.par matches the one-block reference, the child exits on its own, or
  // a minute passes.
  while (d.read("a.par") != before_->files[3] && std::chrono::steady_clock::now() < deadline) {
    // WNOHANG makes waitpid return at once. A child that has already ended is reaped here and is
    // not signalled later.
    ended = waitpid(pid, &wstatus, WNOHANG) == pid;
    if (ended) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) {
    // SIGTERM is sent even when the deadline passed without a full table. The blocking waitpid
    // then fills wstatus with how the child ended.
    kill(pid, SIGTERM);
    waitpid(pid, &wstatus, 0);
  }
  // This fails if the child exited by itself before the signal, since the test then shows nothing
  // about a signal.
  ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the run ended before the signal";

  const std::string report = d.read("a.doc");
  // Only the report's start is compared, as later blocks may have written part of their report.
  // The result files must equal the first block's exactly.
  EXPECT_EQ(report.substr(0, before_->files[0].size()), before_->files[0]);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(d.read(kFiles[k]), before_->files[k]) << kFiles[k];
}

}  // namespace
}  // namespace hf
