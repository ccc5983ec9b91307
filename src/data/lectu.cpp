// Placeholder until the routine is written.
#include "data/lectu.hpp"

namespace hf {

void lectu(Records&, int) {}

}  // namespace hf
