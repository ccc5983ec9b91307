// The line source and the free-format reader. The accepted and rejected
// forms follow gfortran's list-directed input unless marked otherwise.
#include "text/reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "text/errors.hpp"

namespace {

namespace fs = std::filesystem;

// Calls next() until it yields no line, copying each line it hands out, so the source is left at
// its end.
std::vector<std::string> all_lines(hf::LineSource& src) {
  std::vector<std::string> out;
  while (auto line = src.next()) out.emplace_back(*line);
  return out;
}

// A final line end adds no empty line and empty content yields none. CRLF, a lone CR and LF each
// end one line, so in "a\n\rb" the CR after the LF ends an empty line of its own.
TEST(LineSource, LineEnds) {
  struct Case {
    const char* content;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\nb", {"a", "b"}},  // no final line end
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},  // our choice: a lone CR ends a line too
      {"a\n\n  b  \n", {"a", "", "  b  "}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\r", {""}},
      {"a\r\rb\n", {"a", "", "b"}},
      {"a\n\rb\r\nc\rd", {"a", "", "b", "c", "d"}},
  };
  for (const auto& c : cases) {
    hf::LineSource src("f", c.content);
    EXPECT_EQ(all_lines(src), c.lines) << c.content;
  }
}

// line_number counts the lines handed out: 0 before the first next() and 2 after both. at_end is
// already true once the last line is taken, and a next() past the end leaves the count unchanged.
TEST(LineSource, CountsLinesAndStopsAtTheEnd) {
  hf::LineSource src("f", "x\ny\n");
  EXPECT_EQ(src.line_number(), 0);
  EXPECT_EQ(src.next(), "x");
  EXPECT_EQ(src.line_number(), 1);
  EXPECT_FALSE(src.at_end());
  EXPECT_EQ(src.next(), "y");
  EXPECT_TRUE(src.at_end());
  EXPECT_EQ(src.next(), std::nullopt);
  EXPECT_EQ(src.line_number(), 2);
}

// Each test of the fixture gets its own folder, named after the test, under gtest's temp dir;
// TearDown removes the folder and all that was written in it.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           (std::string("hf_reader_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

using LineSourceFile = TempDir;

TEST_F(LineSourceFile, ReadsAFile) {
  const auto path = (dir_ / "ctl.txt").string();
  // Written in binary so the CRLF reaches the file as is. The last line has no line end, and both
  // lines must come back without their ends.
  std::ofstream(path, std::ios::binary) << "256 8\r\n0 2 1";
  auto src = hf::LineSource::from_file(path);
  EXPECT_EQ(src.name(), path);
  EXPECT_EQ(all_lines(src), (std::vector<std::string>{"256 8", "0 2 1"}));
}

// A file longer than one piece of the reader, a line across the boundary; a
// copy reads the same lines after the original is gone.
TEST_F(LineSourceFile, ReadsALongFileWhole) {
  const auto path = (dir_ / "long.txt").string();
  std::vector<std::string> want;
  std::string text;
  // Line lengths vary with k % 97 and every third line ends in CRLF, so more than 200000
  // characters of mixed line ends are read.
  for (int k = 0; text.size() < 200000; ++k) {
    want.push_back(std::to_string(k) + std::string(static_cast<std::size_t>(k % 97), 'x'));
    text += want.back() + (k % 3 == 0 ? "\r\n" : "\n");
  }
  std::ofstream(path, std::ios::binary) << text;
  std::optional<hf::LineSource> src = hf::LineSource::from_file(path);
  // The copy is taken before any line is read and the original is then destroyed, so the copy's
  // lines must not rest on storage the original owned.
  hf::LineSource copy = *src;
  src.reset();
  EXPECT_EQ(all_lines(copy), want);
}

// A missing file and a folder must both fail with InputError, naming the path in file() and in the
// message, without the "end of file" wording that read errors use.
TEST_F(LineSourceFile, UnreadableFileNamesTheFile) {
  for (const auto& path : {(dir_ / "missing.txt").string(), dir_.string()}) {
    try {
      hf::LineSource::from_file(path);
      ADD_FAILURE() << path << " was read";
    } catch (const hf::InputError& e) {
      EXPECT_EQ(e.file(), path);
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
      EXPECT_EQ(std::string(e.what()).find("end of file"), std::string::npos) << e.what();
    }
  }
}

// Reads four integers preset to -7 and returns them with the next line left.
struct IntRead {
  std::array<int, 4> v;
  std::string rest;
};

// The "NEXT" line shows where read_free stopped: the rest of the last line used must be dropped
// and the following line left unread; "<eof>" would mean it read too far. The preset -7 shows
// which items a read left unset.
IntRead read_ints(const std::string& content) {
  hf::LineSource src("ctl.txt", content + "\nNEXT");
  IntRead r{{-7, -7, -7, -7}, {}};
  const hf::Target t[] = {&r.v[0], &r.v[1], &r.v[2], &r.v[3]};
  hf::read_free(src, "test record", t);
  r.rest = std::string(src.next().value_or("<eof>"));
  return r;
}

// A -7 in want marks an item left unset by a null value, a slash or an r* with no value. "5*9"
// shows that a repeat count beyond the items left fills them and is not rejected.
TEST(ReadFree, IntegersSeparatorsNullsAndRepeats) {
  struct Case {
    const char* content;
    std::array<int, 4> want;
  };
  const Case cases[] = {
      {"1 2 3 4", {1, 2, 3, 4}},
      {"1,2,3,4", {1, 2, 3, 4}},
      {" 1 , 2 , 3 , 4 extra junk", {1, 2, 3, 4}},
      {"1\t2\t3\t4", {1, 2, 3, 4}},
      {"+1 -2 3 4,", {1, -2, 3, 4}},
      {"2147483647 -2147483648 0 -0", {2147483647, -2147483647 - 1, 0, 0}},
      // Null values leave their items unchanged.
      {"1,,3,4", {1, -7, 3, 4}},
      {",2,3,4", {-7, 2, 3, 4}},
      {"1 2 3 ,,", {1, 2, 3, -7}},
      {"2* 3 4", {-7, -7, 3, 4}},
      {"2*,3 4", {-7, -7, 3, 4}},
      // r*v, and a repeat longer than the items left.
      {"2*5 3 4", {5, 5, 3, 4}},
      {"5*9", {9, 9, 9, 9}},
      // A slash ends the read early.
      {"1 2 / 4", {1, 2, -7, -7}},
      {"1 2/4", {1, 2, -7, -7}},
      {"/", {-7, -7, -7, -7}},
      {"1 3*/", {1, -7, -7, -7}},
      // Over several lines; a line end counts as a blank, so a comma that
      // begins the next line belongs to the separator before it.
      {"1 2\n,3 4", {1, 2, 3, 4}},
      {"1,\n,3 4", {1, -7, 3, 4}},
      {"1\n\n   \n2 3\n4", {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    const IntRead r = read_ints(c.content);
    EXPECT_EQ(r.v, c.want) << c.content;
    EXPECT_EQ(r.rest, "NEXT") << c.content;  // the rest of the last line is ignored
  }
}

// D, d and E all start an exponent, and so does a sign right after the digits, as in "1.5+3". A
// value below the float range ("1e-50") gives 0.
TEST(ReadFree, Reals) {
  struct Case {
    const char* content;
    float want;
  };
  // Decimal input is correctly rounded, so each value equals the literal exactly.
  const Case cases[] = {
      {"1", 1.0f},
      {"1.", 1.0f},
      {".5", 0.5f},
      {"+.5", 0.5f},
      {"-1.5e3", -1500.0f},
      {"1.5D3", 1500.0f},
      {"1.5d-3", 1.5e-3f},
      {"1.5E+03", 1500.0f},
      {"1.5+3", 1500.0f},
      {"1.5-3", 1.5e-3f},
      {"-.5e-1", -0.05f},
      {"0.1", 0.1f},
      {"3.4028235e38", 3.4028235e38f},
      {"1e-45", 1e-45f},
      {"1e-50", 0.0f},
      {"0e99999", 0.0f},
      {"123456789", 123456792.0f},
  };
  for (const auto& c : cases) {
    hf::LineSource src("ctl.txt", c.content);
    float v = -7.0f;
    const hf::Target t[] = {&v};
    hf::read_free(src, "r", t);
    EXPECT_EQ(v, c.want) << c.content;
  }
}

// Quoted text may hold blanks, commas and slashes, and a doubled quote stands for one. Unquoted
// text ends at a blank, comma or slash and keeps a quote inside it. In "abc/def 5" the slash ends
// the read, so after stays -7.
TEST(ReadFree, Texts) {
  struct Case {
    const char* content;
    const char* want;
    int after;  // the integer read after the text
  };
  const Case cases[] = {
      {"'ab''c' 5", "ab'c", 5}, {"\"x\"\"y\",5", "x\"y", 5}, {"'a b,c/d' 5", "a b,c/d", 5},
      {"abc,5", "abc", 5},      {"abc/def 5", "abc", -7},    {"a'b 5", "a'b", 5},
      {"'' 5", "", 5},
  };
  for (const auto& c : cases) {
    hf::LineSource src("ctl.txt", c.content);
    std::string s = "-";
    int after = -7;
    const hf::Target t[] = {&s, &after};
    hf::read_free(src, "r", t);
    EXPECT_EQ(s, c.want) << c.content;
    EXPECT_EQ(after, c.after) << c.content;
  }
}

// The read goes on to the second line for NS2 and HBRUIT and drops "ignored"; the next read_free
// therefore starts at "7" on the third line.
TEST(ReadFree, MixedRecordOverTwoLines) {
  hf::LineSource src("ctl.txt", "0.05 2, 1\n3 0.5 ignored\n7");
  float CN = 0.0f, HBRUIT = 0.0f;
  int NS = 0, NS1 = 0, NS2 = 0;
  const hf::Target t[] = {&CN, &NS, &NS1, &NS2, &HBRUIT};
  hf::read_free(src, "scale record", t);
  EXPECT_EQ(CN, 0.05f);
  EXPECT_EQ(NS, 2);
  EXPECT_EQ(NS1, 1);
  EXPECT_EQ(NS2, 3);
  EXPECT_EQ(HBRUIT, 0.5f);
  int next = 0;
  const hf::Target t2[] = {&next};
  hf::read_free(src, "next record", t2);  // a read starts on a new line
  EXPECT_EQ(next, 7);
}

// With no targets, read_free still uses up one whole line.
TEST(ReadFree, ReadWithoutItemsSkipsOneLine) {
  hf::LineSource src("ctl.txt", "skipped 1 2\n5");
  hf::read_free(src, "r", {});
  EXPECT_EQ(src.next(), "5");
}

// The targets are int, float, string, int. The error gives the file, the line of the bad value (3
// for "1\n\n1.5d 2"), the record label as passed, the expectation with the item's index and count,
// and the token as found. A repeat count of 0 is refused, and "2*'q'" puts a text in an integer
// item.
TEST(ReadFree, UnreadableValuesAreReportedWithTheirPlace) {
  struct Case {
    const char* content;
    int line;
    const char* expected;
    const char* found;
  };
  // Items: integer, real, text, integer.
  const Case cases[] = {
      {"1.5 2 a 4", 1, "an integer for item 1 of 4", "1.5"},
      {"1e3 2 a 4", 1, "an integer for item 1 of 4", "1e3"},
      {"1a 2 a 4", 1, "an integer for item 1 of 4", "1a"},
      {"2147483648 2 a 4", 1, "an integer for item 1 of 4", "2147483648"},
      {"-2147483649 2 a 4", 1, "an integer for item 1 of 4", "-2147483649"},
      {"+-1 2 a 4", 1, "an integer for item 1 of 4", "+-1"},
      {"'1' 2 a 4", 1, "an integer for item 1 of 4", "'1'"},
      {"0*5 2 a 4", 1, "a positive repeat count for item 1 of 4", "0*5"},
      {"1\n\n1.5d 2", 3, "a real for item 2 of 4", "1.5d"},
      {"1 . a 4", 1, "a real for item 2 of 4", "."},
      {"1 - a 4", 1, "a real for item 2 of 4", "-"},
      {"1 1..5 a 4", 1, "a real for item 2 of 4", "1..5"},
      {"1 1.5q3 a 4", 1, "a real for item 2 of 4", "1.5q3"},  // gfortran takes q
      {"1 1e39 a 4", 1, "a real for item 2 of 4", "1e39"},    // gfortran: Infinity
      {"1 inf a 4", 1, "a real for item 2 of 4", "inf"},      // gfortran: Infinity
      {"1 nan a 4", 1, "a real for item 2 of 4", "nan"},      // gfortran: NaN
      {"1 2 'ab'c 4", 1, "a text for item 3 of 4", "'ab'c"},
      {"1 2 'open 4", 1, "a closing quote for item 3 of 4", "'open 4"},
      {"1 2 2*'q'", 1, "an integer for item 4 of 4", "2*'q'"},
  };
  for (const auto& c : cases) {
    hf::LineSource src("ctl.txt", c.content);
    int i = 0, j = 0;
    float x = 0.0f;
    std::string s;
    const hf::Target t[] = {&i, &x, &s, &j};
    try {
      hf::read_free(src, "test record (I X S J)", t);
      ADD_FAILURE() << c.content << " was read";
    } catch (const hf::InputError& e) {
      EXPECT_EQ(e.file(), "ctl.txt");
      EXPECT_EQ(e.line(), c.line) << c.content;
      EXPECT_EQ(e.record(), "test record (I X S J)");
      EXPECT_EQ(e.expected(), c.expected) << c.content;
      EXPECT_EQ(e.found(), c.found) << c.content;
    }
  }
}

TEST(ReadFree, EndOfFileInsideARead) {
  struct Case {
    const char* content;
    const char* expected;
  };
  const Case cases[] = {
      {"", "an integer for item 1 of 2"},
      {"5", "a real for item 2 of 2"},
      {"5,\n\n", "a real for item 2 of 2"},
  };
  for (const auto& c : cases) {
    hf::LineSource src("ctl.txt", c.content);
    int n = 0;
    float x = 0.0f;
    const hf::Target t[] = {&n, &x};
    try {
      hf::read_free(src, "layout record (N X)", t);
      ADD_FAILURE() << c.content << " was read";
    } catch (const hf::InputError& e) {
      EXPECT_EQ(e.line(), 0);
      EXPECT_EQ(e.expected(), c.expected);
      EXPECT_EQ(std::string(e.what()),
                std::string("ctl.txt: end of file: layout record (N X): expected ") + c.expected);
    }
  }
  hf::LineSource empty("ctl.txt", "");
  EXPECT_THROW(hf::read_free(empty, "r", {}), hf::InputError);
}

}  // namespace
