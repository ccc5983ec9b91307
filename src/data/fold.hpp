// Fold of a mirror-recorded spectrum at a fold point found to a fraction of a
// channel.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/records.hpp"

namespace hf {

// Half width w of the window of candidate fold points NCAN - w .. NCAN + w:
// 7 up to 512 channels, above that 7 x NCAN / 512 rounded (halves up).
constexpr int fold_window(int NCAN) {
  if (NCAN <= kClassicRawChannels) return 7;
  return (7 * NCAN + kClassicRawChannels / 2) / kClassicRawChannels;
}
// The widest window, that of the longest recording.
inline constexpr int kMaxFoldWindow = fold_window(kMaxRawChannels);

// A fold point known beforehand (from a velocity calibration of the same
// drive): the fold sums and re-centres at it without searching, and the
// "PLI=" line names where it came from instead of the estimates.
struct GivenFoldPoint {
  real PLI = 0.0f;
  std::string from;  // "THE CALIBRATION OF BLOCK 1", for the report
};

// The fold points a fold takes: within NCAN/2 .. 3·NCAN/2, a quarter of the
// recording on either side of the point NCAN of a drive without offset
// (the search looks at most kMaxFoldWindow channels from it). Outside, the
// two halves hardly overlap and the fold would sum a channel with itself or
// with none: the re-centred spectrum is then a constant.
constexpr bool fold_point_usable(double PLI, int NCAN) {
  return PLI >= 0.5 * NCAN && PLI <= 1.5 * NCAN;  // false for a NaN
}

// How the fold point is searched for. By default (wide false) the whole
// points NCAN - w .. NCAN + w (w = fold_window(NCAN)), compared by their sums
// of squared differences. A wider search takes the whole points of
// [low, high] (0 for an end left out: that of widest_fold_window), each
// compared by the mean squared difference of its pairs of a first-half channel
// with its mirror in the second half, whose number changes with the point. A
// best candidate at an end of its window has no estimate on one side: the fold
// point most likely lies beyond it, and the block is abandoned
// (BlockAbandoned) unless edge_abandons is false (a fit that places its halves
// by values of its own, which keeps the search for its report).
struct FoldSearch {
  bool wide = false;
  double low = 0.0;
  double high = 0.0;
  bool edge_abandons = true;
};

// Whole candidates of a fold point search, first and last.
struct FoldCandidates {
  int first = 0;
  int last = 0;
};

// The widest window of a search: the points that pair at least half the
// channels of the first half with a mirror channel in the second half,
// NCAN + 1 - NCAN/4 .. NCAN + 1 + NCAN/4. Wider, the points NCAN/2 away from
// the fold point come in, where a spectrum symmetric about zero velocity (a
// sextet, a doublet) mirrors onto itself.
constexpr FoldCandidates widest_fold_window(int NCAN) {
  const int quarter = NCAN / 2 / 2;
  return {NCAN + 1 - quarter, NCAN + 1 + quarter};
}

// The candidates of a wider search for NCAN channels; throws BlockAbandoned
// when they reach beyond widest_fold_window or are fewer than three.
FoldCandidates wide_fold_candidates(const FoldSearch& search, int NCAN);

// Reads the count lines, folds them into YEXP (dest 1) or BRUIT (dest 2),
// channels 1..NCAN/2, sets NPLI and writes the "PLI=" line to the report.
// The fold point is searched for as `search` says, or taken from `given` (a
// given point that is not fold_point_usable for this NCAN throws
// BlockAbandoned). The caller sets N.
void fold(Records& r, int dest, const GivenFoldPoint* given = nullptr,
          const FoldSearch& search = {});

// The same on counts already in RAW(1..NCAN), channels 1 and 2 cleaned.
void fold_raw(Records& r, int dest, const GivenFoldPoint* given = nullptr,
              const FoldSearch& search = {});

// The fold in pairs: channel i = 1..NCAN/2 of the first half with its whole
// mirror channel P - i of the second half, counts summed as they were read
// (the sum of two Poisson counts is one). A channel whose mirror lies outside
// the second half (P - i > NCAN, or P - i <= NCAN/2) has no pair; its count
// is doubled for the pictures and listings, and the fit leaves it out.
struct PairedFold {
  int P = 0;                 // the whole fold point
  std::vector<real> counts;  // the folded channels 1..NCAN/2, from index 0
  std::vector<bool> paired;  // whether each has its mirror channel
  int unpaired = 0;          // the channels without one
};

// raw holds the counts of channels 1..NCAN, from index 0; NCAN is even.
PairedFold fold_in_pairs(std::span<const int> raw, int P);

}  // namespace hf
