// Placeholder until the routine is written.
#include "data/perf.hpp"

namespace hf {

void perf(Records&) {}

}  // namespace hf
