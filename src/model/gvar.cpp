// Placeholder until the routine is written.
#include "model/gvar.hpp"

namespace hf {

void gvar(Records&, int) {}

}  // namespace hf
