// Distribution summary of a fit report: smoothed shares of the subspectra as a
// listing or a text histogram, and the share-weighted means of the parameters.
#pragma once

#include "core/records.hpp"

namespace hf {

// Continues the report of sortie when IOPT(13) != 0. Reads the shares
// PPC(3..NS+2) and their total PCUM, PSUB, NS, IOPT(14); writes the zero
// entries of PPC, PLIS(1..NS+2) and, in the histogram form, H1LIS(1..NS+3).
void distribution(Records& r, real PCUM);

// The smoothed height of subspectrum l: its H1 scaled by its smoothed share
// over its share, PSUB(3, l) x PLIS(l + 1) / PPC(l + 2); 0 for a subspectrum
// without share. The histogram's H1LIS(l + 2) and the distribution file.
real smoothed_height(const Th& t, int l);

// Bar position of a share in percent in the histogram: trunc(4 x share + 1) + 1,
// or 2 (the zero line) when that position has no cell.
int bar_position(real share);

}  // namespace hf
