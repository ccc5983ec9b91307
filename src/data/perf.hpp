// Count listing in the count-line layout of the block.
#pragma once

#include "core/records.hpp"

namespace hf {

// Prints ICOUNT(1..N) to the secondary listing file (unit 7) and to the
// current listing destination.
void perf(Records& r);

}  // namespace hf
