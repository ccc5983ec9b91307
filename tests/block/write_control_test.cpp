// The control-file writer: the text it writes for each part of a block, the
// reals it writes as the reader reads them, what it refuses, and the text
// read back by the text layer's readers.
#include "block/write_control.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "block/description_error.hpp"
#include "block_descriptions.hpp"
#include "read_back.hpp"
#include "text/reader.hpp"

namespace {

using hf::BlockDescription;
using hf::test::full_block;
using hf::test::small_block;

// The records of small_block after its title. The cases cut this text by length: substr(13) drops
// the 13-character layout line, substr(0, 30) keeps the layout and scale lines, and substr(70)
// starts after the 40-character IOPT line, at the IZ line.
const std::string kSmallRecords =
    "16 8 0 1 513\n"
    "0.078125 1 0 0 0\n"
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "0 0 0 0 0 0 0 0 0 0\n"
    "-0.11 0.12 150000 0 330 0 0 0 0 0 0\n"
    "1 1 1 0 1 0 0 0 0 0 0\n";

// Each count line starts with the number of its first channel in four columns, here channels 1 and
// 9. Then come NCC = 8 fields of eight columns, as layout 1 has them.
const std::string kSmallCounts =
    "   1    1000    1001    1002    1003    1004    1005    1006    1007\n"
    "   9    1008    1009    1010    1011    1012    1013    1014    1015\n";

// A change to a copy of small_block and the whole text the writer must make of it.
struct WriterCase {
  const char* name;
  std::function<void(BlockDescription&)> change;
  std::string expected;
};

// Each case changes a fresh small_block and compares the full text written.
TEST(WriteControl, WritesEachPartInTheReadersLayout) {
  const WriterCase cases[] = {
      {"small block, layout 1", [](BlockDescription&) {}, "IRON\n" + kSmallRecords + kSmallCounts},
      {"IFORM other than 2 and 3 is layout 1", [](BlockDescription& b) { b.layout.IFORM = 7; },
       "IRON\n16 8 0 7 513\n" + kSmallRecords.substr(13) + kSmallCounts},
      {"layout 3: ten fields of 7 columns, seven digits touching",
       [](BlockDescription& b) {
         // Twelve channels in lines of ten give 2 lines and 20 counts. The fields are 7 columns
         // with no blank between them, so 9997121 and 1001463 run together.
         b.layout = {12, 10, 0, 3, 513};
         b.counts.counts = {9997121, 1001463, 999068, 0, -999999, 1,  2,  3,  4,  5,
                            6,       7,       8,      9, 10,      11, 12, 13, 14, 15};
       },
       "IRON\n12 10 0 3 513\n" + kSmallRecords.substr(13) +
           "   199971211001463 999068      0-999999      1      2      3      4      5\n"
           "  11      6      7      8      9     10     11     12     13     14     15\n"},
      {"layout 2 with NCC below its fields: a blank column after each field",
       [](BlockDescription& b) {
         // Five channels in lines of three give 2 lines and 6 counts.
         b.layout = {5, 3, 0, 2, 513};
         b.counts.counts = {1000555, 1000091, 1000705, 7, 8, 9};
       },
       "IRON\n5 3 0 2 513\n" + kSmallRecords.substr(13) +
           "   1 1000555  1000091  1000705\n"
           "   4       7        8        9\n"},
      {"keyword values quoted when they hold blanks or quotes, or are empty",
       [](BlockDescription& b) {
         // The quoting rules: a value with blanks goes in single quotes, one holding ' in double
         // quotes, and one holding " in single quotes. One holding both goes in single quotes with
         // each ' doubled, an empty one is written '', and x=y after a key stays bare. A
         // positional text holding '=' is quoted so that it cannot read as an item.
         b.keywords = {{"BASELINE", {}, {{"p1", "-0.02"}, {"fit", "p1,p2"}}},
                       {"DATA", {}, {{"skip", "2"}, {"Format", "columns"}}},
                       {"calibration",
                        {},
                        {{"save", "my run.cal"},
                         {"source", "it's"},
                         {"a", "say \"x\""},
                         {"b", "'\"both\"'"},
                         {"c", ""},
                         {"d", "x=y"}}},
                       {"X", {"p=q", "plain"}, {}}};
       },
       "IRON\n"
       "BASELINE p1=-0.02 fit=p1,p2\n"
       "DATA skip=2 Format=columns\n"
       "calibration save='my run.cal' source=\"it's\" a='say \"x\"' b='''\"both\"''' c='' d=x=y\n"
       "X 'p=q' plain\n" +
           kSmallRecords + kSmallCounts},
      {"a FILE line; its path quoted when it holds blanks",
       [](BlockDescription& b) {
         // Counts are cleared so that the FILE line stands alone; the keyword keeps its case.
         b.counts = {};
         b.counts.file = hf::KeywordLine{"file", {"run 3/a.txt"}, {{"skip", "2"}}};
       },
       "IRON\n" + kSmallRecords + "file 'run 3/a.txt' skip=2\n"},
      {"a tab parts items, so a path or value holding one is quoted; other control characters "
       "are taken as they are",
       [](BlockDescription& b) {
         // The title keeps its tab and control character unquoted, while the value and the path
         // holding a tab are quoted.
         b.title = "TAB\tAND\x01";
         b.keywords = {{"CALIBRATION", {}, {{"save", "a\tb.cal"}}}};
         b.counts = {};
         b.counts.file = hf::KeywordLine{"FILE", {"c\td\x03.txt"}, {}};
       },
       "TAB\tAND\x01\nCALIBRATION save='a\tb.cal'\n" + kSmallRecords + "FILE 'c\td\x03.txt'\n"},
      {"a path that would make a count line, or read as a key, is quoted",
       [](BlockDescription& b) {
         // With a background, the empty background title is written as an empty line, and the
         // paths 4711 and a=b are quoted.
         b.IOPT[3] = 1;
         b.background_title = "";
         b.background.file = hf::KeywordLine{"FILE", {"4711"}, {}};
         b.counts = {};
         b.counts.file = hf::KeywordLine{"FILE", {"a=b"}, {}};
       },
       "IRON\n" + kSmallRecords.substr(0, 30) + "0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n" +
           kSmallRecords.substr(70) + "\nFILE '4711'\nFILE 'a=b'\n"},
      {"no counts (IOPT(10) = 1); lines of an abandoned block as they stood",
       [](BlockDescription& b) {
         // IOPT[9] = 1 writes no spectrum counts. Background lines kept as they stood are written
         // unchanged, tabs included, as is the title with its leading tab.
         b.IOPT[9] = 1;
         b.counts = {};
         b.IOPT[3] = 3;
         b.background_title = "\tTABBED";
         b.background.lines = {"   1 not counts", "\t"};
       },
       "IRON\n" + kSmallRecords.substr(0, 30) + "0 0 0 3 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n" +
           kSmallRecords.substr(70) + "\tTABBED\n   1 not counts\n\t\n"},
      {"every part: series, IOGV = 3, background FILE line, reals at the edges",
       [](BlockDescription& b) { b = full_block(); },
       "  FULL BLOCK: SERIES, WIDTHS, BACKGROUND 'QUOTED' \"TOO\"\n"
       "THICK gs=0.1 fit=gs,fs\n"
       "Calibration source='Co in Rh' save=\"it's.cal\" shift=''\n"
       "SERIES share='a=b \"c\"' show=CH:2\n"
       "12 5 0 2 513\n"
       "-0 4 2 3 3.4028235e+38\n"
       "0 1 2 2 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1\n"
       "120 140 0 0 0 0 0 0 0 -1\n"
       "1e-06 0.1 1e+05 -0.25 1e-45 0.5 90 45.5 1e+10 -180 1\n"
       "1 0 1 0 0 0 0 0 0 0 3\n"
       "1 0 1 0 0 0 0 1 0.1 0.2 0 0 0 0 0 0.007\n"
       "0.3 -0.01 0.15 20000 0 0 100 25 0 0 0 0 0 0\n"
       "0 0 1 0 0 0 0 0 0 0\n"
       "0.4 0.15 180000 -0.15 505 0 0 0 0 0 0\n"
       "1 2 1 1 1 0 0 0 0 0 0\n"
       "SOURCE HOLDER\n"
       "FILE 'holder run 3.txt' skip=2\n"
       "   1 1000555  1000091 -1000705 99999999        0\n"
       "   6       1        2        3        4        5\n"
       "  11       6        7 -9999999        8        9\n"},
  };
  for (const WriterCase& c : cases) {
    BlockDescription b = small_block();
    c.change(b);
    // The name of the case is printed with a failing comparison.
    EXPECT_EQ(hf::write_control(b), c.expected) << c.name;
  }
}

// Every form to_chars gives a float (fixed, exponent, subnormal, -0) reads
// back through the control file's free-format reader as the same float.
TEST(WriteControl, RealsReadBackAsTheSameFloat) {
  // Edge values: both zeros, the largest floats of each sign, the smallest normal and subnormal,
  // and a negative subnormal.
  std::vector<float> values = {0.0f,
                               -0.0f,
                               0.1f,
                               1e-06f,
                               0.078125f,
                               -0.0842f,
                               100000.0f,
                               16777217.0f,
                               1e10f,
                               std::numeric_limits<float>::max(),
                               -std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::min(),
                               std::numeric_limits<float>::denorm_min(),
                               -1e-40f};
  // A sweep over the bit patterns, every exponent and many fractions.
  for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 65521) {
    // Steps of 65521 through 2^32 give about 65551 bit patterns; NaNs and infinities are left out,
    // as the writer refuses them.
    const float v = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    if (std::isfinite(v)) values.push_back(v);
  }
  for (const float v : values) {
    const std::string t = hf::real_text(v);
    hf::LineSource src("t", t);
    // Starts as NaN so that a read which leaves it unset fails the comparison.
    float back = std::numeric_limits<float>::quiet_NaN();
    const hf::Target target[] = {&back};
    hf::read_free(src, "real", target);
    // Bit patterns are compared, so 0 and -0 are told apart.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(v)) << t;
  }
  // real_text writes -0, where the JSON form writes -0.0, and it writes an exponent of at least
  // two digits.
  EXPECT_EQ(hf::real_text(-0.0f), "-0");
  EXPECT_EQ(hf::real_text(1e-06f), "1e-06");
  EXPECT_EQ(hf::real_text(3.4028235e38f), "3.4028235e+38");
}

