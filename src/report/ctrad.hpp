// Reduced chi-square line of the report.
#pragma once

#include "driver/records.hpp"

namespace hf {

void ctrad(Records& r);

}  // namespace hf
