// A block's records made again from its description: the refits of a block
// (its starts, its bootstrap, the second half of an unfolded fit, the fits
// about a fold point of its own) and the read-ahead of a global series start
// from these, so that every record the reading of a block sets is there as
// the reading set it, without a list of records to keep up to date.
#pragma once

#include <memory>
#include <ostream>

#include "analysis/block.hpp"
#include "core/records.hpp"

namespace hf {

class CalibrationBook;

// Block b read again from b.description (with its number, title, previous_n and fit
// options) on new records whose messages go to `sink` and whose result units
// are written nowhere the run keeps. `from` are the records the run read the
// block into: the files the description names are found from the folder of
// their control file. A VELOCITY line takes its calibration from `book`. The
// block as read again goes to `again` when given. Throws BlockAbandoned when
// the block reads otherwise now (a data file gone since), with the reason.
std::unique_ptr<Records> read_block_again(const Block& b, Records& from,
                                          const CalibrationBook* book, std::ostream& sink,
                                          Block* again = nullptr);

// The same, prepared for its fit (prepare_fit) as `from`, the block's own
// records, were. What a description does not hold is taken from `from`:
// the counts as the fit sees them (YEXP with the count offset, and the base
// line estimate BASE made from them: a block with IOPT(10) = 2 refits the
// spectrum the block before left, and a bootstrap resamples the model, not
// the counts) and the velocity step, which a calibration block finds from
// its lines before its fit.
std::unique_ptr<Records> fit_records_again(const Block& b, Records& from,
                                           const CalibrationBook* book, std::ostream& sink);

}  // namespace hf
