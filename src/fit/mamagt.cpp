// Placeholder until the routine is written.
#include "fit/mamagt.hpp"

namespace hf {

void mamagt(Records&, real*, int, real*, const real*, int, int, real&, const Callback&, const real*) {}
void alsb(real*, int, int, int, real*, int& IERR, Io*, int) { IERR = 0; }

}  // namespace hf
