// The model of the fit at the current B, with its derivatives.
#pragma once

#include <span>

#include "core/records.hpp"
#include "fit/layout.hpp"

namespace hf {

// The minimiser's model: evaluates YCALC (column NP+2 of un.FITA) at un.B,
// with every subspectrum's values carried from B, and the derivative columns
// 1..NP of un.FITA: the base line's 1, the subspectra's by deriv, the fitted
// background height's BRUIT.
void calc(Records& r, const FitLayout& layout);

// The lines of pass `pass` of the fit: its number and B to the report, B to
// the console, and "COUPURE PAR NMAX" to the report when the pass limit ends
// the fit with it.
void write_pass(Records& r, int pass, std::span<const real> B, bool cut);

}  // namespace hf
