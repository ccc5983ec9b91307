// Reading one block of the control file: records R2 to R11 after the title,
// with their echoes, the parameter table and the building of the fit vector.
#pragma once

#include "analysis/block.hpp"
#include "core/records.hpp"

namespace hf {

class CalibrationBook;

// Reads the records of a block whose title has been read and the records reset.
// Returns false when the block was abandoned: its message has been written to
// the report and the console, and the rest of the block has been read past, so
// the next block starts at its title. A block that takes its velocity scale
// from the calibration made before it finds it in `book`.
bool read_block(Records& r, Block& b, const CalibrationBook* book = nullptr);

}  // namespace hf
