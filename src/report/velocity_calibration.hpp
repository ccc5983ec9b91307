// A velocity calibration as a calibration block finds it and a later block
// takes it, the zero of the isomer-shift scale relative to alpha-iron that it
// gives, and the reference values it is made against. Plain data: the block
// reader and the fit driver fill it, the report, the pictures and the JSON
// read it.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/records.hpp"

namespace hf {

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
// channels. Reported; applied to the axis of a block that asks for it
// (VELOCITY nonlinear=apply). `zero` is a, the velocity against the
// standard's centroid at the centre channel; a calibration file written
// before it was kept lacks it.
struct Nonlinearity {
  double quadratic = 0.0;  // mm/s per channel squared
  double quadratic_sd = 0.0;
  double step = 0.0;  // mm/s per channel
  double step_sd = 0.0;
  double ends = 0.0;  // mm/s
  double ends_sd = 0.0;
  std::optional<double> zero{};  // mm/s
  double zero_sd = 0.0;
};

// The scale of a measured velocity table (an interferometer's wavelength, a
// gain): the factor that gives the standard its field when the calibration is
// fitted on the table's axis. A later block on the same drive takes the table
// times the factor (VELOCITY calibration=previous table=FILE).
struct TableScale {
  double factor = 1.0;
  double factor_sd = 0.0;
  std::string table;  // the table= of the calibration block, as written there
};

// A sinusoidal drive fitted to the six line positions of a calibration
// (CALIBRATION drive=sine): the velocity of raw channel c is
// A sin(2π(c − phase)/period); the standard's centroid lies at `zero` on it.
// Applied to a block that asks for it (VELOCITY calibration=previous drive=sine).
struct SineDrive {
  double A = 0.0;  // mm/s
  double A_sd = 0.0;
  double phase = 0.0;  // channels
  double phase_sd = 0.0;
  double period = 0.0;  // channels, held
  double zero = 0.0;    // mm/s
  double zero_sd = 0.0;
  bool zero_held = false;  // at the source's alpha-iron shift (plus the standard's)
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
  real PLI = 0.0f;        // the fold point
  double PLI_sd = 0.0;    // folded in pairs: fitted; otherwise from the spread of its estimates (0
                          // with fewer than two)
  int PLI_estimates = 0;  // how many (0 when folded in pairs)
  // Folded in pairs (a FOLD line), channel i with channel pair_point - i; the
  // zero of its shifts then lies (pair_point - NCAN) / 2 channels above that
  // of the fold by interpolation. 0 when folded by interpolation.
  int pair_point = 0;
  double alpha_zero = 0.0;  // the alpha-iron centroid against the source on the calibrated axis
  double alpha_zero_sd = 0.0;
  std::optional<Nonlinearity> nonlinearity;
  std::optional<TableScale> table_scale;  // fitted on a velocity table
  std::optional<SineDrive> sine_drive;
};

// The alpha-iron zero of a calibration on the scale of the fold by
// interpolation: a calibration folded in pairs has its zero (P - NCAN) / 2
// channels higher.
inline double alpha_zero_of_interpolated_fold(const VelocityCalibration& c) {
  if (c.pair_point == 0) return c.alpha_zero;
  return c.alpha_zero -
         0.5 * static_cast<double>(c.pair_point - c.NCAN) * static_cast<double>(c.CN);
}

// A block's own fold point beside the one its calibration carries: `own` as
// the block finds it (its fold in pairs' fit, or the search of the fold by
// interpolation), and whether they differ by more than `limit` channels,
// max(3 sigma, 0.3) with sigma the deviation of the difference.
struct FoldPointCheck {
  real carried = 0.0f;
  double carried_sd = 0.0;
  std::optional<real> own;  // empty when the block could not find its own
  double own_sd = 0.0;      // 0 for the search of the fold by interpolation
  double limit = 0.0;
  bool differs = false;
  bool folded_at_own = false;  // VELOCITY fold=own
};

// The velocity scale a block took from a calibration (a VELOCITY line).
struct VelocityScale {
  VelocityCalibration calibration;
  int block = 0;                             // the calibration block of this run; 0 for a file
  std::string file;                          // the calibration file, as named on the VELOCITY line
  std::vector<std::string> warnings;         // what does not match the calibration
  std::optional<FoldPointCheck> fold_point;  // when the block and its calibration both fold
};

}  // namespace hf
