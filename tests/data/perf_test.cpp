#include "data/perf.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/records_fixture.hpp"
#include "text/reader.hpp"

namespace hf {
namespace {

using test::RecordsOnStrings;

// The lines of a listing, without the blanks that may end a line after its
// last field (the skipped column of IFORM 2).
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream is(text);
  for (std::string l; std::getline(is, l);) {
    l.erase(l.find_last_not_of(' ') + 1);
    v.push_back(l);
  }
  return v;
}

int count_of(int i) { return (i % 3 == 0 ? -1 : 1) * (i * 4111 % 99991); }

RecordsOnStrings listing(int N, int NCC, int IFORM) {
  RecordsOnStrings s;
  Records& r = *s.r;
  r.un.N = N;
  r.lect.NCC = NCC;
  r.lect.IFORM = IFORM;
  for (int i = 1; i <= N; ++i) r.lect.ICOUNT(i) = count_of(i);
  perf(r);
  return s;
}

// The listing in the fixed columns of each layout; the secondary listing file
// gets exactly what the report gets.
TEST(Perf, LinesInTheLayoutOfTheBlock) {
  struct Case {
    int N, NCC, IFORM;
    std::size_t lines, length;
    int field, stride, width;
  };
  const Case cases[] = {
      {256, 8, 1, 32, 68, 8, 8, 8}, {256, 8, 2, 32, 75, 8, 9, 8}, {256, 10, 3, 26, 74, 10, 7, 7},
      {100, 8, 1, 13, 68, 8, 8, 8}, {30, 5, 1, 6, 44, 5, 8, 8},   {9, 8, 0, 2, 68, 8, 8, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "N=" << c.N << " NCC=" << c.NCC << " IFORM=" << c.IFORM);
    RecordsOnStrings s = listing(c.N, c.NCC, c.IFORM);
    const std::string report = s.text(12);
    EXPECT_EQ(s.text(7), report);
    const auto lines = lines_of(report);
    ASSERT_EQ(lines.size(), c.lines);
    for (std::size_t j = 0; j < lines.size(); ++j) {
      const std::string& l = lines[j];
      ASSERT_EQ(l.size(), c.length) << l;
      const int first = static_cast<int>(j) * c.NCC + 1;
      EXPECT_EQ(std::stoi(l.substr(0, 4)), first) << l;
      for (int k = 0; k < c.NCC; ++k) {
        const int ch = first + k;
        const std::string field =
            l.substr(static_cast<std::size_t>(4 + k * c.stride), static_cast<std::size_t>(c.width));
        EXPECT_EQ(std::stoi(field), ch <= c.N ? count_of(ch) : 0) << l;
        const auto skipped = static_cast<std::size_t>(4 + k * c.stride + c.width);
        if (c.stride > c.width && skipped < l.size()) {
          EXPECT_EQ(l[skipped], ' ');
        }
      }
    }
  }
}

TEST(Perf, ExactText) {
  RecordsOnStrings s;
  Records& r = *s.r;
  r.un.N = 11;
  r.lect.IFORM = 1;
  for (int i = 1; i <= 11; ++i) r.lect.ICOUNT(i) = 100 * i;
  r.lect.ICOUNT(2) = -1234567;
  perf(r);
  EXPECT_EQ(s.text(12),
            "   1     100-1234567     300     400     500     600     700     800\n"
            "   9     900    1000    1100       0       0       0       0       0\n");
  r.lect.IFORM = 2;
  r.lect.NCC = 3;
  r.un.N = 4;
  perf(r);
  const auto lines = lines_of(s.text(7));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "   1     100 -1234567      300");
  EXPECT_EQ(lines[3], "   4     400        0        0");
}

// What the listing writes the count reader reads back, in every layout.
TEST(Perf, ReadsBackAsCounts) {
  struct Case {
    int N, NCC, IFORM;
  };
  for (const Case c : {Case{256, 8, 1}, Case{250, 8, 2}, Case{256, 10, 3}, Case{97, 3, 3}}) {
    SCOPED_TRACE(c.IFORM);
    RecordsOnStrings s = listing(c.N, c.NCC, c.IFORM);
    LineSource src("fort.7", s.text(7));
    int buf[10];
    for (int first = 1; first <= c.N; first += c.NCC) {
      read_count_line(src, c.IFORM, c.NCC, buf, "listing");
      for (int k = 0; k < c.NCC && first + k <= c.N; ++k) ASSERT_EQ(buf[k], count_of(first + k));
    }
    EXPECT_TRUE(src.at_end());
  }
}

// Two listings in one block follow each other in both files.
TEST(Perf, ListingsAppend) {
  RecordsOnStrings s = listing(16, 8, 1);
  perf(*s.r);
  const auto lines = lines_of(s.text(7));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], lines[2]);
  EXPECT_EQ(lines[1], lines[3]);
  EXPECT_EQ(s.text(12), s.text(7));
}

// The listing goes where IUNIT(2) points at the time of the call.
TEST(Perf, FollowsTheListingDestination) {
  RecordsOnStrings s = listing(8, 8, 1);
  Records& r = *s.r;
  r.io.attach(16, std::make_unique<std::ostringstream>());
  r.unit.IUNIT(2) = 16;
  perf(r);
  EXPECT_EQ(s.text(16), s.text(12));
  EXPECT_EQ(lines_of(s.text(7)).size(), 2u);
}

}  // namespace
}  // namespace hf
