// The fit of one block: from its counts, as read, to its written report.
#pragma once

#include "core/records.hpp"
#include "driver/block.hpp"
#include "driver/names.hpp"

namespace hf {

// Steps from the count offset to the model listing: base line and weights,
// the fit (with the block's fit options and layout, its summary into b.fit),
// the covariance, the final parameters and line tables, the report, the
// difference spectrum and the calculated-spectrum file.
void fit_block(Records& r, Block& b, const RunNames& names);

}  // namespace hf
