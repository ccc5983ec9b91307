// Reading one block of the control file: records R2 to R11 after the title,
// with their echoes, the parameter table and the building of the fit vector.
#pragma once

#include <optional>
#include <string>

#include "core/records.hpp"
#include "driver/keywords.hpp"
#include "fit/layout.hpp"
#include "fit/options.hpp"
#include "fit/resampling.hpp"

namespace hf {

// A data file whose counts a block read (a FILE line).
struct DataFileInfo {
  std::string path;      // as written on the FILE line
  std::string resolved;  // as opened (relative to the control file's folder)
  std::string format;    // "columns", "spe", "mca" or "mpa"
  std::string layout;    // how the counts stand in it, in words
  int column = 0;        // columns: the column read; 0 when every field is a count
  int section = -1;      // mpa: the section read
  int first = 1;         // position of the first count taken, from 1
  int channels = 0;      // counts taken (NCAN)
  int held = 0;          // counts the file holds
  int last_line = 0;     // the line of its last count
  std::string sha256;    // of the file's bytes
};

// The zero of the isomer-shift scale relative to alpha-iron, for a block that
// takes its velocity scale from a calibration: the alpha-iron centroid against
// the block's source in mm/s, its standard deviation, and where it came from
// (the calibration block or file), for the report.
struct ShiftZero {
  double value = 0.0;
  double sigma = 0.0;
  std::string origin;
};

struct Block {
  int number = 0;
  std::string title;                  // 64 characters
  std::string background;             // background title, when there is one
  std::string abandoned;              // why the block was abandoned; empty when it was not
  int previous_n = kDefaultChannels;  // working channels of the spectrum the block before left
  FitOptions fit_options;             // what the command line asks of every fit
  FitLayout layout;                   // where each fitted value sits in B, built by the reader
  FitSummary fit;                     // how the fit ended
  BlockOptions options;               // set by the block's keyword lines
  std::optional<DataFileInfo> spectrum_file;    // when a FILE line gave the counts
  std::optional<DataFileInfo> background_file;  // the same for the background
  std::optional<ShiftZero> alpha_zero;          // set when a calibration gives the block its scale
  std::optional<MultistartResult> multistart;   // with --starts
  std::optional<BootstrapResult> bootstrap;     // with --bootstrap
};

// Reads the records of a block whose title has been read and the records reset.
// Returns false when the block was abandoned: its message has been written to
// the report and the console, and the rest of the block has been read past, so
// the next block starts at its title.
bool read_block(Records& r, Block& b);

// Writes an abandon message to the report and the console.
void write_abandon(Records& r, const std::string& message);

}  // namespace hf
