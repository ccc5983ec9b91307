// Line pattern of a subspectrum from its hyperfine Hamiltonians.
#pragma once

#include "core/records.hpp"

namespace hf {

// Reads PSUB(4..10,l), MONOC(l), IOPT(3); writes gra.RINT and gra.VOFF.
void rth(Records& r, int l);

}  // namespace hf
