// A mirror recording folded in pairs of raw channels, without interpolation:
// the counts of each folded channel are the sum of two counts as read, and the
// fractional fold point enters the model instead, which evaluates each folded
// channel at the two velocities of its pair. The fold point is fitted to the
// differences of the pairs, with its deviation (or held where the FOLD line
// gives it).
#pragma once

#include "analysis/block.hpp"
#include "core/records.hpp"
#include "report/run_names.hpp"

namespace hf {

class CalibrationBook;

// Fits a block that holds a FOLD line and writes its report: the block's
// section from the folded channels, and below it the fold's lines (its whole
// point, the fold point found, the channels without a pair, the zero of the
// fold by interpolation). Throws
// BlockAbandoned when the block is not a mirror recording that can be folded
// in pairs.
// The fit about the block's own fold point, when it folds at a calibration's,
// reads the block again, taking the calibration from `book`.
void fit_folded_in_pairs(Records& r, Block& b, const RunNames& names, const CalibrationBook* book);

}  // namespace hf
