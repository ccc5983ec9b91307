// The sizes of the tables, in one place. Every array bound, leading dimension
// and range check on channels, fine points, subspectra or fit parameters is
// written with these names.
#pragma once

namespace hf {

// Raw channels of one count block, before folding (NCAN).
inline constexpr int kMaxRawChannels = 4096;
// Working channels of a spectrum (N), after folding or a mirror sum.
inline constexpr int kMaxChannels = 2048;
// Points of the convolution grid (IOPT(16) x N).
inline constexpr int kMaxFinePoints = 8 * 2560;
// Subspectra of a block (NS).
inline constexpr int kMaxSubspectra = 100;
// Entries of the fit vector B, base line included (NP).
inline constexpr int kMaxParams = 100;

// The tables as first sized: raw channels, working channels and fine points.
// A block within all three keeps every output field at its first width; the
// larger spectra widen a few fields (within_classic below).
inline constexpr int kClassicRawChannels = 512;
inline constexpr int kClassicChannels = 256;
inline constexpr int kClassicFinePoints = 2560;

// Block defaults: the channels of the layout record and of a spectrum without
// counts, and the fold point of the mirror sum (channel q pairs with
// kDefaultNPLI - q: the mirror of a 512-channel recording).
inline constexpr int kDefaultChannels = kClassicChannels;
inline constexpr int kDefaultNPLI = kClassicRawChannels + 1;

// Whether a block stays within the classic tables (M = IOPT(16), the points
// of the convolution grid per channel). Only blocks beyond them print the
// widened fields: each such field grows to hold the block's largest channel
// number or grid position, and no further.
constexpr bool within_classic(int NCAN, int N, int M) {
  return NCAN <= kClassicRawChannels && N <= kClassicChannels &&
         (M <= 0 || static_cast<long long>(N) * M <= kClassicFinePoints);
}

// Decimal digits of a channel number or grid position n >= 0.
constexpr int digits(int n) {
  int d = 1;
  for (; n >= 10; n /= 10) ++d;
  return d;
}

}  // namespace hf
