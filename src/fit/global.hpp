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

#include <functional>
#include <span>
#include <vector>

#include "core/records.hpp"
#include "fit/layout.hpp"
#include "fit/options.hpp"

namespace hf {

// The most blocks and shared values one global fit takes. With at most
// kMaxParams values per block this bounds the fitted values at
// kMaxGlobalBlocks x (kMaxParams - 1) + kMaxShared.
inline constexpr int kMaxGlobalBlocks = 100;
inline constexpr int kMaxShared = 20;

struct GlobalBlock {
  Records* r = nullptr;  // prepared for the fit: counts, base line and weights
  FitLayout layout;
  // Position in the block's B of each shared value, in the order of the
  // shared values.
  std::vector<int> shared;
};

// A block's part of the result.
struct GlobalBlockResult {
  std::vector<real> B;           // the block's B, positions 1..NP
  std::vector<real> covariance;  // NP x NP in column order: the global inverse normal matrix
                                 // restricted to the block's positions
  real SSQ = 0.0f;               // the block's own weighted sum of squares
};

struct GlobalResult {
  FitSummary fit;               // passes, stop reason, the global SSQ
  std::vector<real> shared;     // the shared values
  std::vector<real> shared_sd;  // their standard deviations
  std::vector<GlobalBlockResult> blocks;
  int N = 0;                // channels of all blocks
  int NP = 0;               // values fitted: the shared ones once, and every block's own
  bool singular = false;    // the normal matrix could not be inverted
  int no_effect_block = 0;  // no_effect: the block (from 1) of the value, 0 for a shared one
};

// Told of every pass: its number, the shared values, and whether the pass
// limit ends the fit with it.
using GlobalObserver = std::function<void(int pass, std::span<const real> shared, bool cut)>;

// Fits the blocks from the B each holds (the shared values taken from the
// first block). Each block's records end at the values found (calc at the
// last B: YCALC and the line tables).
GlobalResult global_fit(std::span<GlobalBlock> blocks, const FitOptions& options,
                        const GlobalObserver& observer = {});

}  // namespace hf
