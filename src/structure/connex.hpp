// Spin-structure subspectrum generator.
#pragma once

#include "driver/records.hpp"

namespace hf {

// Rewrites the members of the series chosen by IOPT(5) from the reference's
// current values, and their angles in cyc.
void connex(Records& r);

}  // namespace hf
