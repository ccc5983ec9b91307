/*
 * Sets excluded-zone bounds IZ on a fresh Records, calls poids and checks that each channel's
 * weight W is 0 inside a zone and 1 everywhere else. It then fills the counts YEXP, calls nivzer
 * and checks the baseline BASE. Each test builds its own Records on the heap, so no state passes
 * from one test to the next. The zone cases cover the rules the routine keeps: zones apply only
 * when IZ(1) is set, channel 1 stays weighted, inverted pairs are empty and bounds past the
 * spectrum are clipped to it.
 */
#include "data/poids.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "core/records.hpp"
#include "support/tolerance.hpp"

namespace hf {
namespace {

// One zone case. IZ entries not listed are zero from the aggregate initialisation, and the whole
// case expects a single contiguous run of zero weights.
struct ZoneCase {
  const char* what;
  std::array<int, 10> IZ;
  int first, last;  // channels of weight 0 (none when first > last)
};

TEST(Poids, ExcludedZones) {
  const ZoneCase cases[] = {
      {"zones apply only when IZ(1) is set", {0, 0, 20, 30}, 1, 0},
      {"channel 1 is never excluded", {1, 5}, 2, 5},
      {"overlapping zones join", {120, 130, 125, 140}, 120, 140},
      {"an inverted zone is empty", {50, 40}, 1, 0},
      {"later pairs count too", {200, 199, 0, 0, 0, 0, 0, 0, 250, 300}, 250, 256},
      {"one channel", {77, 77}, 77, 77},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = std::make_unique<Records>();
    // IZ is indexed from 1 while the std::array is indexed from 0, hence the k - 1.
    for (int k = 1; k <= 10; ++k) r->deux.IZ(k) = c.IZ[static_cast<std::size_t>(k - 1)];
    poids(*r);
    // All of the first 256 channels are checked, not just those near the zone, so a stray zero
    // weight anywhere also fails the case.
    for (int i = 1; i <= 256; ++i) {
      const bool out = i >= c.first && i <= c.last;
      ASSERT_EQ(r->deux.W(i), out ? 0.0f : 1.0f) << "channel " << i;
    }
  }
}

// On the longest spectrum, zones reach every channel up to N.
TEST(Poids, ZonesOnTheLongestSpectrum) {
  auto r = std::make_unique<Records>();
  // N is raised to the largest working spectrum so that a zone can be placed at its very end.
  r->un.N = kMaxChannels;
  // The pairs are (300, 310) and (kMaxChannels - 1, kMaxChannels + 5). The second pair runs past
  // N, so only its first two channels, N - 1 and N, can be excluded.
  const int iz[10] = {300, 310, kMaxChannels - 1, kMaxChannels + 5};
  for (int k = 1; k <= 10; ++k) r->deux.IZ(k) = iz[k - 1];
  poids(*r);
  for (int i = 1; i <= kMaxChannels; ++i) {
    const bool out = (i >= 300 && i <= 310) || i >= kMaxChannels - 1;
    ASSERT_EQ(r->deux.W(i), out ? 0.0f : 1.0f) << "channel " << i;
  }
}

TEST(Poids, SeveralZonesAtOnce) {
  auto r = std::make_unique<Records>();
  // Five pairs: (10, 12), (30, 31), (0, 0), which is unset, (100, 100), a single channel, and (5,
  // 4), which is inverted and so empty. A zero pair in the middle must not stop the later pairs
  // from counting.
  const int iz[10] = {10, 12, 30, 31, 0, 0, 100, 100, 5, 4};
  for (int k = 1; k <= 10; ++k) r->deux.IZ(k) = iz[k - 1];
  poids(*r);
  for (int i = 1; i <= 256; ++i) {
    const bool out = (i >= 10 && i <= 12) || i == 30 || i == 31 || i == 100;
    ASSERT_EQ(r->deux.W(i), out ? 0.0f : 1.0f) << "channel " << i;
  }
}

// BASE is the mean of channels 2..11 and N-9..N; channel 1 and the middle do
// not count.
TEST(Nivzer, MeanOfTheEnds) {
  // want is the expected BASE. The case sets channels 2..11 and N-9..N to ends and every other
  // channel to elsewhere.
  struct Case {
    const char* what;
    int N;
    float ends, elsewhere, want;
  };
  // In "only the ends count", the middle holds 9e6, so any middle channel in the mean would move
  // BASE far from 50000. With N = 10 the two end ranges overlap and also cover channel 1, so every
  // channel from 1 to 11 holds 800.
  const Case cases[] = {
      {"constant spectrum", 256, 12345.0f, 12345.0f, 12345.0f},
      {"zeros", 256, 0.0f, 0.0f, 0.0f},
      {"only the ends count", 200, 50000.0f, 9.0e6f, 50000.0f},
      {"shortest spectrum", 10, 800.0f, 1.0e7f, 800.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = std::make_unique<Records>();
    r->un.N = c.N;
    // The fill runs first and the two loops then overwrite the ends, so channel 1 keeps the
    // elsewhere value unless N - 9 reaches it.
    r->un.YEXP.fill(c.elsewhere);
    for (int i = 2; i <= 11; ++i) r->un.YEXP(i) = c.ends;
    for (int i = c.N - 9; i <= c.N; ++i) r->un.YEXP(i) = c.ends;
    // BASE is preset to -1 so that a nivzer that never writes it fails each case.
    r->deux.BASE = -1.0f;
    nivzer(*r);
    // The tolerance scales with the expected value. For the zeros case it is 0, so BASE must be
    // exactly 0.
    EXPECT_NEAR(r->deux.BASE, c.want, 20.0f * test::kRelTol * c.want);
  }
}

// Twenty terms of 0.05 x YEXP added one at a time: the sum shows the order.
TEST(Nivzer, SumsTermByTermInChannelOrder) {
  auto r = std::make_unique<Records>();
  r->un.N = 100;
  // Each channel gets a different count that grows with i squared, so summing the same terms in
  // another order would change the float rounding.
  for (int i = 1; i <= 100; ++i) r->un.YEXP(i) = 1000.0f + 0.37f * static_cast<float>(i * i);
  nivzer(*r);
  float want = 0.0f;
  // The 20 expected terms are channels 2..11 and then 91..100 for N = 100, in that order.
  // EXPECT_EQ then demands a bit-for-bit equal float.
  for (int i : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100})
    want = want + 0.05f * r->un.YEXP(i);
  EXPECT_EQ(r->deux.BASE, want);
}

}  // namespace
}  // namespace hf
