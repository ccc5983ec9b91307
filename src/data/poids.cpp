// Placeholder until the routine is written.
#include "data/poids.hpp"

namespace hf {

void nivzer(Records&) {}
void poids(Records&) {}

}  // namespace hf
