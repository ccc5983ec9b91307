// Placeholder until the routine is written.
#include "report/ctrad.hpp"

namespace hf {

void ctrad(Records&) {}

}  // namespace hf
