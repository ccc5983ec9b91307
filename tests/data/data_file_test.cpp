// Data-file readers: each format and its options on small files written out
// here, the counts and what was found; every fault with its line and what was
// expected there.
#include "data/data_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hf {
namespace {

// Builds reader options. An empty format means the reader detects it, skip is the number of
// leading lines passed over, and column 0 names no column. With section at its default of -1, the
// cases below read the first mpa data section.
DataFileOptions opts(std::optional<DataFormat> format = {}, int skip = 0, int column = 0,
                     int section = -1) {
  DataFileOptions o;
  o.format = format;
  o.skip = skip;
  o.column = column;
  o.section = section;
  return o;
}

// One file the reader accepts: its bytes and options, the format and layout text it must report,
// the counts it must return, and last_line, the line of the last count taken. Lines are counted
// from the file's start, including skipped, comment and title lines.
struct Good {
  const char* name;
  std::string bytes;
  DataFileOptions options;
  DataFormat format;
  std::string layout;
  std::vector<int> counts;
  int last_line;
};

// Names the case in failure output instead of a dump of its bytes.
void PrintTo(const Good& c, std::ostream* os) { *os << c.name; }

class ReadsFormat : public testing::TestWithParam<Good> {};

TEST_P(ReadsFormat, CountsAndLayout) {
  const Good& c = GetParam();
  // Reads from the bytes in memory; no file is opened.
  const DataFileContent got = read_data_file(c.bytes, c.options);
  EXPECT_EQ(got.format, c.format);
  EXPECT_EQ(got.layout, c.layout);
  EXPECT_EQ(got.counts, c.counts);
  EXPECT_EQ(got.last_line, c.last_line);
}

const DataFormat kColumns = DataFormat::Columns;

INSTANTIATE_TEST_SUITE_P(
    DataFile, ReadsFormat,
    testing::Values(
        // Plain columns.
        Good{"one a line", "10\n20\n30\n", opts(), kColumns, "one count a line", {10, 20, 30}, 3},
        Good{"CR LF, no final line end, byte-order mark",
             "\xEF\xBB\xBF"
             "10\r\n20\r\n30",
             opts(),
             kColumns,
             "one count a line",
             {10, 20, 30},
             3},
        Good{"several a line, short last line",
             "1 2 3\n4 5 6\n7\n",
             opts(),
             kColumns,
             "counts in order",
             {1, 2, 3, 4, 5, 6, 7},
             3},
        Good{"several a line, all alike",
             "100 200 300\n400 500 600\n",
             opts(),
             kColumns,
             "3 counts a line",
             {100, 200, 300, 400, 500, 600},
             2},
        Good{"channel and count, channel written as a real",
             "0.0000 2432141\n1.0000 2432087\n",
             opts(),
             kColumns,
             "channel and count",
             {2432141, 2432087},
             2},
        Good{"channel from 1, count as a real with zero fraction",
             "1 500.0\n2 501.00\n3 502\n",
             opts(),
             kColumns,
             "channel and count",
             {500, 501, 502},
             3},
        Good{"channel, velocity and count",
             "0 -1.25 900\n1 -0.50 901\n2 0.25 902\n",
             opts(),
             kColumns,
             "column 3 of 3",
             {900, 901, 902},
             3},
        Good{"velocity and count",
             "-1.5 900\n0.5 901\n",
             opts(),
             kColumns,
             "column 2 of 2",
             {900, 901},
             2},
        Good{"channel label and several counts, as count lines",
             "   1     10     11     12\n   4     13     14     15\n   7     16\n",
             opts(),
             kColumns,
             "channel label and counts",
             {10, 11, 12, 13, 14, 15, 16},
             3},
        Good{"column named",
             "5 6 7\n8 9 10\n",
             opts({}, 0, 2),
             kColumns,
             "column 2 of 3",
             {6, 9},
             2},
        Good{"column named on lines of differing length",
             "5 6 7\n8 9\n",
             opts({}, 0, 2),
             kColumns,
             "column 2",
             {6, 9},
             2},
        // Comments, titles and the separators.
        Good{"comments and a title before the numbers",
             "# exported\nSample: iron foil\nChannel Counts\n0 7\n# mid\n1 8\n\n",
             opts(),
             kColumns,
             "channel and count",
             {7, 8},
             6},
        Good{"commas separate", "0,7\n1,8\n", opts(), kColumns, "channel and count", {7, 8}, 2},
        Good{"semicolons with decimal commas",
             "0;7,0\n1;8,00\n",
             opts(),
             kColumns,
             "channel and count",
             {7, 8},
             2},
        Good{"tabs with decimal commas, velocity",
             "-0,5\t7\n0,5\t8\n",
             opts(),
             kColumns,
             "column 2 of 2",
             {7, 8},
             2},
        Good{"skip past a numeric settings line",
             "19112001 cal   0.00 T\n512 009 250 126.92 0.10125\n  10  11\n  12  13\n",
             opts({}, 2),
             kColumns,
             "2 counts a line",
             {10, 11, 12, 13},
             4},
        Good{"numbers as counts: exponent, plus sign, negative zero, the largest",
             "2.432141E6\n+5\n-0\n99999999\n",
             opts(),
             kColumns,
             "one count a line",
             {2432141, 5, 0, 99999999},
             4},
        // Tagged formats.
        Good{"spe",
             "$SPEC_ID:\nx\n$DATA:\n0 4\n1 2 3\n4\n5\n$ROI:\n0\n",
             opts(),
             DataFormat::Spe,
             "$DATA: 0 4",
             {1, 2, 3, 4, 5},
             7},
        Good{"spe at the end of the file",
             "$DATA:\n  10 12\n7 8 9\n",
             opts(),
             DataFormat::Spe,
             "$DATA: 10 12",
             {7, 8, 9},
             3},
        Good{"mca",
             "<<PMCA SPECTRUM>>\nTAG - x\n<<DATA>>\n3\n4\n<<END>>\n<<DP5 CONFIGURATION>>\n",
             opts(),
             DataFormat::Mca,
             "",
             {3, 4},
             5},
        Good{"mpa, the first section",
             "[MPA4A]\nrange=2\n[ADC1]\nrange=2\n[DATA0,2 ]\n5\n6\n[DATA1,3]\n7\n8\n9\n",
             opts(),
             DataFormat::Mpa,
             "section [DATA0,2]",
             {5, 6},
             7},
        Good{"mpa, section 1",
             "[MPA4A]\n[DATA0,2 ]\n5\n6\n[DATA1,3]\n7\n8\n9\n",
             opts({}, 0, 0, 1),
             DataFormat::Mpa,
             "section [DATA1,3]",
             {7, 8, 9},
             8},
        Good{"format named: columns read as such",
             "$x\n1\n2\n",
             opts(kColumns),
             kColumns,
             "one count a line",
             {1, 2},
             3}),
    [](const testing::TestParamInfo<Good>& i) {
      // Test names allow only letters, digits and underscores, so every other character of the
      // case name becomes '_'. The cast to unsigned char keeps isalnum defined for bytes above
      // 127.
      std::string n;
      for (const char* p = i.param.name; *p != '\0'; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
      return n;
    });

// One file the reader refuses. `line` is where the fault lies, and 0 where it concerns the whole
// file or is met at its end. `expected` says what the reader looked for, and `found` says what was
// there.
struct Bad {
  const char* name;
  std::string bytes;
  DataFileOptions options;
  int line;
  std::string expected;
  std::string found;
};

void PrintTo(const Bad& c, std::ostream* os) { *os << c.name; }

class RefusesFile : public testing::TestWithParam<Bad> {};

TEST_P(RefusesFile, AtItsLineWithWhatWasExpected) {
  const Bad& c = GetParam();
  try {
    read_data_file(c.bytes, c.options);
    // Reached only if the read succeeded; FAIL ends the test at once.
    FAIL() << "read";
  } catch (const DataFileError& e) {
    EXPECT_EQ(e.line(), c.line);
    EXPECT_EQ(e.expected(), c.expected);
    EXPECT_EQ(e.found(), c.found);
  }
}

// Every plain-column count is held to this range. The cases refuse letters, a minus sign on a
// nonzero value, a fraction, 100000000 and 1e300 with the same expectation.
const std::string kCount = "an integer count from 0 to 99999999";

INSTANTIATE_TEST_SUITE_P(
    DataFile, RefusesFile,
    testing::Values(
        Bad{"empty", "", opts(), 0, "counts", "an empty file"},
        Bad{"blank lines only", "\n  \n\t\n", opts(), 0, "counts", "an empty file"},
        Bad{"all lines skipped", "1\n2\n", opts({}, 2), 0, "counts",
            "nothing after the 2 lines skipped"},
        Bad{"no line of numbers", "title\nmore text\n", opts(), 0, "lines of counts",
            "no line of numbers"},
        Bad{"letters", "10\n20\n3O\n", opts(), 3, kCount, "3O"},
        Bad{"negative", "10\n-20\n", opts(), 2, kCount, "-20"},
        Bad{"fraction", "10\n20.5\n", opts(), 2, kCount, "20.5"},
        Bad{"overflow", "10\n100000000\n", opts(), 2, kCount, "100000000"},
        Bad{"overflow beyond any integer", "10\n1e300\n", opts(), 2, kCount, "1e300"},
        Bad{"a numeric settings line read as counts", "cal\n512 009 126.92\n10 11 12\n", opts(), 2,
            kCount, "126.92"},
        Bad{"text after the numbers", "1\n2\nTotal 3\n", opts(), 3, kCount, "Total"},
        Bad{"column beyond a line", "5 6 7\n8 9\n", opts({}, 0, 3), 2, "a column 3", "8 9"},
        Bad{"two count columns beside a channel", "0 5 6\n1 7 8\n", opts(), 1,
            "one column of counts (columns 2 and 3 could all be; name one with column=C)", "0 5 6"},
        Bad{"spe without $DATA:", "$SPEC_ID:\nx\n", opts(), 0, "a $DATA: section", ""},
        Bad{"spe range reversed", "$DATA:\n5 1\n1\n", opts(), 2,
            "the channel range \"first last\" of $DATA: (two whole numbers, first not above "
            "last)",
            "5 1"},
        Bad{"spe with fewer counts than its range", "$DATA:\n0 3\n1 2\n3\n$ROI:\n", opts(), 5,
            "4 counts for $DATA: 0 3 (line 2)", "3 counts"},
        Bad{"spe with fewer counts at the end of the file", "$DATA:\n0 3\n1 2\n", opts(), 0,
            "4 counts for $DATA: 0 3 (line 2)", "2 counts"},
        Bad{"spe with more counts than its range", "$DATA:\n0 1\n1 2\n3\n", opts(), 4,
            "no more than the 2 counts for $DATA: 0 1 (line 2)", "3"},
        Bad{"mca without <<END>>", "<<PMCA SPECTRUM>>\n<<DATA>>\n1\n2\n", opts(), 0,
            "<<END>> after the counts", ""},
        Bad{"mca with two counts a line", "<<DATA>>\n1 2\n<<END>>\n", opts(), 2, "one count a line",
            "1 2"},
        Bad{"mpa section missing", "[MPA4A]\n[DATA0,1]\n5\n[DATA2,1]\n6\n", opts({}, 0, 0, 1), 0,
            "a data section [DATA1,len]", "the sections 0, 2"},
        Bad{"mpa section short", "[DATA0,3]\n5\n6\n[DATA1,1]\n7\n", opts(), 4,
            "3 counts for [DATA0,3] (line 1)", "2 counts"},
        Bad{"mpa section long", "[DATA0,1]\n5\n6\n", opts(), 3,
            "no more than the 1 counts for [DATA0,1] (line 1)", "6"},
        Bad{"mpa section long by a line that is no count", "[DATA0,1]\n5\n\n6 x\n[DATA1,1]\n7\n",
            opts(), 4, "no more than the 1 counts for [DATA0,1] (line 1)", "6 x"},
        Bad{"mpa header unreadable", "[DATA0,x]\n5\n", opts(), 1,
            "a data section header [DATAn,len]", "[DATA0,x]"},
        Bad{"format named that the file is not", "1\n2\n", opts(DataFormat::Mca), 0,
            "a <<DATA>> line", ""}),
    [](const testing::TestParamInfo<Bad>& i) {
      std::string n;
      for (const char* p = i.param.name; *p != '\0'; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
      return n;
    });

// The counts a block takes: NCAN of them from `first`, or the line where the
// file's counts end.
TEST(DataFile, TakesCountsFromAPosition) {
  // Positions number every count of the file from 1: here 9, 9, 1, 2, 3, 4 sit at positions 1 to
  // 6, so four counts from position 3 are 1, 2, 3, 4.
  const DataFileContent c = read_data_file("9\n9\n1\n2\n3\n4\n", opts());
  EXPECT_EQ(take_counts(c, 3, 4), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(take_counts(c, 1, 2), (std::vector<int>{9, 9}));
  try {
    take_counts(c, 3, 5);
    FAIL() << "taken";
  } catch (const DataFileError& e) {
    EXPECT_EQ(e.line(), 6);
    EXPECT_EQ(e.expected(), "5 counts from position 3 (positions 3 to 7)");
    EXPECT_EQ(e.found(), "the counts end at position 6");
  }
}

// Rows of counts a line, n of each: counts 1, 2, ... in order; a label
// before each row when `label` (the channel of its first count, as count
// lines write it).
std::string rows_of(const std::vector<int>& n, bool label = false, const char* sep = " ") {
  // For example, rows_of({8, 2}) gives "1 2 3 4 5 6 7 8\n9 10\n". With `label`, rows_of({8, 8, 2},
  // true) starts its rows with 1, 9 and 17, the number of each row's first count.
  std::string s;
  int c = 1;
  for (const int k : n) {
    if (label) s += std::to_string(c) + sep;
    // `c` runs on across rows. `sep` goes between counts and a line end after the last count of a
    // row.
    for (int j = 0; j < k; ++j, ++c) s += std::to_string(c) + (j + 1 < k ? sep : "\n");
  }
  return s;
}

// The layouts of the counts of one spectrum: read whole when the block reads
// as many counts as the file holds, and refused when it reads fewer and the
// FILE line chose none, with the rows x columns of the file and its first row.
TEST(DataFile, FileOfExactlyTheCountsReadIsTakenWhole) {
  // Each file holds `held` counts. The shape counts a label as a column, so eight counts after a
  // label make 9 columns. The line is that of the first row of numbers: 2 after a comment line, 3
  // after "$DATA:" and its range, and 2 after "<<DATA>>".
  const struct {
    const char* name;
    std::string bytes;
    int held;
    std::string shape;      // the rows x columns the refusal names
    std::string first_row;  // and the first row, at
    int line;
  } cases[] = {
      {"one a line", rows_of({1, 1, 1}), 3, "3 rows x 1 column", "1", 1},
      {"eight a line", rows_of({8, 8}), 16, "2 rows x 8 columns", "1 2 3 4 5 6 7 8", 1},
      {"ten a line, the last row shorter", "# ten a line\n" + rows_of({10, 10, 3}), 23,
       "3 rows x 10 columns", "1 2 3 4 5 6 7 8 9 10", 2},
      {"channel label and eight counts, the last row shorter", rows_of({8, 8, 2}, true), 18,
       "3 rows x 9 columns", "1 1 2 3 4 5 6 7 8", 1},
      {"channel and count", "0 5\n1 6\n2 7\n", 3, "3 rows x 2 columns", "0 5", 1},
      {"spe, eight a line", "$DATA:\n0 9\n" + rows_of({8, 2}), 10, "2 rows x 8 columns",
       "1 2 3 4 5 6 7 8", 3},
      {"mca", "<<DATA>>\n4\n5\n<<END>>\n", 2, "2 rows x 1 column", "4", 2},
      {"one row", "4 5 6\n", 3, "1 row x 3 columns", "4 5 6", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DataFileContent content = read_data_file(c.bytes, opts());
    ASSERT_EQ(static_cast<int>(content.counts.size()), c.held);
    // NCAN equal to what the file holds starts at position 1 with no first= or last=.
    EXPECT_EQ(first_position(content, opts(), c.held), 1);
    try {
      // One count fewer than the file holds, with no first= or last= given, must be refused rather
      // than cut.
      first_position(content, opts(), c.held - 1);
      FAIL() << "taken";
    } catch (const DataFileError& e) {
      EXPECT_EQ(e.line(), c.line);
      // `n` is the NCAN asked for, one below what the file holds.
      const std::string n = std::to_string(c.held - 1);
      EXPECT_EQ(e.expected(), "NCAN = " + n + " counts, not the " + std::to_string(c.held) +
                                  " in " + c.shape +
                                  " of the file (first= or last= on the FILE line chooses " + n +
                                  " of them; column=C reads one column of a table)");
      EXPECT_EQ(e.found(), c.first_row);
    }
  }
}

// A table of 13 spectra side by side, read without column=, is every count of
// every row: 13 times the counts of one spectrum, refused at its first row of
// numbers; column= reads one spectrum of it.
TEST(DataFile, TableOfManyColumnsIsNotOneLongSpectrum) {
  // A header of 13 names, then 4 rows. Column c of row r holds 1000 * c + r, so column 3 reads
  // 3000 to 3003, and the whole table is 4 x 13 = 52 counts.
  std::string csv = "s1,s2,s3,s4,s5,s6,s7,s8,s9,s10,s11,s12,s13\n";
  for (int row = 0; row < 4; ++row) {
    for (int c = 1; c <= 13; ++c) csv += std::to_string(1000 * c + row) + (c < 13 ? "," : "\n");
  }
  const DataFileContent whole = read_data_file(csv, opts());
  try {
    first_position(whole, opts(), 4);
    FAIL() << "taken";
  } catch (const DataFileError& e) {
    EXPECT_EQ(e.line(), 2);
    EXPECT_EQ(e.expected(),
              "NCAN = 4 counts, not the 52 in 4 rows x 13 columns of the file (first= or last= "
              "on the FILE line chooses 4 of them; column=C reads one column of a table)");
    EXPECT_EQ(e.found(), "1000,2000,3000,4000,5000,6000,7000,8000,9000,10000,11000,12000,13000");
  }
  // The same options must go to first_position as to the read, so that column 3 is known to have
  // been chosen.
  const DataFileContent column = read_data_file(csv, opts({}, 0, 3));
  EXPECT_EQ(first_position(column, opts({}, 0, 3), 4), 1);
  EXPECT_EQ(take_counts(column, 1, 4), (std::vector<int>{3000, 3001, 3002, 3003}));
}

// first= and last= choose the counts of a longer file: first= from its
// position, last= alone the n counts that end there, both only when they span
// n counts.
TEST(DataFile, FirstAndLastChooseThePartTaken) {
  // The counts 9, 1, 2, 3, 9 sit at positions 1 to 5.
  const DataFileContent c = read_data_file("9\n1\n2\n3\n9\n", opts());
  // `with` marks first= as given only when positive, and last = 0 stands for no last=.
  const auto with = [](int first, int last) {
    DataFileOptions o;
    if (first > 0) {
      o.first = first;
      o.first_given = true;
    }
    o.last = last;
    return o;
  };
  // first=2 starts at 2. last=4 alone with NCAN 3 takes positions 2 to 4, so it also starts at 2.
  // first=2 and last=4 together span exactly 3. last=5 with NCAN 5 starts at 1.
  EXPECT_EQ(first_position(c, with(2, 0), 3), 2);
  EXPECT_EQ(first_position(c, with(0, 4), 3), 2);
  EXPECT_EQ(first_position(c, with(2, 4), 3), 2);
  EXPECT_EQ(first_position(c, with(0, 5), 5), 1);
  // first= past what the file holds is left to take_counts, which names the end.
  EXPECT_EQ(first_position(c, with(4, 0), 3), 4);
  // first=1 to last=4 spans 4 counts, and first=3 to last=4 spans 2, both against NCAN 3. last=2
  // alone leaves only positions 1 and 2 before it.
  const struct {
    const char* name;
    DataFileOptions options;
    std::string expected, found;
  } bad[] = {
      {"first= and last= span more", with(1, 4), "first=1 and last=4 to span NCAN = 3 counts",
       "4 counts between them"},
      {"first= and last= span fewer", with(3, 4), "first=3 and last=4 to span NCAN = 3 counts",
       "2 counts between them"},
      {"last= before the n-th count", with(0, 2), "NCAN = 3 counts up to last=2",
       "2 positions up to it"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    try {
      first_position(c, b.options, 3);
      FAIL() << "taken";
    } catch (const DataFileError& e) {
      // These faults lie in the options, not in any line of the file, and line -1 says so.
      EXPECT_EQ(e.line(), -1);
      EXPECT_EQ(e.expected(), b.expected);
      EXPECT_EQ(e.found(), b.found);
    }
  }
}

// format_name and format_from_name must round-trip each of the four formats. Names match without
// regard to case, as "SPE" shows, and an unknown name gives nullopt.
TEST(DataFile, FormatNames) {
  for (DataFormat f : {DataFormat::Columns, DataFormat::Spe, DataFormat::Mca, DataFormat::Mpa})
    EXPECT_EQ(format_from_name(format_name(f)), f);
  EXPECT_EQ(format_from_name("SPE"), DataFormat::Spe);
  EXPECT_EQ(format_from_name("csv"), std::nullopt);
}

}  // namespace
}  // namespace hf
