// Reduced chi-square line of the report.
#pragma once

#include "core/records.hpp"

namespace hf {

void ctrad(Records& r);

}  // namespace hf
