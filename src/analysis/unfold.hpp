// A mirror recording fitted without folding: its two halves as two spectra
// sharing every value but their base lines. The first half keeps the block's
// velocity scale (its step, from the block or its calibration, and the zero at
// the centre of its channels); the second half, read backwards so that its
// velocity runs as the first's, has velocities ratio x v + offset of the
// first half's v, the ratio and the offset fitted with the rest.
#pragma once

#include <string>

#include "analysis/block.hpp"
#include "core/records.hpp"
#include "report/run_names.hpp"

namespace hf {

class CalibrationBook;

// Fits a block that holds an UNFOLD line and writes its report: the block's
// results are those of the first half, with the second half's scale and both
// halves' QUI2 below them. An odd NCAN (a channel left out at one end) gives
// halves one channel apart, the longer on the side of the turn. Throws
// BlockAbandoned when the block is not a mirror recording that can be
// unfolded.
// The second half is the block read again, a VELOCITY line taking its
// calibration from `book`.
void fit_unfolded(Records& r, Block& b, const RunNames& names, const CalibrationBook* book);

// Why a mirror recording cannot be taken as two halves of counts of its own
// (an odd NCAN, unless halves of unequal length do, or no counts: IOPT(10)),
// or empty when it can; shared by the unfolded fit and the fold in pairs.
std::string cannot_take_halves(const Records& r, bool unequal = false);

}  // namespace hf
