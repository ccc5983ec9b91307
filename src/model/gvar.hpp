// Width ties between the lines of a subspectrum.
#pragma once

#include "core/records.hpp"

namespace hf {

// The line whose width line j (1..8) takes under the line-width mode: j itself
// for a leading line, for a line of mode 3 and for every line of mode 0. A mode
// outside 0..3 ties as mode 1.
int leading_line(int mode, int j);

// Copies entry leading_line(mode, j) of column l to entry j, for every tied
// line j: the widths themselves (gvar) or their standard deviations.
void tie_lines(FArray2<real, 8, kMaxSubspectra>& table, int mode, int l);

// Copies the widths of leading lines of GVT(.,l) to the lines tied to them.
void gvar(Records& r, int l);

}  // namespace hf
