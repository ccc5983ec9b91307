// The minimiser's callback: one pass of the model at the current B.
#pragma once

#include "core/records.hpp"

namespace hf {

// Writes the pass lines, decides the stop, evaluates YCALC and FITA at B.
// Returns true when the minimiser must stop.
bool calc(Records& r, real& TOL);

}  // namespace hf
