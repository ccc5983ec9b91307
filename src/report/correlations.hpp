// The correlations of the adjusted values of a fitted block, from the
// inverted normal matrix: in the report below the block's lines, and the
// strongly correlated pairs on the console (--correlations).
#pragma once

#include <string>
#include <vector>

#include "core/records.hpp"
#include "fit/layout.hpp"

namespace hf {

// Pairs whose correlation is above this in magnitude are named on the console.
inline constexpr double kStrongCorrelation = 0.9;

struct CorrelatedPair {
  int m = 0;  // positions in B, m < n
  int n = 0;
  double r = 0.0;
};

// The pairs of positions 1..NP of B with |r| > kStrongCorrelation, in the
// order of the lower triangle (row by row).
std::vector<CorrelatedPair> strong_correlations(const Records& r, const FitLayout& layout);

// Writes the lower triangle of the correlation matrix to the report, ten
// columns a band, with the names of the positions above it; and one console
// line for every strongly correlated pair of block `block`. A matrix that
// could not be inverted gets one line saying so.
void write_correlations(Records& r, const FitLayout& layout, int block);

}  // namespace hf
