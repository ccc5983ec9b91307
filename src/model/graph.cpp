// Placeholder until the routine is written.
#include "model/graph.hpp"

namespace hf {

void graph(Records&, real, real, real, int, int) {}
void convol(Records&, real, real, real, int, int) {}

}  // namespace hf
