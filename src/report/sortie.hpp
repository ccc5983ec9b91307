// Fit report of one spectrum (and the distribution summary).
#pragma once

#include "core/records.hpp"

namespace hf {

void sortie(Records& r);

}  // namespace hf
