// Weights of the excluded zones and the base line.
#pragma once

#include "core/records.hpp"

namespace hf {

void nivzer(Records& r);  // BASE from the ends of YEXP
void poids(Records& r);   // W = 0 in the zones IZ

}  // namespace hf
