/*
 * Tests the fixed-column readers of control text. read_title takes one line, cut or padded to
 * exactly 64 columns, and read_count_line parses the first NCC integer fields of a count line in
 * the layout IFORM chooses, never reading the four-column label. Each layout case runs through a
 * LineSource built from a single line. Bad fields must raise an InputError naming the file, line,
 * column and text. count_fields gives the number of fields each layout holds.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "text/errors.hpp"
#include "text/reader.hpp"

namespace hf {
namespace {

// Each call consumes one line and yields 64 columns: "short title" is 11 characters, so 53 spaces
// follow it. A blank line gives 64 spaces, and only the end of the source gives nullopt.
TEST(ReadTitle, CutOrPaddedTo64Columns) {
  const std::string long_line = std::string(64, 'a') + "REST";
  LineSource src("t.ctl", "short title\n" + long_line + "\n\nnext\n");
  EXPECT_EQ(read_title(src), "short title" + std::string(53, ' '));
  EXPECT_EQ(read_title(src), std::string(64, 'a'));  // the rest of the line is not read
  EXPECT_EQ(read_title(src), std::string(64, ' '));
  EXPECT_EQ(read_title(src), "next" + std::string(60, ' '));
  EXPECT_EQ(read_title(src), std::nullopt);
}

// One layout case. `what` names it in test output, IFORM and NCC go to read_count_line, and
// `expected` holds the first NCC values. Ten slots cover the widest layout.
struct CountCase {
  const char* what;
  int IFORM;
  int NCC;
  std::string line;
  std::array<int, 10> expected;
};

// Names the case in test listings (instead of a dump of its bytes).
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.what; }

class CountLine : public testing::TestWithParam<CountCase> {};

TEST_P(CountLine, ReadsTheFirstNccFields) {
  const CountCase& c = GetParam();
  LineSource src("t.ctl", c.line + "\n");
  // One slot more than the ten a case can ask for, each filled with -777 as an unwritten mark, so
  // the check after the loop catches a store past NCC.
  std::array<int, 11> got;
  got.fill(-777);
  read_count_line(src, c.IFORM, c.NCC, got.data(), "spectrum counts");
  for (int k = 0; k < c.NCC; ++k)
    EXPECT_EQ(got[static_cast<std::size_t>(k)], c.expected[static_cast<std::size_t>(k)])
        << "field " << k + 1;
  // Nothing beyond NCC is stored.
  EXPECT_EQ(got[static_cast<std::size_t>(c.NCC)], -777);
}

// Columns: label 1-4, then fields of 8 (IFORM 1), 8 plus a skipped column
// (IFORM 2) or 7 (IFORM 3).
const CountCase kCountCases[] = {
    {"plain",
     1,
     8,
     "   1       1       2       3       4       5       6       7       8",
     {1, 2, 3, 4, 5, 6, 7, 8}},
    {"label is not read",
     1,
     8,
     "abcd     100    -200   30000       0 9999999-9999999      -1      12",
     {100, -200, 30000, 0, 9999999, -9999999, -1, 12}},
    {"blanks inside a field are ignored", 1, 3, "   1 1 2 3     -  45  +   7  ", {123, -45, 7}},
    {"blank field reads as 0", 1, 4, "   9      11                      44", {11, 0, 0, 44}},
    {"short line is padded", 1, 8, "   1      10      20     3", {10, 20, 3, 0, 0, 0, 0, 0}},
    {"empty line", 1, 8, "", {0, 0, 0, 0, 0, 0, 0, 0}},
    {"only NCC fields read: junk after is ignored", 1, 2, "   1      10      20 garbage", {10, 20}},
    {"any other IFORM reads as 1",
     7,
     8,
     "   1       1       2       3       4       5       6       7       8",
     {1, 2, 3, 4, 5, 6, 7, 8}},
    {"IFORM 2 skips the column after each field",
     2,
     8,
     "   1      11x      22x      33x      44x      55x      66x      77x      88x",
     {11, 22, 33, 44, 55, 66, 77, 88}},
    {"IFORM 3 has ten fields of 7",
     3,
     10,
     "  41      1     -2      3      4      5      6      7      8      9 123456",
     {1, -2, 3, 4, 5, 6, 7, 8, 9, 123456}},
};

// Cases are named by their index because the `what` strings hold spaces and punctuation that test
// names cannot carry.
INSTANTIATE_TEST_SUITE_P(Layouts, CountLine, testing::ValuesIn(kCountCases),
                         [](const testing::TestParamInfo<CountCase>& i) {
                           return "case" + std::to_string(i.index);
                         });

struct BadCase {
  int IFORM;
  std::string line;
  // Written as the error's record names it, after the record name and a comma.
  std::string column;  // where the bad field starts
  std::string found;
};

TEST(CountLine, BadFieldNamesFileLineColumnAndText) {
  const BadCase cases[] = {
      {1, "   1      10     1O5", "column 13", "1O5"},
      {1, "   1       1       2       3     4.5", "column 29", "4.5"},
      {2, "   1       1x       -x", "column 14", "-"},
      {3, "   1      1      2  12-34", "column 19", "12-34"},
      {1, "   1   +-3", "column 5", "+-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    LineSource src("essai.ctl", "title\n" + c.line + "\n");
    src.next();
    int counts[10];
    try {
      read_count_line(src, c.IFORM, 8, counts, "spectrum counts");
      // ADD_FAILURE rather than FAIL, so a case that reads without error still lets the loop go on
      // to the remaining cases.
      ADD_FAILURE() << "no error";
    } catch (const InputError& e) {
      EXPECT_EQ(e.file(), "essai.ctl");
      EXPECT_EQ(e.line(), 2);
      EXPECT_EQ(e.record(), "spectrum counts, " + c.column);
      EXPECT_EQ(e.found(), c.found);
      // The message itself must carry the file, the column and the offending text, not only the
      // accessors.
      const std::string what = e.what();
      EXPECT_NE(what.find("essai.ctl"), std::string::npos) << what;
      EXPECT_NE(what.find(c.column), std::string::npos) << what;
      EXPECT_NE(what.find(c.found), std::string::npos) << what;
    }
  }
}

TEST(CountLine, EndOfFileIsAnInputErrorAtLineZero) {
  LineSource src("essai.ctl", "   1       5\n");
  int counts[8];
  // Consumes the only line; the second call finds the source at its end.
  read_count_line(src, 1, 8, counts, "background counts");
  try {
    read_count_line(src, 1, 8, counts, "background counts");
    FAIL() << "no error";
  } catch (const InputError& e) {
    EXPECT_EQ(e.line(), 0);
    EXPECT_EQ(e.record(), "background counts");
  }
}

TEST(CountLine, FieldsPerLayout) {
  // IFORM 3 holds ten fields and every other value, including 0 and 4, falls back to the eight of
  // layout 1.
  EXPECT_EQ(count_fields(1), 8);
  EXPECT_EQ(count_fields(2), 8);
  EXPECT_EQ(count_fields(3), 10);
  EXPECT_EQ(count_fields(0), 8);
  EXPECT_EQ(count_fields(4), 8);
}

}  // namespace
}  // namespace hf
