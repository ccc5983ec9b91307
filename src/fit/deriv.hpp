// deriv: one subspectrum of the fit, in its two modes.
#pragma once

#include <span>

#include "core/records.hpp"
#include "fit/layout.hpp"

namespace hf {

// Transfer (mode 1): carries subspectrum l's adjusted and tied values from B
// into th.PSUB and th.GVT, and its adjusted texture into texture.C, with their
// standard deviations (vir.SIGP, SIGG, texture.SIGC, from
// vir.ANORM and vir.SSQ; 0 for the entries not adjusted), calls the
// spin-structure generator for values flagged 3 when IOPT(5) != 0, copies the
// angles when IOPT(9) = 1 and ties the line widths and their deviations.
void transfer(Records& r, const FitLayout& layout, int l, std::span<const real> B);

// Carries the adjusted block values (GS, FS, P1, P2) from B into blockv.V
// with their standard deviations blockv.SIGV.
void transfer_block(Records& r, const FitLayout& layout, std::span<const real> B);

// The rest of the full mode: with gra.YSUB holding the line spectrum of
// subspectrum l at its transferred values (and gra its line pattern), adds
// its numerical derivatives into the columns of un.FITA: assigned for its
// line widths, accumulated for its values.
void derivatives(Records& r, const FitLayout& layout, int l, std::span<const real> B);

}  // namespace hf
