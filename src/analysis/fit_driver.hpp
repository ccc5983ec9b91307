// The fit of one block: from its counts, as read, to its written report.
#pragma once

#include <string>

#include "analysis/block.hpp"
#include "core/records.hpp"
#include "report/run_names.hpp"

namespace hf {

class CalibrationBook;

// Steps from the count offset to the model listing: base line and weights,
// the fit (with the block's fit options and layout, its summary into b.fit),
// the covariance, the final parameters and line tables, the report, the
// difference spectrum and the calculated-spectrum file. The starts of
// --starts read the block again, a VELOCITY line taking its calibration from
// `book`.
void fit_block(Records& r, Block& b, const RunNames& names, const CalibrationBook* book);

// The steps of fit_block before the minimiser: the checks of the block, the
// spectrum as fitted with its base line and weights, the pass limit and
// tolerance in the records. Throws BlockAbandoned.
void prepare_fit(Records& r, Block& b);

// The steps after it, once B holds the values found, the model is computed
// there, vir.ANORM holds the inverse of the normal matrix and b.fit the
// summary: final parameters and line tables, the report, the listings.
void report_fit(Records& r, Block& b, const RunNames& names);

// Judges the convergence of the fit in b.fit from its last step and the
// deviations of the report (none when the normal matrix could not be
// inverted), and writes convergence_line to the console when the judgement
// and the stop disagree: a fit cut by the pass limit whose values had
// settled, or one stopped while a value still moved by 0.01 of its deviation
// or more.
void judge_fit(Records& r, Block& b);

// "CONVERGED: ...", "NOT CONVERGED: ..." with the value that moved most.
std::string convergence_line(const FitSummary& f, const FitLayout& layout);

}  // namespace hf
