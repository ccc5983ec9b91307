// Fit report of one spectrum (and the distribution summary).
#pragma once

#include "core/records.hpp"
#include "fit/layout.hpp"

namespace hf {

// The report of the block whose fit vector has the given layout: the base
// line and the background height are read where it says.
void sortie(Records& r, const FitLayout& layout);

}  // namespace hf
