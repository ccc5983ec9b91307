// Names of the result files, derived from the control-file name.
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
  std::string stem;     // the name before the point, for further result files
};

// The names are cut at the first point of the file-name part (after the last
// '/'), so "../data/run.ctl" gives "../data/run.doc" and "essai.v2.ctl" gives
// "essai.doc"; a file-name part without a point gets the endings appended.
RunNames derive_names(const std::string& control);

}  // namespace hf
