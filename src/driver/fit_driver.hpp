// The fit of one block: from its counts, as read, to its written report.
#pragma once

#include "driver/block.hpp"
#include "driver/names.hpp"
#include "core/records.hpp"

namespace hf {

// Steps from the count offset to the model listing: base line and weights,
// the fit, the covariance, the final parameters and line tables, the report,
// the difference spectrum and the calculated-spectrum file.
void fit_block(Records& r, const Block& b, const RunNames& names);

}  // namespace hf
