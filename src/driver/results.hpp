// The result files of a block: parameter table, distribution file, velocity
// table and fit file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/block_reader.hpp"
#include "core/records.hpp"
#include "driver/names.hpp"

namespace hf {

void write_results(Records& r, const Block& b, const RunNames& names);

// Writes a 64-character title by "(16A4)".
void write_title(Records& r, int unit, const std::string& title);

}  // namespace hf
