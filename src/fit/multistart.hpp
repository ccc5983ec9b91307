// Fits of a block from several starts drawn around the given values, the
// best kept: protection against a fit that ends in a local minimum.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/records.hpp"
#include "fit/bounds.hpp"
#include "fit/layout.hpp"
#include "fit/options.hpp"
#include "fit/refit.hpp"
#include "fit/resampling.hpp"

namespace hf {

// A start drawn around `given` (positions 1..NP of B), each value by the
// spread of its quantity, uniformly: DI and SQ +-0.3 mm/s, GA, H1, line widths
// and the background height +-30 %, CH +-10 %, ETA +-0.3 within 0..1, the
// angles TETA, GAMA, BETA, ALFA anywhere in 0..180 degrees; the base line as
// given. `stream` is the start value of the draw's random numbers.
std::vector<real> draw_start(const FitLayout& layout, std::span<const real> given,
                             std::uint64_t stream);

// Fits the block prepared in r (counts, base line, weights, start values in B)
// from `starts` starts, silently, with `refit`, made on records of the block
// prepared as r is: start 1 is the given one, start k > 1 is drawn from stream
// (seed, block, k). Minima whose sums of squares lie within 0.01 SSQ / (N - NP)
// of each other count as one. B in r is left as the best start, so that the
// block's own fit from there reaches the best minimum. With bounds (those of
// the refit) every start is fitted within them and a fit that ends outside
// them is never kept (it counts as failed).
MultistartResult multistart(Records& r, Refit& refit, int starts, std::uint64_t seed, int block);

}  // namespace hf
