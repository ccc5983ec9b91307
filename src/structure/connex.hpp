// Spin-structure subspectrum generator.
#pragma once

#include "core/records.hpp"

namespace hf {

// Rewrites the members of the series chosen by IOPT(5) from the reference's
// current values, and their angles in cyc.
void connex(Records& r);

// Rejects, with BlockAbandoned, the option and subspectrum counts for which
// connex would divide by zero or leave the range of its elliptic routines
// without the documented stop. Reads IOPT(5), IOPT(17), IOPT(19), NS and the
// fit flags NB, so it belongs after the subspectra are entered: a block whose
// flags never ask for the generator is accepted whatever its options.
void check_connex_options(const Records& r);

}  // namespace hf
