// Fold of a mirror-recorded spectrum: reads the count lines into RAW, finds the
// fold point to a fraction of a channel from 2w + 1 mismatch sums (15 up to
// 512 channels, more for longer recordings; or the mean mismatches of a wider
// window on request) or takes the one given, adds the
// mirrored half by linear interpolation and re-centres the result into YEXP or
// BRUIT (1..NCAN/2). Writes NPLI, the "PLI=" report line, fig.PLI, its
// estimates and fig.folded.
#include "data/fold.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "data/lectu.hpp"
#include "text/errors.hpp"

namespace hf {

namespace {

// A number of the messages: 495.5, 480.
std::string number_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// The window of a wider search, for the messages.
std::string widest_window(int NCAN) {
  const FoldCandidates all = widest_fold_window(NCAN);
  return std::to_string(all.first) + " to " + std::to_string(all.last);
}

// The mismatch of whole candidate F over a wider search: the mean squared
// difference of its pairs, each channel q of the first half (from 3: channels
// 1 and 2 hold the count of channel 3) with its mirror channel F - q in the
// second half, as the fold in pairs pairs them. Their number changes with F,
// from a quarter of the channels at the ends of the widest window to half of
// them at NCAN + 1.
real mean_mismatch(const Lect& l, int F) {
  const int NCAN = l.NCAN;
  const int H = NCAN / 2;
  double s = 0.0;
  int n = 0;
  for (int q = std::max(3, F - NCAN); q <= H && F - q > H; ++q) {
    const double d = static_cast<double>(l.RAW(q) - l.RAW(F - q));
    s += d * d;
    ++n;
  }
  return n > 0 ? static_cast<real>(s / n) : 0.0f;
}

// Steps 2 to 5: the fold point from the mismatches of the candidates, its
// estimates into fig, NPLI and the "PLI=" line.
real search_fold_point(Records& r, const FoldSearch& search) {
  Lect& l = r.lect;
  const int NCAN = l.NCAN;
  const int H = NCAN / 2;
  int first = 0;
  std::vector<real> mismatch;
  if (!search.wide) {
    // Candidates NCAN - w .. NCAN + w: w = 7 up to 512 channels; a longer
    // recording's drive offset grows with it, and so does the window.
    const int w = fold_window(NCAN);
    first = NCAN - w;
    mismatch.resize(static_cast<std::size_t>(2 * w + 1));
    for (std::size_t j = 0; j < mismatch.size(); ++j) {
      const int F = first + static_cast<int>(j);
      real s = 0.0f;
      // From channel w on, F - q never exceeds NCAN.
      for (int q = w; q <= H; ++q) {
        const real d = static_cast<real>(l.RAW(q) - l.RAW(F - q));
        s = s + d * d;
      }
      mismatch[j] = s;
    }
  } else {
    const FoldCandidates c = wide_fold_candidates(search, NCAN);
    first = c.first;
    mismatch.resize(static_cast<std::size_t>(c.last - c.first + 1));
    for (std::size_t j = 0; j < mismatch.size(); ++j)
      mismatch[j] = mean_mismatch(l, first + static_cast<int>(j));
  }
  const int J = static_cast<int>(mismatch.size());
  const auto Q = [&mismatch](int j) { return mismatch[static_cast<std::size_t>(j - 1)]; };

  int best = 1;
  real Qmin = Q(1);
  for (int j = 2; j <= J; ++j) {
    if (Q(j) < Qmin) {
      best = j;
      Qmin = Q(j);
    }
  }
  l.NPLI = first - 1 + best;

  // No estimate on one side: the mismatch may fall further beyond the window.
  if ((best == 1 || best == J) && search.edge_abandons) {
    const int last = first + J - 1;
    std::string text = "the fold point search found its best whole point " +
                       std::to_string(l.NPLI) + " at the end of its window " +
                       std::to_string(first) + " to " + std::to_string(last);
    if (!search.wide) {
      text += " (NCAN +- " + std::to_string(fold_window(NCAN)) + ")";
    }
    const FoldCandidates all = widest_fold_window(NCAN);
    if (first <= all.first && last >= all.last) {
      throw BlockAbandoned(text + ", every fold point that pairs at least half the channels " +
                           "with NCAN = " + std::to_string(NCAN) +
                           ": the two halves do not mirror each other within it; check ISYM, " +
                           "NCAN and the counts");
    }
    throw BlockAbandoned(text + ": the fold point most likely lies beyond it; search wider with " +
                         "window=all (" + widest_window(NCAN) +
                         ") or window=LOW:HIGH on a FOLDPOINT line (or the FOLD line) after "
                         "the block's title");
  }

  // Parabolas through ever wider pairs of neighbours (at most seven, so the
  // report line keeps its layout); one whose three sums lie on a line has no
  // vertex and gives no estimate. A wider search takes the nearest parabola
  // alone: the mean of the wider ones leans toward the best whole point, by
  // up to 0.4 channel for a fold point halfway between two.
  const int most = search.wide ? 1 : 7;
  FArray1<real, 7> P;
  int c = 0;
  real sum = 0.0f;
  for (int k = 1; k <= 7 && c < most && best + k <= J && best - k >= 1; ++k) {
    const real den = Q(best + k) + Q(best - k) - 2.0f * Q(best);
    if (den == 0.0f) continue;
    ++c;
    P(c) = static_cast<real>(l.NPLI) - 0.5f * (Q(best + k) - Q(best - k)) / den;
    sum = sum + P(c);
  }
  const real PLI = c > 0 ? sum / static_cast<real>(c) : static_cast<real>(l.NPLI);

  r.io.write(r.report(), "(/,' PLI=',F8.2,'   MOYENNE DE : ',7F8.2,/,/)", PLI,
             std::span<const real>(P.data(), static_cast<std::size_t>(c)));
  r.fig.PLI_estimates = P;
  r.fig.PLI_count = c;
  return PLI;
}

// Steps 6 and 7: the halves summed about PLI and re-centred into dest.
void sum_halves(Records& r, int dest, real PLI) {
  const Lect& l = r.lect;
  const int NCAN = l.NCAN;
  const int H = NCAN / 2;
  FArray1<real, kMaxChannels> Y1;
  const real xmax = static_cast<real>(NCAN - 1);
  for (int i = 1; i <= H; ++i) {
    real x = PLI - static_cast<real>(i);
    if (x < 1.0f) x = 1.0f;
    if (x > xmax) x = xmax;
    const int i0 = static_cast<int>(x);
    const real f = x - static_cast<real>(i0);
    Y1(i) = static_cast<real>(l.RAW(i)) + (1.0f - f) * static_cast<real>(l.RAW(i0)) +
            f * static_cast<real>(l.RAW(i0 + 1));
  }

  auto& out = dest == 2 ? r.un.BRUIT : r.un.YEXP;
  const real s = (PLI - static_cast<real>(NCAN)) / 2.0f;
  const real tmax = static_cast<real>(H - 1);
  for (int i = 1; i <= H; ++i) {
    real t = static_cast<real>(i) + s;
    if (t < 1.0f) t = 1.0f;
    if (t > tmax) t = tmax;
    const int j0 = static_cast<int>(t);
    const real f = t - static_cast<real>(j0);
    out(i) = (1.0f - f) * Y1(j0) + f * Y1(j0 + 1);
  }
}

}  // namespace

FoldCandidates wide_fold_candidates(const FoldSearch& search, int NCAN) {
  const FoldCandidates all = widest_fold_window(NCAN);
  FoldCandidates c;
  c.first = search.low > 0.0 ? static_cast<int>(std::ceil(search.low)) : all.first;
  c.last = search.high > 0.0 ? static_cast<int>(std::floor(search.high)) : all.last;
  const std::string window = "window=" + (search.low > 0.0 ? number_text(search.low) : "") + ":" +
                             (search.high > 0.0 ? number_text(search.high) : "");
  if (c.first < all.first || c.last > all.last)
    throw BlockAbandoned(
        window + " of the fold point search reaches beyond the fold points " +
        "that pair at least half the channels: with NCAN = " + std::to_string(NCAN) +
        " they lie within " + widest_window(NCAN) + " (window=all)");
  if (c.last - c.first < 2)
    throw BlockAbandoned(window + " holds " + std::to_string(std::max(0, c.last - c.first + 1)) +
                         " whole fold points; the search needs at least 3, the best one and a "
                         "neighbour on either side");
  return c;
}

PairedFold fold_in_pairs(std::span<const int> raw, int P) {
  const int NCAN = static_cast<int>(raw.size());
  assert(NCAN % 2 == 0);
  const int H = NCAN / 2;
  PairedFold f;
  f.P = P;
  f.counts.resize(static_cast<std::size_t>(H));
  f.paired.resize(static_cast<std::size_t>(H));
  for (int i = 1; i <= H; ++i) {
    const int j = P - i;
    const auto k = static_cast<std::size_t>(i - 1);
    const real own = static_cast<real>(raw[k]);
    if (j > H && j <= NCAN) {
      f.counts[k] = own + static_cast<real>(raw[static_cast<std::size_t>(j - 1)]);
      f.paired[k] = true;
    } else {
      f.counts[k] = 2.0f * own;
      f.paired[k] = false;
      ++f.unpaired;
    }
  }
  return f;
}

void fold(Records& r, int dest, const GivenFoldPoint* given, const FoldSearch& search) {
  const std::vector<int> fields = read_count_lines(r, dest);
  raw_from_lines(r.lect, fields);
  fold_raw(r, dest, given, search);
}

void fold_raw(Records& r, int dest, const GivenFoldPoint* given, const FoldSearch& search) {
  assert(dest == 1 || dest == 2);
  Lect& l = r.lect;
  const int NCAN = l.NCAN;
  // Below this the mismatch sums reach channel 0 and the base line runs past
  // the spectrum; the lines are already consumed, so the next block reads on.
  if (NCAN / 2 < kMinChannels)
    throw BlockAbandoned("NCAN = " + std::to_string(NCAN) + " channels are too few to fold; at " +
                         "least " + std::to_string(2 * kMinChannels) + " are needed");
  real PLI = 0.0f;
  if (given != nullptr) {
    PLI = given->PLI;
    // The calibration may be of another layout than this block's.
    if (!fold_point_usable(static_cast<double>(PLI), NCAN)) {
      char text[32];
      std::snprintf(text, sizeof text, "%g", static_cast<double>(PLI));
      throw BlockAbandoned("the fold point PLI = " + std::string(text) + " GIVEN BY " +
                           given->from + " does not fold NCAN = " + std::to_string(NCAN) +
                           " channels: it must lie within NCAN/2 to 3*NCAN/2 (" +
                           std::to_string(NCAN / 2) + " to " + std::to_string(3 * NCAN / 2) + ")");
    }
    l.NPLI = static_cast<int>(std::lround(PLI));
    r.io.write(r.report(), "(/,' PLI=',F8.2,'   GIVEN BY ',A,/,/)", PLI, given->from);
    r.fig.PLI_count = 0;
  } else {
    PLI = search_fold_point(r, search);
  }
  sum_halves(r, dest, PLI);
  r.fig.PLI = PLI;
  r.fig.folded = true;
}

}  // namespace hf
