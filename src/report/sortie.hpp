// Fit report of one spectrum (and the distribution summary).
#pragma once

#include <functional>

#include "core/records.hpp"
#include "fit/layout.hpp"

namespace hf {

// The report of the block whose fit vector has the given layout: the base
// line and the background height are read where it says. `under_table`, when
// given, writes its lines right under the table of parameters and deviations.
void sortie(Records& r, const FitLayout& layout, const std::function<void()>& under_table = {});

}  // namespace hf
