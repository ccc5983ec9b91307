// Count reader.
#pragma once

#include "driver/records.hpp"

namespace hf {

// Reads the next count lines of the control file (unit 9) into YEXP (dest 1)
// or BRUIT (dest 2), folding (ISYM = 2) or mirror-summing, and sets N.
void lectu(Records& r, int dest);

}  // namespace hf
