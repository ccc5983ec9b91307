// The results table of a run (--table): one tab-separated row per subspectrum
// of every fitted block, each value followed by its standard deviation and
// rounded to the precision the deviation allows, for tables of results.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "analysis/block.hpp"
#include "core/records.hpp"
#include "fit/layout.hpp"

namespace hf {

// The unit the table is written on; it is flushed with the other run files at
// the end of every block.
inline constexpr int kResultsTableUnit = 18;

// Opens the table on its unit, rewriting the file, and writes the header row.
void open_results_table(Records& r, const std::string& path);

// The rows of a fitted block, each ending with a newline, from the records the
// block left (PSUB, SIGP, NB, the shares PCT, the inverted normal matrix
// ANORM, SSQ, QUI2) and the block (number, title, layout, alpha_zero).
std::string results_table_rows(const Records& r, const Block& b);

// Writes the rows of a fitted block to the table's unit.
void write_results_table(Records& r, const Block& b);

// The standard deviation of a function of the fitted values whose derivative
// by position m of B is g[m] (g[0] unused): g ANORM g (ANORM inverted) times
// SSQ / dof.
double propagated_deviation(const Records& r, std::span<const double> g, int dof);

// The standard deviation of the share of subspectrum l in the total area, in
// percent: the shares PCT(l) = 100 |GA(l)| H1(l) / sum of |GA| H1, their
// derivatives with respect to the fitted widths GA and heights H1 (a tied
// value summed at the position it shares), and the covariance of those
// positions, ANORM (inverted) times SSQ / (N - NP). 0 without degrees of
// freedom or without area; none when no width or height is fitted.
std::optional<double> share_deviation(const Records& r, const FitLayout& layout, int l);

}  // namespace hf
