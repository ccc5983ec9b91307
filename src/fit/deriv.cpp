// Placeholder until the routine is written.
#include "fit/deriv.hpp"

namespace hf {

void deriv(Records&, int, int) {}

}  // namespace hf
