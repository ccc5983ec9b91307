// The multistart (--starts) and the parametric bootstrap (--bootstrap) of a
// block, and the run's bootstrap summary file.
#pragma once

#include <string>

#include "analysis/block.hpp"
#include "core/records.hpp"

namespace hf {

class CalibrationBook;

// The unit of the bootstrap summary; it is flushed with the other run files.
inline constexpr int kBootstrapUnit = 19;

// With --starts K > 1, on a block prepared for its fit: fits it from K starts
// silently, leaves the best start in B (the block's fit then reaches the best
// minimum, its passes written as usual), keeps what was found in b.multistart
// and says it on the console. Nothing otherwise.
// The starts are fitted on the block read again from its description (a
// VELOCITY line taking its calibration from `book`). Throws BlockAbandoned.
void choose_start(Records& r, Block& b, const CalibrationBook* book);

// With --bootstrap N, after the block's results are written: N spectra drawn
// from the fitted model with Poisson noise are fitted again from the fitted
// values, each thread on the block read again from its description (a
// VELOCITY line taking its calibration from `book`), by up to
// b.fit_options.workers threads;
// the spread of every adjusted value and derived quantity goes to b.bootstrap.
// A block that cannot be bootstrapped gets the reason instead. A progress line
// goes to the console while a bootstrap runs long; its end is said there, and
// its figures are written to the summary file.
void bootstrap_block(Records& r, Block& b, bool fitted, const CalibrationBook* book);

// Opens the summary file on its unit, rewriting it, with its heading.
void open_bootstrap_summary(Records& r, const std::string& path);

// The summary of a block's bootstrap, as written to the summary file.
std::string bootstrap_summary(const Block& b);

}  // namespace hf
