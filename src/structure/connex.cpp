// Placeholder until the routine is written.
#include "structure/connex.hpp"

namespace hf {

void connex(Records&) {}

}  // namespace hf
