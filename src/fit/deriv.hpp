// One subspectrum of the model: parameter transfer, spectrum and derivatives.
#pragma once

#include "core/records.hpp"

namespace hf {

// mode 1: transfer only (B -> PSUB/GVT with standard deviations);
// any other mode: also subtract the subspectrum from YCALC and accumulate its
// derivative columns in FITA.
void deriv(Records& r, int l, int mode);

}  // namespace hf
