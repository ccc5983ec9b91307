// Placeholder until the routine is written.
#include "report/sortie.hpp"

namespace hf {

void sortie(Records&) {}

}  // namespace hf
