// Reading one block of the control file: records R2 to R11 after the title,
// with their echoes, the parameter table and the building of the fit vector.
#pragma once

#include <string>

#include "core/records.hpp"
#include "fit/layout.hpp"
#include "fit/options.hpp"

namespace hf {

struct Block {
  int number = 0;
  std::string title;       // 64 characters
  std::string background;  // background title, when there is one
  std::string abandoned;   // why the block was abandoned; empty when it was not
  int previous_n = 256;    // working channels of the spectrum the block before left
  FitOptions fit_options;  // what the command line asks of every fit
  FitLayout layout;        // where each fitted value sits in B, built by the reader
  FitSummary fit;          // how the fit ended
};

// Reads the records of a block whose title has been read and the records reset.
// Returns false when the block was abandoned: its message has been written to
// the report and the console, and the rest of the block has been read past, so
// the next block starts at its title.
bool read_block(Records& r, Block& b);

// Writes an abandon message to the report and the console.
void write_abandon(Records& r, const std::string& message);

}  // namespace hf
