// What a block leaves for its result files, its pictures and the JSON: its
// number and titles, how its fit vector is laid out, how its fit ended, the
// data files it read and what refits from other starts or resampled counts
// found. The block reader and the fit driver fill it (as part of the driver's
// Block); the writers above the fit only read it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fit/bounds.hpp"
#include "fit/layout.hpp"
#include "fit/options.hpp"
#include "fit/resampling.hpp"
#include "report/velocity_calibration.hpp"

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

// The series a block belongs to (a SERIES line): its blocks, its mode, and
// the values the block shares with the others ("CH of subspectrum 1").
struct SeriesMark {
  int first = 0;
  int last = 0;
  bool global = true;
  std::vector<std::string> shared;
  // The block's x value when the SERIES line gives them (x=), with the name
  // and unit of the quantity (xname=, xunit=; empty when not given).
  std::optional<double> x;
  std::string x_name;
  std::string x_unit;
};

// A mirror recording fitted unfolded (an UNFOLD line): the fold point, the
// first half's step, the second half's scale against it (velocities
// ratio x v + offset) and each half's own QUI2.
struct UnfoldResult {
  real PLI = 0.0f;
  real first_CN = 0.0f;
  real fold_zero = 0.0f;  // the zero of the folded scale on the first half's, mm/s
  real ratio = 1.0f;
  real ratio_sd = 0.0f;
  real offset = 0.0f;  // mm/s
  real offset_sd = 0.0f;
  real QUI2_first = 0.0f;
  real QUI2_second = 0.0f;
};

// What the checks after a fit found: a value outside the physical domain, a
// subspectrum without significant area, a value on its bound. `kind` is a
// fixed word for programs (negative_width, ...); `message` says it in words.
struct FitWarning {
  std::string kind;
  int subspectrum = 0;  // 0: the block as a whole
  std::string value;    // the value concerned ("GA", "H1", "width of line 2"), or empty
  std::string message;
};

// A mirror recording folded in pairs (a FOLD line): the whole fold point of
// the pairs, the fold point with its deviation (0 when the FOLD line gave it),
// the search's, the channels without a pair, and the zero of the
// interpolating fold's scale on the pairs' (mm/s).
struct PairedFoldResult {
  int P = 0;
  real PLI = 0.0f;
  real PLI_sd = 0.0f;
  real searched = 0.0f;
  bool given = false;
  int unpaired = 0;
  real fold_zero = 0.0f;
  // The pairs from the turning point of a velocity axis of the raw channels,
  // each channel evaluated at its own velocity.
  bool from_axis = false;
  // The fold point was the calibration's (a VELOCITY line); the block's own,
  // fitted to its pairs, with its deviation (0 when it could not be found).
  bool carried = false;
  real own = 0.0f;
  real own_sd = 0.0f;
};

struct BlockResult {
  int number = 0;
  std::string title;                          // 64 characters
  std::string background;                     // background title, when there is one
  std::string abandoned;                      // why the block was abandoned; empty when it was not
  FitLayout layout;                           // where each fitted value sits in B
  FitSummary fit;                             // how the fit ended
  std::optional<DataFileInfo> spectrum_file;  // when a FILE line gave the counts
  std::optional<DataFileInfo> background_file;  // the same for the background
  std::optional<ShiftZero> alpha_zero;          // set when a calibration gives the block its scale
  std::optional<MultistartResult> multistart;   // with --starts
  std::optional<BootstrapResult> bootstrap;     // with --bootstrap
  std::optional<VelocityScale> velocity;        // the calibration a VELOCITY line took
  std::optional<VelocityCalibration> calibration;  // what a calibration block found
  std::optional<SeriesMark> series;                // when the block is fitted in a series
  std::optional<UnfoldResult> unfold;              // when the block is fitted unfolded
  std::optional<ParameterBounds> bounds;           // when the fit was bounded
  std::vector<FitWarning> warnings;                // the checks after the fit
  // The whole title line, without trailing blanks, for the pictures and the
  // JSON (the report keeps `title`).
  std::string title_line;
  std::optional<PairedFoldResult> paired_fold;  // when the block is folded in pairs
};

}  // namespace hf
