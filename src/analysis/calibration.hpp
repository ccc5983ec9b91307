// Velocity calibration. A block with a CALIBRATION line fits a standard's
// sextet (alpha-iron unless told otherwise) and finds the velocity step, the
// direction of the velocity, the alpha-iron centroid (the zero of isomer
// shifts relative to alpha-iron) and the fold point; blocks with a VELOCITY
// line take them, from the run or from a calibration file, and report their
// isomer shifts relative to alpha-iron beside the defined ones.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/block.hpp"
#include "analysis/keywords.hpp"
#include "analysis/results_table.hpp"
#include "core/records.hpp"
#include "data/fold.hpp"

namespace hf {

// The calibrations a run has made, for the blocks after them: the last
// calibration block, with its calibration or why it has none.
class CalibrationBook {
 public:
  void made(const Block& b);  // b.calibration when it holds one, else b.abandoned
  struct Last {
    int block = 0;
    std::string title;
    std::optional<VelocityCalibration> calibration;
    std::string failure;
  };
  const std::optional<Last>& last() const { return last_; }

 private:
  std::optional<Last> last_;
};

// While a calibration block is read, once its subspectra are entered and before
// its fit layout is built: a block without subspectra gets the standard's
// sextet (DI GA H1 CH adjusted, started from the lines found). Returns why the
// block cannot calibrate (it has no counts, or its first subspectrum does not
// adjust DI and CH), or an empty text.
std::string prepare_calibration_block(Records& r, const CalibrationOptions& o);

// Before the fit of a calibration block: the six lines of the standard found
// in its spectrum give the step the fit runs with (CN) and the start values of
// its first subspectrum, in PSUB and B; two report lines say so. Returns the
// nominal step, the block's own. Throws BlockAbandoned when there are no six
// lines.
real calibration_start(Records& r, Block& b);

// After the fit: the calibration into b.calibration, its section of the report
// after the fit's, and its file when the block saves it. Throws BlockAbandoned
// when the fit failed (pass limit, a field more than 25 % from the reference)
// or the direction of the velocity cannot be told.
void calibration_finish(Records& r, Block& b, real nominal_CN);

// While a block with a VELOCITY line is read, after its scale record: the
// calibration it names (the last of the run, or a file beside the control
// file) gives CN, b.velocity and b.alpha_zero; a report line says so, one more
// for each thing that does not match. Throws BlockAbandoned when there is no
// such calibration or its file cannot be read.
void take_velocity(Records& r, Block& b, const CalibrationBook* book, const std::string& control);

// A block's layout beside its calibration's, once its counts are read: a
// warning in the report and in b.velocity for each difference.
void check_velocity_layout(Records& r, Block& b);

// A block's own fold point against its calibration's, when both fold: into
// b.velocity's fold_point, and a warning (report, console, JSON) when the block
// folds at the calibration's and the two differ by more than max(3 sigma, 0.3
// channel), sigma the deviation of their difference (own_sd and the
// calibration's combined), or when `own` is empty. `how` says how the block
// found its own point (or why it could not).
void check_fold_point(Records& r, Block& b, std::optional<real> own, double own_sd,
                      const std::string& how);

// The fold point the search of the fold by interpolation finds in the raw
// counts of r, on a copy of its records (nothing written); empty, and why,
// when the search cannot place it.
std::optional<real> searched_fold_point(const Records& r, std::string& why);

// The fold point a block with a velocity scale folds at, when it folds and
// its calibration was folded.
std::optional<GivenFoldPoint> given_fold_point(const Records& r, const Block& b);

// Under the report's parameter table of a block with a velocity scale: each
// subspectrum's isomer shift relative to alpha-iron with its deviation.
void write_alpha_shifts(Records& r, const Block& b);

// The unit of the companion of the parameter table, beside the run files.
inline constexpr int kShiftTableUnit = 19;
static_assert(kShiftTableUnit != kResultsTableUnit);

// The section of a block in the companion of the parameter table (opened at
// the first block that writes it): the isomer shifts relative to alpha-iron.
// Nothing for a block without a velocity scale.
void write_shift_table(Records& r, const Block& b, const std::string& path);

// A calibration file: a first line naming the format and its version, then
// one "key value" line for each thing found, values written so that they read
// back exactly.
std::string calibration_file_text(const VelocityCalibration& c);
// Reads one; throws BlockAbandoned naming the file, the line and what was
// expected there.
VelocityCalibration read_calibration_file(const std::string& path);

// The calibration files a control file names, as the run would open them
// (from its folder): those CALIBRATION lines save, those VELOCITY lines read,
// and whether any block takes a velocity scale. Lines that do not parse are
// left out (the run says why when it reads them).
struct CalibrationFiles {
  std::vector<std::string> saved;
  std::vector<std::string> read;
  std::vector<std::string> tables;  // the velocity tables VELOCITY lines read
  bool velocity = false;
};
CalibrationFiles calibration_files(const std::string& control);

}  // namespace hf
