/*
 * Builds the result-file names from the control-file name, cut at its last point when that point
 * lies after the last '/'.
 */
#include "report/run_names.hpp"

namespace hf {

RunNames derive_names(const std::string& control) {
  RunNames n;
  n.control = control;
  const std::size_t slash = control.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t point = control.find_last_of('.');
  std::string prefix;  // up to and including the point
  // A point before the last '/' belongs to a folder: "../data/run" keeps its whole name as stem
  // and gets "../data/run.doc".
  if (point == std::string::npos || point < start) {
    n.stem = control;
    prefix = control + ".";
  } else {
    n.stem = control.substr(0, point);
    prefix = control.substr(0, point + 1);
  }
  n.report = prefix + "doc";
  n.fit = prefix + "fit";
  n.table = prefix + "dat";
  n.params = prefix + "par";
  n.dist = prefix + "dis";
  n.results = prefix + "tsv";
  // These endings follow the stem, with no point in between.
  n.calc = n.stem + "_calc.exp";
  n.shifts = n.stem + "_fe.par";
  n.listing = n.stem + ".fort7";
  return n;
}

}  // namespace hf
