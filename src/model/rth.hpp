// Line pattern of a subspectrum from its hyperfine Hamiltonians.
#pragma once

#include <string>
#include <vector>

#include "core/records.hpp"

namespace hf {

// Reads PSUB(4..10,l), MONOC(l), IOPT(3) and the texture of l (texture.on,
// texture.C); writes gra.RINT and gra.VOFF. A pattern made from the same
// values as the last one of subspectrum l is taken from r.patterns.
void rth(Records& r, int l);

// The texture <cos²θ> of subspectrum l the model takes: texture.C(l) held
// within 0..1.
real texture_value(const Records& r, int l);

// The textures outside 0..1 that the model held at a bound, in words
// ("texture of subspectrum 2 = 1.03, held at 1"). Empty when there is none.
std::vector<std::string> texture_bounds(const Records& r);

}  // namespace hf
