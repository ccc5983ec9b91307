// Width ties between the lines of a subspectrum.
#pragma once

#include "core/records.hpp"

namespace hf {

// Copies the widths of leading lines of GVT(.,l) to the lines tied to them.
void gvar(Records& r, int l);

}  // namespace hf
