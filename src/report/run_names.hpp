// The names of the result files of a run, as the driver derives them from the
// control-file name.
#pragma once

#include <string>

namespace hf {

struct RunNames {
  std::string control;  // as given
  std::string report;   // .doc
  std::string fit;      // .fit
  std::string table;    // .dat, the velocity table
  std::string params;   // .par
  std::string calc;     // _calc.exp
  std::string dist;     // .dis
  std::string results;  // .tsv, the results table (--table)
  std::string shifts;   // _fe.par, isomer shifts against alpha-iron of calibrated blocks
  std::string stem;     // the name before the point, for further result files
  std::string listing;  // .fort7, the secondary listing of a run among several
};

// The names are cut at the last point of the file-name part (after the last
// '/'), so "../data/run.ctl" gives "../data/run.doc" and "fe.run1.ctl" gives
// "fe.run1.doc"; a file-name part without a point gets the endings appended.
RunNames derive_names(const std::string& control);

}  // namespace hf
