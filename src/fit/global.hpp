// One fit of several blocks at once: each block keeps its records (counts,
// base line, weights, model options and layout), some values are shared by
// all of them and fitted once. The damped least squares and its stop rules
// are those of mamagt, applied to the whole vector: the shared values first,
// then the values each block owns, block after block. The normal matrix has an
// arrowhead shape (a block's own values couple only with themselves and the
// shared ones), so every step is solved block by block with a Schur complement
// on the shared values: time and memory grow with the number of blocks, never
// with its square.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/records.hpp"
#include "fit/held_records.hpp"
#include "fit/layout.hpp"
#include "fit/options.hpp"

namespace hf {

// The most blocks and shared values one global fit takes. With at most
// kMaxParams values per block this bounds the fitted values at
// kMaxGlobalBlocks x (kMaxParams - 1) + kMaxShared.
inline constexpr int kMaxGlobalBlocks = 100;
inline constexpr int kMaxShared = 20;

// A block whose velocities are ratio x v + offset, v those of its step CN:
// each channel's velocity is that of the nominal scale stretched by `ratio`
// and moved by `offset` (mm/s). The model is the block's at step ratio x CN
// with every shift moved by -offset. The two are values of the block's own,
// fitted when asked (their derivatives by central differences on the model).
struct VelocityStretch {
  real CN = 0.0f;
  real ratio = 1.0f;
  real offset = 0.0f;
  bool fit_ratio = false;
  bool fit_offset = false;
};

struct GlobalBlock {
  Records* r = nullptr;  // prepared for the fit: counts, base line and weights
  // Or the block held apart: r is then a set of work records that blocks
  // share, into which the block is put for each evaluation of its model and
  // from which it is taken back after it.
  HeldRecords* held = nullptr;
  FitLayout layout;
  // The factor of every channel's weight W: the inverse of the block's noise
  // level, so that blocks of different counts are summed each by its own
  // precision (1 leaves the block's weights as they are).
  real weight = 1.0f;
  // Position in the block's B of each shared value, in the order of the
  // shared values.
  std::vector<int> shared;
  std::optional<VelocityStretch> scale;
};

// A block's part of the result.
struct GlobalBlockResult {
  std::vector<real> B;           // the block's B, positions 1..NP
  std::vector<real> covariance;  // NP x NP in column order: the global inverse normal matrix
                                 // restricted to the block's positions, not yet scaled
  real SSQ = 0.0f;               // the block's own weighted sum of squares, its weight included
  // With a velocity scale: its ratio and offset found, and their deviations
  // (0 for one not fitted).
  std::array<real, 2> scale{1.0f, 0.0f};
  std::array<real, 2> scale_sd{0.0f, 0.0f};
};

struct GlobalResult {
  FitSummary fit;               // passes, stop reason, the global weighted SSQ
  std::vector<real> shared;     // the shared values
  std::vector<real> shared_sd;  // their standard deviations
  // The factor of the inverse normal matrix in every variance: the weighted
  // reduced chi-square SSQ / (N - NP) when it is above 1, else 1 (0 without
  // a degree of freedom).
  real scale = 0.0f;
  std::vector<GlobalBlockResult> blocks;
  int N = 0;                // channels of all blocks
  int NP = 0;               // values fitted: the shared ones once, and every block's own
  bool singular = false;    // the normal matrix could not be inverted
  int no_effect_block = 0;  // no_effect: the block (from 1) of the value, 0 for a shared one
};

// The factor of the inverse normal matrix in the variances of a global fit
// whose weighted sum of squares is SSQ: max(1, SSQ / (N - NP)), 0 when
// N <= NP. With each block weighted by the inverse of its noise level, a
// reduced chi-square of 1 is the scatter the counts hold; one above 1 widens
// the deviations by the misfit, one below never narrows them.
real deviation_scale(real SSQ, int N, int NP);

// Told of every pass: its number, the shared values, and whether the pass
// limit ends the fit with it.
using GlobalObserver = std::function<void(int pass, std::span<const real> shared, bool cut)>;

// Fits the blocks from the B each holds (the shared values taken from the
// first block). Each block's records end at the values found (calc at the
// last B: YCALC and the line tables); for a held block, its HeldRecords do
// (but for YCALC and the derivatives: the work records hold those of the last
// block evaluated).
GlobalResult global_fit(std::span<GlobalBlock> blocks, const FitOptions& options,
                        const GlobalObserver& observer = {});

}  // namespace hf
