// Reading one block of the control file: records R2 to R11 after the title,
// with their echoes, the parameter table and the building of the fit vector.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <vector>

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

// The isomer shift of subspectrum l relative to alpha-iron and its deviation:
// DI less the zero, the deviations of both combined (DI has none when it was
// not fitted).
struct AlphaShift {
  double value = 0.0;
  double sd = 0.0;
};
inline AlphaShift alpha_shift(const Records& r, const ShiftZero& zero, int l) {
  const bool fitted = r.th.NB(1, l) == 1 || r.th.NB(1, l) == 2;
  const double own = fitted ? static_cast<double>(r.vir.SIGP(1, l)) : 0.0;
  return {static_cast<double>(r.th.PSUB(1, l)) - zero.value,
          std::sqrt(own * own + zero.sigma * zero.sigma)};
}

// The reference of a velocity calibration: the six line positions of
// alpha-iron at room temperature (mm/s) and its hyperfine field (kOe).
inline constexpr double kIronLines[6] = {-5.312, -3.076, -0.840, 0.840, 3.076, 5.312};
inline constexpr double kIronField = 330.0;

// A velocity non-linearity: a quadratic term fitted to the six line positions
// of a calibration, v = a + step x + quadratic x^2 with x in channels from the
// centre of the spectrum; `ends` is the quadratic part at its first and last
// channels. Reported, never applied.
struct Nonlinearity {
  double quadratic = 0.0;  // mm/s per channel squared
  double quadratic_sd = 0.0;
  double step = 0.0;  // mm/s per channel
  double step_sd = 0.0;
  double ends = 0.0;  // mm/s
  double ends_sd = 0.0;
};

// A velocity calibration: what a calibration block found, and from what, as a
// later block takes it and a calibration file holds it. Velocities in mm/s,
// fields in kOe, fold points in channels of the calibration's recording.
struct VelocityCalibration {
  // Where and when it was made.
  std::string control;    // the control file
  int block = 0;          // the calibration block
  std::string title;      // its title, without trailing blanks
  std::string data_file;  // the path of its FILE line; empty for count lines
  std::string sha256;     // of the data file
  std::string date;       // UTC, 2025-03-01T14:05:09Z
  // The standard and the source.
  double field = 330.0;                // reference field of the standard
  double shift = 0.0;                  // the standard against alpha-iron
  std::string source;                  // its name in the list of sources; empty otherwise
  std::optional<double> source_shift;  // alpha-iron against the source, when known
  // The layout of its spectrum.
  int NCAN = 0;
  int ISYM = 0;
  int N = 0;               // working channels
  int first = 1;           // data file: position of the first count taken
  real nominal_CN = 0.0f;  // the step of the scale record
  real fit_CN = 0.0f;      // the step of the fit: from the six lines, with the sign of nominal_CN
  // The standard's sextet as fitted with fit_CN.
  real fitted_field = 0.0f;
  real fitted_field_sd = 0.0f;
  real fitted_shift = 0.0f;
  real fitted_shift_sd = 0.0f;
  // What it found.
  real CN = 0.0f;  // the velocity step; its sign is the direction
  double CN_sd = 0.0;
  bool direction_given = false;  // by direction=, rather than told by the shift
  bool folded = false;
  real PLI = 0.0f;          // the fold point
  double PLI_sd = 0.0;      // from the spread of its estimates; 0 with fewer than two
  int PLI_estimates = 0;    // how many
  double alpha_zero = 0.0;  // the alpha-iron centroid against the source on the calibrated axis
  double alpha_zero_sd = 0.0;
  std::optional<Nonlinearity> nonlinearity;
};

// The velocity scale a block took from a calibration (a VELOCITY line).
struct VelocityScale {
  VelocityCalibration calibration;
  int block = 0;                      // the calibration block of this run; 0 for a file
  std::string file;                   // the calibration file, as named on the VELOCITY line
  std::vector<std::string> warnings;  // what does not match the calibration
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
  std::optional<VelocityScale> velocity;        // the same: the calibration taken
  std::optional<VelocityCalibration> calibration;  // what a calibration block found
};

class CalibrationBook;

// Reads the records of a block whose title has been read and the records reset.
// Returns false when the block was abandoned: its message has been written to
// the report and the console, and the rest of the block has been read past, so
// the next block starts at its title. A block that takes its velocity scale
// from the calibration made before it finds it in `book`.
bool read_block(Records& r, Block& b, const CalibrationBook* book = nullptr);

// Writes an abandon message to the report and the console.
void write_abandon(Records& r, const std::string& message);

}  // namespace hf
