// Placeholder until the routine is written.
#include "data/fold.hpp"

namespace hf {

void fold(Records&, int) {}

}  // namespace hf
