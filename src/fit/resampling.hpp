// What the multistart and the bootstrap of a block found, for the result
// files: plain figures, filled by the driver and read by the writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/records.hpp"

namespace hf {

// A minimum the fits of a multistart ended in: its sum of squares, the values
// (positions 1..NP of B) of the first start that reached it, and how many
// starts reached it.
struct Minimum {
  real SSQ = 0.0f;
  std::vector<real> B;
  int starts = 0;
};

struct MultistartResult {
  int starts = 0;        // fits made, the given start first
  int best_start = 0;    // the start (from 1) whose fit is the result
  int reached_best = 0;  // starts whose SSQ is within `within` of the best
  int failed = 0;        // starts whose fit ended without a usable minimum
  real within = 0.0f;    // 0.01 SSQ / (N - NP) of the best fit
  Minimum best;
  std::vector<Minimum> others;     // the next minima by SSQ, at most kMaxOtherMinima
  int more_minima = 0;             // further minima, not listed
  std::vector<std::string> names;  // of positions 1..NP
  // Fewer than half of the starts reached the result.
  bool minority() const { return 2 * reached_best < starts; }
};

inline constexpr int kMaxOtherMinima = 5;

// The spread of one quantity over the refits of a bootstrap.
struct Spread {
  std::string name;
  double fitted = 0.0;  // the value of the block's fit
  double mean = 0.0;
  double sd = 0.0;
  double low68 = 0.0, high68 = 0.0;  // percentiles 16 and 84
  double low95 = 0.0, high95 = 0.0;  // percentiles 2.5 and 97.5
  std::string note;                  // how the figure is made, when it needs saying
};

struct BootstrapResult {
  std::string skipped;  // why the block was not bootstrapped; empty when it was
  int replicates = 0;
  std::uint64_t seed = 0;
  int failed = 0;      // refits without a usable minimum, left out of the figures
  int pass_limit = 0;  // refits the pass limit ended, kept in the figures
  bool folded = false;
  std::vector<Spread> values;   // the adjusted values, positions 1..NP of B
  std::vector<Spread> derived;  // shares, distribution mean and sd, shifts
};

// Mean, standard deviation (divisor n - 1) and percentile intervals of the
// values x (sorted in place), with linear interpolation between order
// statistics. An empty x gives NaN figures.
Spread spread_of(std::vector<double>& x);

}  // namespace hf
