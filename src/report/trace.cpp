// Placeholder until the routine is written.
#include "report/trace.hpp"

namespace hf {

void trace(Records&) {}

}  // namespace hf
