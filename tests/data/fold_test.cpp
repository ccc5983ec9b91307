#include "data/fold.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data/lectu.hpp"
#include "data_fixture.hpp"
#include "support/records_fixture.hpp"
#include "support/tolerance.hpp"
#include "text/errors.hpp"

namespace hf {
namespace {

using test::count_lines;
using test::kEps;
using test::kRelTol;
using test::RecordsOnStrings;

constexpr int kNcan = 512;
constexpr int kH = kNcan / 2;
// Fold points are about 512: a few ulps of that.
constexpr float kPointTol = 4.0f * 512.0f * kEps;

// One absorption dip at channel 128 that is exactly flat (integer counts)
// far from it, so that mismatch sums at equal distances from an exact mirror
// point are equal.
int dip(int x) {
  const double u = (x - 128) / 6.0;
  return 10000 - static_cast<int>(std::lround(3000.0 * std::exp(-u * u)));
}

// RAW(1..512), index 0 unused: the dip mirrored about channel m.
std::vector<int> mirrored_dip(int m) {
  std::vector<int> raw(kNcan + 1, 0);
  for (int q = 1; q <= kNcan; ++q)
    raw[static_cast<std::size_t>(q)] = q <= m / 2 ? dip(q) : dip(m - q);
  return raw;
}

// Period 4, mirrored about 513 and therefore also about 505, 509 and 517.
std::vector<int> periodic() {
  std::vector<int> raw(kNcan + 1, 0);
  for (int q = 1; q <= kNcan; ++q)
    raw[static_cast<std::size_t>(q)] = (q % 4 == 0 || q % 4 == 1) ? 5000 : 6000;
  return raw;
}

// A smooth five-line absorption profile sampled at positions mirrored about a
// non-integer fold point; the lines scale with the recording.
std::vector<int> profile_mirrored_about(double pli, int ncan = kNcan) {
  std::vector<int> raw(static_cast<std::size_t>(ncan) + 1, 0);
  const double scale = ncan / double(kNcan);
  const double lines[] = {40.0, 90.0, 128.0, 170.0, 215.0};
  for (int q = 1; q <= ncan; ++q) {
    const double u = (q <= ncan / 2 ? q : pli - q) / scale;
    double y = 200000.0;
    for (double c : lines) y -= 40000.0 / (1.0 + ((u - c) / 4.0) * ((u - c) / 4.0));
    raw[static_cast<std::size_t>(q)] = static_cast<int>(std::lround(y));
  }
  return raw;
}

// One line at channel 128 of a flat 100000, mirrored about `pli`: a second
// half beyond 640 holds none of it.
std::vector<int> one_line_mirrored_about(double pli) {
  std::vector<int> raw(kNcan + 1, 0);
  for (int q = 1; q <= kNcan; ++q) {
    const double x = ((q <= kH ? q : pli - q) - 128.0) / 3.0;
    raw[static_cast<std::size_t>(q)] =
        100000 - static_cast<int>(std::lround(20000.0 / (1.0 + x * x)));
  }
  return raw;
}

std::string control_of(const std::vector<int>& raw) {
  return count_lines(std::vector<int>(raw.begin() + 1, raw.end()), 1, 8) + "NEXT\n";
}

std::string f8_2(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%8.2f", static_cast<double>(v));
  return b;
}

// The fold steps replayed on plain vectors, for comparison.
struct Replay {
  int best = 0;
  std::vector<float> P;
  float PLI = 0.0f;
  std::vector<float> out;  // index 0 unused
};

// With the window of candidates ncan - w .. ncan + w.
Replay replay(std::vector<int> raw, int ncan = kNcan, int w = 7) {
  const int H = ncan / 2;
  const int J = 2 * w + 1;
  raw[2] = raw[3];
  raw[1] = raw[2];
  auto R = [&](int i) { return static_cast<float>(raw[static_cast<std::size_t>(i)]); };
  std::vector<float> Q(static_cast<std::size_t>(J) + 1, 0.0f);
  for (int j = 1; j <= J; ++j) {
    for (int q = w; q <= H; ++q) {
      const float d = static_cast<float>(raw[static_cast<std::size_t>(q)] -
                                         raw[static_cast<std::size_t>(ncan - w - 1 + j - q)]);
      Q[static_cast<std::size_t>(j)] += d * d;
    }
  }
  Replay r;
  r.best = 1;
  for (int j = 2; j <= J; ++j)
    if (Q[static_cast<std::size_t>(j)] < Q[static_cast<std::size_t>(r.best)]) r.best = j;
  const int npli = ncan - w - 1 + r.best;
  auto Qa = [&](int j) { return Q[static_cast<std::size_t>(j)]; };
  float sum = 0.0f;
  for (int k = 1; k <= 7 && r.best + k <= J && r.best - k >= 1; ++k) {
    const float a = Qa(r.best + k), b = Qa(r.best - k), c = Qa(r.best);
    r.P.push_back(static_cast<float>(npli) - 0.5f * (a - b) / (a + b - 2.0f * c));
    sum += r.P.back();
  }
  r.PLI = r.P.empty() ? static_cast<float>(npli) : sum / static_cast<float>(r.P.size());
  std::vector<float> y1(static_cast<std::size_t>(H) + 1, 0.0f);
  for (int i = 1; i <= H; ++i) {
    const float x =
        std::min(std::max(r.PLI - static_cast<float>(i), 1.0f), static_cast<float>(ncan - 1));
    const int i0 = static_cast<int>(x);
    const float f = x - static_cast<float>(i0);
    y1[static_cast<std::size_t>(i)] = R(i) + (1.0f - f) * R(i0) + f * R(i0 + 1);
  }
  r.out.assign(static_cast<std::size_t>(H) + 1, 0.0f);
  const float s = (r.PLI - static_cast<float>(ncan)) / 2.0f;
  for (int i = 1; i <= H; ++i) {
    const float t = std::min(std::max(static_cast<float>(i) + s, 1.0f), static_cast<float>(H - 1));
    const int j0 = static_cast<int>(t);
    const float f = t - static_cast<float>(j0);
    r.out[static_cast<std::size_t>(i)] =
        (1.0f - f) * y1[static_cast<std::size_t>(j0)] + f * y1[static_cast<std::size_t>(j0 + 1)];
  }
  return r;
}

struct FoldCase {
  const char* what;
  std::vector<int> raw;
  int best;
  std::string report;
};

std::string report_line(const char* pli, int estimates, bool complete) {
  std::string s = "\n PLI=" + std::string(pli) + "   MOYENNE DE : ";
  for (int k = 0; k < estimates; ++k) s += pli;
  return s + (complete ? "\n\n\n" : "\n");
}

// Integer fold points: the mismatch sums are symmetric about the best
// candidate, so every estimate is that candidate, and the report line shows as
// many estimates as exist (a best candidate at an end of the window is
// BestCandidateAtAnEndOfTheWindow).
TEST(Fold, IntegerFoldPoints) {
  const FoldCase cases[] = {
      {"exact mirror about 513", mirrored_dip(513), 9, report_line("  513.00", 6, false)},
      {"best 8: seven estimates", mirrored_dip(512), 8, report_line("  512.00", 7, true)},
      {"best 2: one estimate", mirrored_dip(506), 2, report_line("  506.00", 1, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordsOnStrings s(control_of(c.raw));
    Records& r = *s.r;
    r.lect.NCAN = kNcan;
    r.lect.ISYM = 2;
    fold(r, 1);
    EXPECT_EQ(r.lect.NPLI, kNcan - 8 + c.best);
    EXPECT_TRUE(r.fig.folded);
    EXPECT_EQ(r.fig.PLI, static_cast<float>(kNcan - 8 + c.best));
    EXPECT_EQ(s.text(12), c.report);
    const Replay want = replay(c.raw);
    ASSERT_EQ(want.best, c.best);
    for (int i = 1; i <= kH; ++i)
      ASSERT_EQ(r.un.YEXP(i), want.out[static_cast<std::size_t>(i)]) << "channel " << i;
  }
}

// The shapes that fix the interpolation ends: at 513 channel 1 pairs with 511
// (the position is held at NCAN - 1) and the half-channel shift averages
// neighbours; at 512 the halves are added unshifted and channel 256 repeats 255.
TEST(Fold, InterpolationEnds) {
  for (const int m : {513, 512}) {
    SCOPED_TRACE(m);
    std::vector<int> raw = mirrored_dip(m);
    RecordsOnStrings s(control_of(raw));
    Records& r = *s.r;
    r.lect.NCAN = kNcan;
    fold(r, 1);
    raw[2] = raw[3];
    raw[1] = raw[2];
    auto Y1 = [&](int i) {
      const int other = std::min(m - i, 511);
      return static_cast<float>(raw[static_cast<std::size_t>(i)]) +
             static_cast<float>(raw[static_cast<std::size_t>(other)]);
    };
    EXPECT_EQ(Y1(1), static_cast<float>(raw[1] + raw[511]));
    for (int i = 1; i <= 255; ++i) {
      const float want = m == 512 ? Y1(i) : (i <= 254 ? 0.5f * Y1(i) + 0.5f * Y1(i + 1) : Y1(255));
      ASSERT_EQ(r.un.YEXP(i), want) << i;
    }
    EXPECT_EQ(r.un.YEXP(256), r.un.YEXP(255));
  }
}

// A fold point between channels: the estimates and the folded spectrum match
// a replay of the steps, the first (narrowest) estimate finds the true point,
// and the mean of the wider ones leans toward the best integer candidate.
TEST(Fold, NonIntegerFoldPoint) {
  const std::vector<int> raw = profile_mirrored_about(513.37);
  RecordsOnStrings s(control_of(raw));
  Records& r = *s.r;
  r.lect.NCAN = kNcan;
  fold(r, 2);
  const Replay want = replay(raw);
  EXPECT_EQ(want.best, 9);
  EXPECT_EQ(r.lect.NPLI, 513);
  ASSERT_EQ(want.P.size(), 6u);
  EXPECT_NEAR(want.P[0], 513.37f, 0.02f);
  EXPECT_NEAR(r.fig.PLI, want.PLI, kPointTol);
  EXPECT_GT(r.fig.PLI, 513.0f);
  EXPECT_LT(r.fig.PLI, want.P[0]);
  std::string line = "\n PLI=" + f8_2(want.PLI) + "   MOYENNE DE : ";
  for (float p : want.P) line += f8_2(p);
  EXPECT_EQ(s.text(12), line + "\n");
  for (int i = 1; i <= kH; ++i) {
    const float w = want.out[static_cast<std::size_t>(i)];
    ASSERT_NEAR(r.un.BRUIT(i), w, kRelTol * std::fabs(w)) << "channel " << i;
  }
}

// A fold point given (by a calibration of the same drive) is summed and
// re-centred at as the search's own point is, without the search: the result
// is that of the search at the same point, NPLI is the nearest whole channel,
// and the "PLI=" line names where the point came from instead of estimates.
// The search keeps its estimates in fig for the calibration's deviation.
TEST(Fold, AtAGivenPoint) {
  const std::vector<int> raw = profile_mirrored_about(513.37);
  RecordsOnStrings searched(control_of(raw));
  searched.r->lect.NCAN = kNcan;
  fold(*searched.r, 1);
  const Replay want = replay(raw);
  const Figures& f = searched.r->fig;
  ASSERT_EQ(f.PLI_count, static_cast<int>(want.P.size()));
  for (int k = 1; k <= f.PLI_count; ++k)
    EXPECT_EQ(f.PLI_estimates(k), want.P[static_cast<std::size_t>(k - 1)]);

  for (const float point : {f.PLI, 514.62f}) {
    SCOPED_TRACE(point);
    RecordsOnStrings given(control_of(raw));
    Records& r = *given.r;
    r.lect.NCAN = kNcan;
    r.lect.ISYM = 2;
    r.fig.PLI_count = 3;
    const GivenFoldPoint g{point, "THE CALIBRATION OF BLOCK 1"};
    lectu(r, 1, &g);
    EXPECT_EQ(r.un.N, kH);
    EXPECT_EQ(r.lect.NPLI, static_cast<int>(std::lround(point)));
    EXPECT_EQ(r.fig.PLI, point);
    EXPECT_EQ(r.fig.PLI_count, 0);
    EXPECT_EQ(given.text(12),
              "\n PLI=" + f8_2(point) + "   GIVEN BY THE CALIBRATION OF BLOCK 1\n\n\n");
    EXPECT_EQ(read_title(r.io.in(9)).value().substr(0, 4), "NEXT");
    if (point != f.PLI) continue;
    for (int i = 1; i <= kH; ++i) ASSERT_EQ(r.un.YEXP(i), searched.r->un.YEXP(i)) << i;
  }
}

// The window of candidates widens with the recording, 7 x NCAN / 512 with
// halves rounded up, and is the classic 7 up to 512 channels.
TEST(Fold, WindowGrowsWithTheRecording) {
  struct Case {
    int NCAN, w;
  };
  for (const Case c : {Case{20, 7}, Case{512, 7}, Case{513, 7}, Case{768, 11}, Case{1024, 14},
                       Case{1280, 18}, Case{2048, 28}, Case{kMaxRawChannels, 56}}) {
    EXPECT_EQ(fold_window(c.NCAN), c.w) << c.NCAN;
  }
}

// A 2048-channel recording whose fold point lies 13.37 channels beyond NCAN,
// outside the classic window of 7: the widened window finds it, with seven
// estimates, and the result is that of the steps replayed with w = 28.
TEST(Fold, LongRecordingFoldPointOutsideTheClassicWindow) {
  constexpr int kLong = 2048;
  const std::vector<int> raw = profile_mirrored_about(kLong + 13.37, kLong);
  RecordsOnStrings s(control_of(raw));
  Records& r = *s.r;
  r.lect.NCAN = kLong;
  r.lect.ISYM = 2;
  lectu(r, 1);
  EXPECT_EQ(r.un.N, kLong / 2);
  EXPECT_EQ(r.lect.NPLI, kLong + 13);
  const Replay want = replay(raw, kLong, 28);
  ASSERT_EQ(want.P.size(), 7u);
  EXPECT_NEAR(want.P[0], kLong + 13.37f, 0.02f);
  EXPECT_GT(r.fig.PLI, kLong + 13.0f);
  EXPECT_LT(r.fig.PLI, want.P[0]);
  EXPECT_NEAR(r.fig.PLI, want.PLI, kPointTol * 4.0f);
  std::string line = "\n PLI=" + f8_2(want.PLI) + "   MOYENNE DE : ";
  for (float p : want.P) line += f8_2(p);
  EXPECT_EQ(s.text(12), line + "\n\n\n");
  for (int i = 1; i <= kLong / 2; ++i) {
    const float w = want.out[static_cast<std::size_t>(i)];
    ASSERT_NEAR(r.un.YEXP(i), w, kRelTol * std::fabs(w)) << "channel " << i;
  }
}

// Through the count reader: N is half of NCAN, the slope correction is not
// made, the background goes to BRUIT, and the lines are consumed.
TEST(Fold, ThroughCountReader) {
  const std::vector<int> raw = mirrored_dip(513);
  RecordsOnStrings s(control_of(raw));
  Records& r = *s.r;
  r.lect.NCAN = kNcan;
  r.lect.ISYM = 2;
  r.lect.NPLI = 100;  // replaced by the fold point found
  r.opt.IOPT(20) = 1;
  r.un.YEXP.fill(-1.0f);
  lectu(r, 2);
  EXPECT_EQ(r.un.N, kH);
  EXPECT_EQ(r.lect.NPLI, 513);
  const Replay want = replay(raw);
  for (int i = 1; i <= kH; ++i)
    ASSERT_EQ(r.un.BRUIT(i), want.out[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(r.un.YEXP(7), -1.0f);
  EXPECT_EQ(read_title(r.io.in(9)).value().substr(0, 4), "NEXT");
}

constexpr const char* kWiden =
    ": the fold point most likely lies beyond it; search wider with window=all (385 to 641) or "
    "window=LOW:HIGH on a FOLDPOINT line (or the FOLD line) after the block's title";

// A best candidate at an end of the window has no estimate on that side: the
// fold point most likely lies beyond, and the block is abandoned with the
// window and how to widen it, its count lines consumed. A fold whose point is
// given elsewhere (the fold in pairs about point=) keeps the search's point for
// its report instead.
TEST(Fold, BestCandidateAtAnEndOfTheWindow) {
  FoldSearch kept;
  kept.edge_abandons = false;
  FoldSearch narrow;
  narrow.wide = true;
  narrow.low = 500.0;
  narrow.high = 520.4;
  FoldSearch all;
  all.wide = true;
  const struct {
    const char* what;
    std::vector<int> raw;
    FoldSearch search;
    std::string message;  // empty: folded at NPLI 505 without estimates
  } cases[] = {
      {"mirrored about 495.5, beyond the low end",
       profile_mirrored_about(495.5),
       {},
       "the fold point search found its best whole point 505 at the end of its window 505 to 519 "
       "(NCAN +- 7)" +
           std::string(kWiden)},
      {"period 4: best 1 of equal sums",
       periodic(),
       {},
       "the fold point search found its best whole point 505 at the end of its window 505 to 519 "
       "(NCAN +- 7)" +
           std::string(kWiden)},
      {"mirrored about 530.3, beyond a window asked for", profile_mirrored_about(530.3), narrow,
       "the fold point search found its best whole point 520 at the end of its window 500 to "
       "520" +
           std::string(kWiden)},
      {"one line mirrored about 700, beyond every point that pairs half the channels",
       one_line_mirrored_about(700.0), all,
       "the fold point search found its best whole point 641 at the end of its window 385 to 641, "
       "every fold point that pairs at least half the channels with NCAN = 512: the two halves "
       "do not mirror each other within it; check ISYM, NCAN and the counts"},
      {"kept for a fold about a point of its own", periodic(), kept, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordsOnStrings s(control_of(c.raw));
    Records& r = *s.r;
    r.lect.NCAN = kNcan;
    r.lect.ISYM = 2;
    if (c.message.empty()) {
      lectu(r, 1, nullptr, c.search);
      EXPECT_EQ(r.lect.NPLI, 505);
      EXPECT_EQ(r.fig.PLI, 505.0f);
      EXPECT_EQ(s.text(12), report_line("  505.00", 0, false));
    } else {
      try {
        lectu(r, 1, nullptr, c.search);
        ADD_FAILURE() << "folded at " << r.fig.PLI;
      } catch (const BlockAbandoned& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
      EXPECT_FALSE(r.fig.folded);
      EXPECT_EQ(s.text(12), "");
    }
    EXPECT_EQ(read_title(r.io.in(9)).value().substr(0, 4), "NEXT");
  }
}

// Deterministic scatter of a count, -600 .. 600.
int scatter(int q) { return (q * 7919 + 104729) % 1201 - 600; }

// A shallow line over scattered counts, mirrored about 495.5, searched over
// the widest window: the sum of squared differences falls with the number of
// pairs and would pick a point near an end, with few; the mean per pair lands
// near the fold point, and finds it from the nearest parabola without the scatter.
TEST(Fold, WiderSearchComparesTheMeanPerPair) {
  constexpr double kPoint = 495.5;
  std::vector<int> raw(kNcan + 1, 0);
  for (int q = 1; q <= kNcan; ++q) {
    const double u = q <= kH ? q : kPoint - q;
    const double x = (u - 128.0) / 3.0;
    raw[static_cast<std::size_t>(q)] =
        100000 - static_cast<int>(std::lround(1000.0 / (1.0 + x * x))) + scatter(q);
  }
  // The fault the mean mends: the sums over the pairs pick an end.
  const FoldCandidates all = widest_fold_window(kNcan);
  ASSERT_EQ(all.first, 385);
  ASSERT_EQ(all.last, 641);
  std::vector<int> cleaned = raw;
  cleaned[2] = cleaned[3];
  cleaned[1] = cleaned[2];
  int best_sum = 0;
  double smallest = 0.0;
  for (int F = all.first; F <= all.last; ++F) {
    double sum = 0.0;
    for (int q = std::max(3, F - kNcan); q <= kH && F - q > kH; ++q) {
      const double d =
          cleaned[static_cast<std::size_t>(q)] - cleaned[static_cast<std::size_t>(F - q)];
      sum += d * d;
    }
    if (best_sum == 0 || sum < smallest) {
      best_sum = F;
      smallest = sum;
    }
  }
  ASSERT_GT(std::abs(best_sum - 496), 100) << best_sum;

  FoldSearch wide;
  wide.wide = true;
  {
    RecordsOnStrings s(control_of(raw));
    Records& r = *s.r;
    r.lect.NCAN = kNcan;
    r.lect.ISYM = 2;
    lectu(r, 1, nullptr, wide);
    EXPECT_NEAR(r.fig.PLI, kPoint, 2.0f);
  }
  // Without the scatter, the fold point to its estimates' precision.
  const std::vector<int> smooth = profile_mirrored_about(kPoint);
  RecordsOnStrings s(control_of(smooth));
  Records& r = *s.r;
  r.lect.NCAN = kNcan;
  r.lect.ISYM = 2;
  lectu(r, 1, nullptr, wide);
  EXPECT_EQ(r.un.N, kH);
  EXPECT_TRUE(r.lect.NPLI == 495 || r.lect.NPLI == 496) << r.lect.NPLI;
  // The nearest parabola alone: the mean of the wider ones would lean toward
  // the best whole point.
  ASSERT_EQ(r.fig.PLI_count, 1);
  EXPECT_EQ(r.fig.PLI, r.fig.PLI_estimates(1));
  EXPECT_NEAR(r.fig.PLI, kPoint, 0.05f);
  EXPECT_EQ(s.text(12), "\n PLI=" + f8_2(r.fig.PLI) + "   MOYENNE DE : " + f8_2(r.fig.PLI) + "\n");
}

// The candidates of a wider search: the window asked for, whole points within
// it, an end left out that of every point pairing at least half the channels;
// a window beyond those, or of fewer than three points, abandons the block.
TEST(Fold, WiderSearchCandidates) {
  const struct {
    int NCAN;
    double low, high;
    int first, last;
    std::string message;
  } cases[] = {
      {512, 0.0, 0.0, 385, 641, ""},
      {512, 480.2, 530.9, 481, 530, ""},
      {512, 480.0, 0.0, 480, 641, ""},
      {20, 0.0, 0.0, 16, 26, ""},
      {4096, 0.0, 0.0, 3073, 5121, ""},
      {512, 300.0, 600.0, 0, 0,
       "window=300:600 of the fold point search reaches beyond the fold points that pair at "
       "least half the channels: with NCAN = 512 they lie within 385 to 641 (window=all)"},
      {512, 0.0, 700.0, 0, 0,
       "window=:700 of the fold point search reaches beyond the fold points that pair at least "
       "half the channels: with NCAN = 512 they lie within 385 to 641 (window=all)"},
      {512, 500.5, 502.5, 0, 0,
       "window=500.5:502.5 holds 2 whole fold points; the search needs at least 3, the best one "
       "and a neighbour on either side"},
      {512, 500.2, 500.7, 0, 0,
       "window=500.2:500.7 holds 0 whole fold points; the search needs at least 3, the best one "
       "and a neighbour on either side"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + ":" + std::to_string(c.high));
    FoldSearch search;
    search.wide = true;
    search.low = c.low;
    search.high = c.high;
    if (c.message.empty()) {
      const FoldCandidates got = wide_fold_candidates(search, c.NCAN);
      EXPECT_EQ(got.first, c.first);
      EXPECT_EQ(got.last, c.last);
    } else {
      try {
        wide_fold_candidates(search, c.NCAN);
        ADD_FAILURE() << "accepted";
      } catch (const BlockAbandoned& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
    }
  }
}

// The fold in pairs sums channel i with channel P - i as read. A channel
// whose mirror lies beyond NCAN (P above NCAN + 1) or in the first half (P
// below it) has no pair: its count is doubled and it is marked.
TEST(Fold, InPairs) {
  std::vector<int> raw(8);
  for (int c = 1; c <= 8; ++c) raw[static_cast<std::size_t>(c - 1)] = 10 * c;
  const struct {
    int P;
    std::vector<float> counts;
    std::vector<bool> paired;
  } cases[] = {
      {9, {90.0f, 90.0f, 90.0f, 90.0f}, {true, true, true, true}},
      {10, {20.0f, 100.0f, 100.0f, 100.0f}, {false, true, true, true}},
      {8, {80.0f, 80.0f, 80.0f, 80.0f}, {true, true, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.P);
    const PairedFold f = fold_in_pairs(raw, c.P);
    EXPECT_EQ(f.P, c.P);
    EXPECT_EQ(f.counts, c.counts);
    EXPECT_EQ(f.paired, c.paired);
    EXPECT_EQ(f.unpaired, static_cast<int>(std::count(c.paired.begin(), c.paired.end(), false)));
  }
}

}  // namespace
}  // namespace hf