// description -> text -> description through the text layer's readers.
TEST(WriteControl, TextReadsBackToTheSameDescription) {
  BlockDescription with_file = small_block();
  with_file.counts = {};
  // The path 4711 must come back as a path, not as a count line: the writer quotes it and
  // tokens_of takes the quotes off.
  with_file.counts.file = hf::KeywordLine{"FILE", {"4711"}, {{"first", "3"}}};
  for (const BlockDescription& b : {small_block(), full_block(), with_file}) {
    const std::string text = hf::write_control(b);
    hf::test::ReadBack back(text);
    EXPECT_EQ(back.block(), b) << text;
    // Nothing may be left over after the block.
    EXPECT_TRUE(back.at_end()) << text;
  }
}

TEST(WriteControl, SeveralBlocksOneAfterTheOtherNumberedInMessages) {
  const BlockDescription blocks[] = {small_block(), full_block()};
  // Several blocks are written one after another, each exactly as it would be alone.
  EXPECT_EQ(hf::write_control(blocks), hf::write_control(blocks[0]) + hf::write_control(blocks[1]));
  BlockDescription bad[] = {small_block(), small_block()};
  bad[1].title = "A\nB";
  try {
    hf::write_control(bad);
    FAIL() << "a title with a line break was written";
  } catch (const hf::DescriptionError& e) {
    // where() gives only the path, with the blocks numbered from 1.
    EXPECT_EQ(e.where(), "block 2, title");
  }
}

