// Placeholder until the routine is written.
#include "fit/calc.hpp"

namespace hf {

bool calc(Records&, real&) { return true; }

}  // namespace hf
