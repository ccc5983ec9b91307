// Line-printer plot of YEXP ("*") against YCALC ("X").
#pragma once

#include "core/records.hpp"

namespace hf {

void trace(Records& r);

}  // namespace hf