struct Refusal {
  std::function<void(BlockDescription&)> change;
  std::string message;
};

TEST(WriteControl, RefusesWhatWouldNotReadBack) {
  const std::string whole_line =
      "expected a text of one line (no line feed or carriage return), found ";
  const std::string word = "expected a word of letters (A to Z, in any case), found ";
  const std::string key =
      "expected a word of letters and digits, a letter first (A to Z, in any case), found ";
  // With one block, every message begins with block 1 and then names the record, field or line at
  // fault; items, counts and lines are numbered from 1.
  const Refusal cases[] = {
      {[](BlockDescription& b) { b.title = "IRON\nFOIL"; },
       "block 1, title: " + whole_line + "\"IRON\\x0AFOIL\""},
      {[](BlockDescription& b) { b.title = "IRON "; },
       "block 1, title: expected a title without trailing blanks (they are not read as part of "
       "it), found \"IRON \""},
      {[](BlockDescription& b) {
         // A keyword must be letters only.
         b.keywords = {{"TH1CK", {}, {}}};
       },
       "block 1, keyword line 1, keyword: " + word + "\"TH1CK\""},
      {[](BlockDescription& b) {
         b.keywords = {{"THICK", {}, {{"gs", "1"}, {"g s", "1"}}}};
       },
       "block 1, keyword line 1, item 2, key: " + key + "\"g s\""},
      {[](BlockDescription& b) {
         // A key must start with a letter.
         b.keywords = {{"BASELINE", {}, {{"1p", "1"}}}};
       },
       "block 1, keyword line 1, item 1, key: " + key + "\"1p\""},
      {[](BlockDescription& b) {
         // The message for a value names its key in parentheses.
         b.keywords = {{"DATA", {}, {{"section", "a\rb"}}}};
       },
       "block 1, keyword line 1, item 1 (section), value: " + whole_line + "\"a\\x0Db\""},
      {[](BlockDescription& b) { b.scale.CN = std::numeric_limits<float>::quiet_NaN(); },
       "block 1, scale record (CN NS NS1 NS2 HBRUIT), CN: expected a finite number, found "
       "\"nan\""},
      {[](BlockDescription& b) { b.subspectra[0].own->values[4] = -INFINITY; },
       "block 1, hyperfine record of subspectrum 1, CH: expected a finite number, found "
       "\"-inf\""},
      {[](BlockDescription& b) { b.scale.NS = 2; },
       "block 1, subspectra: expected as many as the scale record's NS = 2, found \"1\""},
      {[](BlockDescription& b) { b.scale.NS1 = b.scale.NS2 = 1; },
       "block 1, subspectrum 1: expected the distribution records, which the series NS1 = 1 to "
       "NS2 = 1 has at NS1"},
      {[](BlockDescription& b) {
         // Subspectrum 1 starts the series NS1 = NS2 = 1; once its distribution records are added,
         // its own records are what is refused.
         b.scale.NS1 = b.scale.NS2 = 1;
         b.subspectra[0].distribution.emplace();
       },
       "block 1, subspectrum 1: expected no records of its own, being a member of the series "
       "NS1 = 1 to NS2 = 1"},
      {[](BlockDescription& b) { b.subspectra[0].own->IOGV = 3; },
       "block 1, subspectrum 1: expected a line-width record (NBG(1..8) and eight widths), as "
       "IOGV = 3 reads"},
      {[](BlockDescription& b) { b.subspectra[0].own->widths.emplace(); },
       "block 1, subspectrum 1: expected no line-width record: IOGV = 0 reads none (3 reads "
       "one)"},
      {[](BlockDescription& b) { b.IOPT[3] = 2; },
       "block 1, background title: expected a background title and counts, as IOPT(4) = 2 "
       "reads them"},
      {[](BlockDescription& b) { b.background.counts = {1}; },
       "block 1, background counts: expected none: IOPT(4) = 0 reads no background"},
      {[](BlockDescription& b) { b.IOPT[9] = 2; },
       "block 1, spectrum counts: expected none: IOPT(10) = 2 reads no counts (0 reads them)"},
      {[](BlockDescription& b) { b.counts.counts.pop_back(); },
       "block 1, spectrum counts: expected 16 counts: every field of the 2 count lines of "
       "NCAN = 16 and NCC = 8, found \"15\""},
      {[](BlockDescription& b) { b.layout.NCAN = 17; },
       "block 1, spectrum counts: expected 24 counts: every field of the 3 count lines of "
       "NCAN = 17 and NCC = 8, found \"16\""},
      {[](BlockDescription& b) { b.counts.counts[9] = 123456789; },
       "block 1, spectrum counts, count 10: expected a count of at most 8 columns, the field of "
       "layout IFORM = 1, found \"123456789\""},
      {[](BlockDescription& b) {
         // In layout 3 a field has 7 columns, and -1000000 needs 8.
         b.layout.IFORM = 3;
         b.counts.counts[0] = -1000000;
       },
       "block 1, spectrum counts, count 1: expected a count of at most 7 columns, the field of "
       "layout IFORM = 3, found \"-1000000\""},
      {[](BlockDescription& b) { b.layout.NCC = 9; },
       "block 1, spectrum counts: expected NCC of 1 to 8 in the layout record, to write counts "
       "in layout IFORM = 1, found \"NCC = 9\""},
      {[](BlockDescription& b) { b.layout.NCC = 0; },
       "block 1, spectrum counts: expected NCC of at least 1 in the layout record, to know its "
       "count lines, found \"NCC = 0\""},
      {[](BlockDescription& b) {
         // small_block already has counts, so adding a FILE line gives two kinds at once.
         b.counts.file = hf::KeywordLine{"FILE", {"a.txt"}, {}};
       },
       "block 1, spectrum counts: expected one of a FILE line, the counts, or the lines kept "
       "as they stood; found more"},
      {[](BlockDescription& b) {
         b.counts = {};
         b.counts.file = hf::KeywordLine{"DATA", {"a.txt"}, {}};
       },
       "block 1, FILE line of the spectrum counts: expected the keyword FILE (in any case), "
       "found \"DATA\""},
      {[](BlockDescription& b) {
         b.counts = {};
         b.counts.file = hf::KeywordLine{"FILE", {"a.txt", "b.txt"}, {}};
       },
       "block 1, FILE line of the spectrum counts: expected one path before the items, found "
       "\"2 texts before the items\""},
      {[](BlockDescription& b) {
         b.counts = {};
         b.counts.file = hf::KeywordLine{"FILE", {"a\nb.txt"}, {}};
       },
       "block 1, FILE line of the spectrum counts, text 1 before the items: " + whole_line +
           "\"a\\x0Ab.txt\""},
      {[](BlockDescription& b) {
         b.counts = {};
         // NCAN = 16 and NCC = 8 need 2 kept lines.
         b.counts.lines = {"   1 2 3"};
       },
       "block 1, spectrum counts: expected 2 lines for NCAN = 16 and NCC = 8, found \"1\""},
      {[](BlockDescription& b) {
         b.counts = {};
         // File in any case makes a FILE line, so a kept line that would read as one is refused.
         b.counts.lines = {"File x.txt", "   9"};
       },
       "block 1, spectrum counts, line 1: expected a line that does not read as a FILE line "
       "(give it as the file), found \"File x.txt\""},
      {[](BlockDescription& b) {
         b.counts = {};
         b.counts.lines = {"   1", "a\rb"};
       },
       "block 1, spectrum counts, line 2: " + whole_line + "\"a\\x0Db\""},
  };
  for (const Refusal& c : cases) {
    BlockDescription b = small_block();
    c.change(b);
    try {
      const std::string text = hf::write_control(b);
      // ADD_FAILURE so that the remaining cases still run.
      ADD_FAILURE() << "written:\n" << text << "\nexpected the refusal " << c.message;
    } catch (const hf::DescriptionError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
