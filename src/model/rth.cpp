// Placeholder until the routine is written.
#include "model/rth.hpp"

namespace hf {

void rth(Records&, int) {}

}  // namespace hf
