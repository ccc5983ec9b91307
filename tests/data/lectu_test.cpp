#include "data/lectu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_fixture.hpp"
#include "support/records_fixture.hpp"
#include "text/errors.hpp"

namespace hf {
namespace {

using test::count_lines;
using test::RecordsOnStrings;

// A recognisable count for channel q of a test spectrum.
int raw_count(int q) { return 10000 + 37 * q - (q % 7) * 50; }

std::vector<int> raw_counts(int n) {
  std::vector<int> v;
  for (int q = 1; q <= n; ++q) v.push_back(raw_count(q));
  return v;
}

void set_layout(Records& r, int NCAN, int NCC, int ISYM, int IFORM, int NPLI = 513) {
  r.lect.NCAN = NCAN;
  r.lect.NCC = NCC;
  r.lect.ISYM = ISYM;
  r.lect.IFORM = IFORM;
  r.lect.NPLI = NPLI;
}

struct LayoutCase {
  int NCAN, NCC, IFORM;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << "NCAN " << c.NCAN << " NCC " << c.NCC << " IFORM " << c.IFORM;
}

class Lectu : public testing::TestWithParam<LayoutCase> {};

// Every layout, with a short last line whose fields beyond NCAN hold large
// values that must not reach the spectrum; the line after the counts is left
// for the next read.
TEST_P(Lectu, ReadsLayoutAndCleansEndChannels) {
  const auto [NCAN, NCC, IFORM] = GetParam();
  RecordsOnStrings s(count_lines(raw_counts(NCAN), IFORM, NCC, 8888888) + "NEXT TITLE\n");
  Records& r = *s.r;
  set_layout(r, NCAN, NCC, 0, IFORM);
  r.un.N = -1;
  lectu(r, 1);
  ASSERT_EQ(r.un.N, NCAN);
  EXPECT_EQ(r.un.YEXP(1), static_cast<float>(raw_count(3)));
  EXPECT_EQ(r.un.YEXP(2), static_cast<float>(raw_count(3)));
  for (int q = 3; q < NCAN; ++q) ASSERT_EQ(r.un.YEXP(q), static_cast<float>(raw_count(q))) << q;
  EXPECT_EQ(r.un.YEXP(NCAN), static_cast<float>(raw_count(NCAN - 1)));
  EXPECT_EQ(read_title(r.io.in(9)).value().substr(0, 10), "NEXT TITLE");
}

INSTANTIATE_TEST_SUITE_P(Layouts, Lectu,
                         testing::Values(LayoutCase{256, 8, 1}, LayoutCase{100, 8, 1},
                                         LayoutCase{100, 8, 2}, LayoutCase{95, 10, 3},
                                         LayoutCase{256, 10, 3}, LayoutCase{50, 3, 1},
                                         LayoutCase{61, 7, 9}, LayoutCase{kMaxChannels, 8, 1},
                                         LayoutCase{kMaxChannels - 5, 10, 3}));

TEST(LectuDest, BackgroundGoesToBruitOnly) {
  RecordsOnStrings s(count_lines(raw_counts(64), 1, 8));
  Records& r = *s.r;
  set_layout(r, 64, 8, 0, 1);
  r.un.YEXP.fill(-5.0f);
  lectu(r, 2);
  EXPECT_EQ(r.un.N, 64);
  EXPECT_EQ(r.un.BRUIT(10), static_cast<float>(raw_count(10)));
  EXPECT_EQ(r.un.YEXP(10), -5.0f);
}

// NCAN = 512, NPLI = 513: channel 512 onto 1, 511 onto 2, ..., 257 onto 256,
// with the end channels cleaned before the sum (1, 2) and after it (256).
TEST(LectuMirror, SumsAboutNpli) {
  struct Case {
    int NCAN, ISYM, NPLI;
  };
  for (const Case c : {Case{512, 1, 513}, Case{512, 5, 500}, Case{400, -1, 201},
                       Case{kMaxRawChannels, 1, kMaxRawChannels + 1}, Case{1500, 1, 1400}}) {
    SCOPED_TRACE(c.NPLI);
    RecordsOnStrings s(count_lines(raw_counts(c.NCAN), 1, 8));
    Records& r = *s.r;
    set_layout(r, c.NCAN, 8, c.ISYM, 1, c.NPLI);
    lectu(r, 1);
    const int N = c.NCAN / 2;
    ASSERT_EQ(r.un.N, N);
    // An independent replay of the sum, each channel with its mirror's count
    // as read: with NPLI = N + 1 channel 1 takes channel N's own count, not
    // its sum.
    std::vector<int> raw = raw_counts(c.NCAN);
    raw.insert(raw.begin(), 0);
    raw[2] = raw[3];
    raw[1] = raw[2];
    const std::vector<int> read = raw;
    for (int q = 1; q <= N; ++q)
      raw[static_cast<std::size_t>(q)] += read[static_cast<std::size_t>(c.NPLI - q)];
    raw[static_cast<std::size_t>(N)] = raw[static_cast<std::size_t>(N - 1)];
    for (int q = 1; q <= N; ++q)
      ASSERT_EQ(r.un.YEXP(q), static_cast<float>(raw[static_cast<std::size_t>(q)])) << q;
  }
}

// A fold point below 2N + 1 mirrors part of the first half onto itself:
// counts 100·q about NPLI = 12 sum to 1200 in every channel from 3 on, each
// channel taking its mirror's count as read (channel 7 with channel 5's 500,
// not with the 1200 of its sum), channel 6 its own count twice.
TEST(LectuMirror, OverlappingFoldPointSumsTheCountsAsRead) {
  std::vector<int> counts(20);
  for (int q = 1; q <= 20; ++q) counts[static_cast<std::size_t>(q - 1)] = 100 * q;
  RecordsOnStrings s(count_lines(counts, 1, 8));
  Records& r = *s.r;
  set_layout(r, 20, 8, 1, 1, 12);
  lectu(r, 1);
  ASSERT_EQ(r.un.N, 10);
  // Channels 1 and 2 hold channel 3's 300 before the sum, channel 10 takes
  // channel 9's after it.
  const float want[] = {1400, 1300, 1200, 1200, 1200, 1200, 1200, 1200, 1200, 1200};
  for (int q = 1; q <= 10; ++q) EXPECT_EQ(r.un.YEXP(q), want[q - 1]) << q;
}

TEST(LectuMirror, DefaultFoldPointPairsEnds) {
  RecordsOnStrings s(count_lines(raw_counts(512), 1, 8));
  Records& r = *s.r;
  set_layout(r, 512, 8, 1, 1, 513);
  lectu(r, 1);
  EXPECT_EQ(r.un.YEXP(1), static_cast<float>(raw_count(3) + raw_count(512)));
  EXPECT_EQ(r.un.YEXP(3), static_cast<float>(raw_count(3) + raw_count(510)));
  EXPECT_EQ(r.un.YEXP(255), static_cast<float>(raw_count(255) + raw_count(258)));
  EXPECT_EQ(r.un.YEXP(256), r.un.YEXP(255));
}

TEST(LectuSlope, CorrectsLinearSlope) {
  // Ends at 1000 and 1255 after the clean-up: slope 1, channel q loses q.
  std::vector<int> counts(256, 2000);
  for (int q = 1; q <= 10; ++q) counts[static_cast<std::size_t>(q - 1)] = 1000;
  for (int q = 247; q <= 256; ++q) counts[static_cast<std::size_t>(q - 1)] = 1255;
  counts[99] = 1234;
  RecordsOnStrings s(count_lines(counts, 1, 8));
  Records& r = *s.r;
  set_layout(r, 256, 8, 0, 1);
  r.opt.IOPT(20) = 1;
  lectu(r, 1);
  EXPECT_EQ(r.un.YEXP(1), 999.0f);
  EXPECT_EQ(r.un.YEXP(10), 990.0f);
  EXPECT_EQ(r.un.YEXP(11), 2000.0f - 11.0f);
  EXPECT_EQ(r.un.YEXP(100), 1234.0f - 100.0f);
  EXPECT_EQ(r.un.YEXP(256), 1255.0f - 256.0f);
}

TEST(LectuSlope, TruncatesTowardZeroAndLeavesFlatSpectrum) {
  // m1 = 100 and m2 = 100.4 (channel 100 takes the 100 of channel 99): every
  // channel loses less than one count, which truncation toward zero shows.
  std::vector<int> counts(100, 7);
  for (int q = 91; q <= 100; ++q) counts[static_cast<std::size_t>(q - 1)] = q % 2 == 0 ? 101 : 100;
  for (int q = 1; q <= 10; ++q) counts[static_cast<std::size_t>(q - 1)] = 100;
  counts[49] = -3;
  RecordsOnStrings s(count_lines(counts, 1, 8) + count_lines(std::vector<int>(60, 42), 1, 8));
  Records& r = *s.r;
  set_layout(r, 100, 8, 0, 1);
  r.opt.IOPT(20) = 1;
  lectu(r, 1);
  // 7 - 20 * 0.4/99 = 6.9..., -3 - 50 * 0.4/99 = -3.2...
  EXPECT_EQ(r.un.YEXP(20), 6.0f);
  EXPECT_EQ(r.un.YEXP(50), -3.0f);
  EXPECT_EQ(r.un.YEXP(1), 99.0f);

  set_layout(r, 60, 8, 0, 1);
  lectu(r, 1);
  for (int q = 1; q <= 60; ++q) ASSERT_EQ(r.un.YEXP(q), 42.0f) << q;
}

TEST(LectuErrors, BadCountNamesItsLineAndColumn) {
  std::string text = count_lines(raw_counts(24), 1, 8);
  text.replace(text.find('\n') + 1 + 20, 1, "x");  // second line, third field
  RecordsOnStrings s(text);
  set_layout(*s.r, 24, 8, 0, 1);
  try {
    lectu(*s.r, 1);
    FAIL() << "no error";
  } catch (const InputError& e) {
    EXPECT_EQ(e.file(), "test.ctl");
    EXPECT_EQ(e.line(), 2);
    EXPECT_EQ(e.record(), "spectrum counts, column 21");
  }
}

TEST(LectuErrors, EndOfFileInsideCounts) {
  RecordsOnStrings s(count_lines(raw_counts(24), 1, 8));
  set_layout(*s.r, 32, 8, 0, 1);
  try {
    lectu(*s.r, 2);
    FAIL() << "no error";
  } catch (const InputError& e) {
    EXPECT_EQ(e.line(), 0);
    EXPECT_EQ(e.record(), "background counts");
  }
}

struct BadLayout {
  const char* what;
  int NCAN, NCC, ISYM, IFORM, NPLI;
};

TEST(CheckLayout, RejectsLayoutsOutsideTheTables) {
  const BadLayout bad[] = {
      {"more raw channels than the table", kMaxRawChannels + 1, 8, 2, 1, 513},
      {"no channel", 0, 8, 0, 1, 513},
      {"no count per line", 256, 0, 0, 1, 513},
      {"9 counts per line of 8 fields", 256, 9, 0, 1, 513},
      {"11 counts per line of 10 fields", 256, 11, 0, 3, 513},
      {"more working channels than the table", kMaxChannels + 1, 8, 0, 1, 513},
      {"too few working channels", 9, 8, 0, 1, 513},
      {"too few to fold", 19, 8, 2, 1, 513},
      {"mirror point pairs channel 0", 512, 8, 1, 1, 514},
      {"mirror point pairs channels beyond N", 512, 8, 1, 1, 256},
      {"mirror point beyond NCAN + 1, short spectrum", 300, 8, 3, 1, 302},
      {"long mirror sum at 3/4 of NCAN", 1024, 8, 1, 1, 768},
      {"long mirror sum at the default point left as read", 1024, 8, 1, 1, 513},
      {"long mirror sum beyond NCAN + 1", 4096, 8, 1, 1, 4098},
  };
  for (const auto& b : bad) {
    auto r = std::make_unique<Records>();
    set_layout(*r, b.NCAN, b.NCC, b.ISYM, b.IFORM, b.NPLI);
    EXPECT_THROW(check_layout(*r), BlockAbandoned) << b.what;
  }
  const BadLayout good[] = {
      {"defaults", 256, 8, 0, 1, 513},
      {"mirror at the ends of the range", 512, 8, 1, 1, 257},
      {"mirror at NCAN + 1", 300, 8, 1, 1, 301},
      {"fold ignores NPLI", 512, 10, 2, 3, 9999},
      {"no folding ignores NPLI", 10, 1, 0, 2, -4},
      {"the most raw channels, folded", kMaxRawChannels, 8, 2, 1, 513},
      {"the most working channels", kMaxChannels, 8, 0, 1, 513},
      {"long mirror sum just above 3/4 of NCAN", 1024, 8, 1, 1, 769},
      {"long mirror sum at NCAN + 1", kMaxRawChannels, 8, 1, 1, kMaxRawChannels + 1},
      {"a long recording folded ignores NPLI", 1026, 8, 2, 1, 5},
  };
  for (const auto& g : good) {
    auto r = std::make_unique<Records>();
    set_layout(*r, g.NCAN, g.NCC, g.ISYM, g.IFORM, g.NPLI);
    EXPECT_NO_THROW(check_layout(*r)) << g.what;
  }
}

// The default fold point 513 mirrors a 512-channel recording; a longer one is
// mirrored about NCAN + 1 unless NPLI says otherwise.
TEST(ResolveNpli, DefaultMeansNcanPlusOneAbove512) {
  struct Case {
    int NCAN, NPLI, want;
  };
  for (const Case c : {Case{512, 513, 513}, Case{300, 513, 513}, Case{513, 513, 514},
                       Case{1024, 513, 1025}, Case{1024, 1000, 1000}, Case{1024, 514, 514},
                       Case{kMaxRawChannels, 513, kMaxRawChannels + 1}}) {
    SCOPED_TRACE(c.NCAN);
    Lect l;
    l.NCAN = c.NCAN;
    l.NPLI = c.NPLI;
    resolve_npli(l);
    EXPECT_EQ(l.NPLI, c.want);
  }
}

// The mirror sum of a long recording about a point in its first three
// quarters names NPLI, the range expected and the usual value.
TEST(CheckLayout, LongMirrorSumAboutItsFirstHalfIsRefused) {
  auto r = std::make_unique<Records>();
  set_layout(*r, 1024, 8, 1, 1, 600);
  try {
    check_layout(*r);
    FAIL();
  } catch (const BlockAbandoned& e) {
    EXPECT_STREQ(e.what(),
                 "NPLI = 600 would pair the first half of NCAN = 1024 channels with itself; above "
                 "512 channels a mirror sum needs NPLI above 3/4 of NCAN, from 769 to 1025 "
                 "(usually NCAN + 1)");
  }
}

TEST(CheckLayout, MessageIsOneLineNamingTheValue) {
  auto r = std::make_unique<Records>();
  set_layout(*r, kMaxChannels + 1, 8, 0, 1);
  try {
    check_layout(*r);
    FAIL();
  } catch (const BlockAbandoned& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find(std::to_string(kMaxChannels + 1)), std::string::npos) << m;
    EXPECT_NE(m.find("at most " + std::to_string(kMaxChannels)), std::string::npos) << m;
    EXPECT_EQ(m.find('\n'), std::string::npos) << m;
  }
}

// An abandoned read still consumes the block's count lines, so the next block
// starts at its title.
TEST(LectuErrors, AbandonAfterConsumingTheLines) {
  struct Case {
    int NCAN, ISYM, NPLI;
  };
  for (const Case c :
       {Case{kMaxChannels + 1, 0, 513}, Case{18, 2, 513}, Case{100, 1, 7}, Case{1024, 1, 700}}) {
    SCOPED_TRACE(c.NCAN);
    RecordsOnStrings s(count_lines(raw_counts(c.NCAN), 1, 8) + "NEXT\n");
    set_layout(*s.r, c.NCAN, 8, c.ISYM, 1, c.NPLI);
    EXPECT_THROW(lectu(*s.r, 1), BlockAbandoned);
    EXPECT_EQ(read_title(s.r->io.in(9)).value().substr(0, 4), "NEXT");
  }
}

}  // namespace
}  // namespace hf
