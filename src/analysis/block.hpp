// A block as the reader builds it and the features fit it: what its result
// files, pictures and JSON read, what only the reading and the fit need, and
// the velocity steps it may compute with.
#pragma once

#include <string>
#include <vector>

#include "analysis/keywords.hpp"
#include "block/block_description.hpp"
#include "core/records.hpp"
#include "fit/options.hpp"
#include "report/block_result.hpp"

namespace hf {

// A block as the reader builds it: what its result files, pictures and JSON
// read (BlockResult), and what only the reading and the fit need.
struct Block : BlockResult {
  int previous_n = kDefaultChannels;  // working channels of the spectrum the block before left
  FitOptions fit_options;             // what the command line asks of every fit
  BlockOptions options;               // set by the block's keyword lines
  // VELOCITY table= or sine=: the velocity of every raw channel, mm/s.
  std::vector<double> raw_velocity;
  // The block as read: every keyword line, record and count, as read_block
  // found it (or the description it read back).
  BlockDescription description;
};

// The magnitudes of a velocity step, mm/s per channel, a block computes
// with: a normal single-precision number of at least kMinVelocityStep (1e-6
// mm/s, a velocity range of 0.004 mm/s over 4096 channels, far below any
// drive; a step of 1e-40 is a subnormal number and turns the fit into NaN)
// and, for a calibration file, at most kMaxVelocityStep (100 mm/s per channel,
// beyond any drive).
inline constexpr real kMinVelocityStep = 1e-6f;
inline constexpr real kMaxVelocityStep = 100.0f;

// Whether CN is a normal number (finite) of magnitude at least kMinVelocityStep.
bool velocity_step_usable(real CN);

// Writes an abandon message to the report and the console.
void write_abandon(Records& r, const std::string& message);

}  // namespace hf
