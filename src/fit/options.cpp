// Fit options and the fit summary: names and the report's echo line.
#include "fit/options.hpp"

namespace hf {

const char* stop_rule_name(StopRule rule) { return rule == StopRule::sigma ? "sigma" : "relative"; }

void write_fit_options(Records& r, const FitOptions& o) {
  if (o.defaults()) return;
  r.io.write(r.report(), "(2X,'      FIT',' NMAX=',I6,' TOL=',E12.5,' STOP=',A,/)", o.max_passes,
             o.tolerance, o.stop == StopRule::sigma ? "SIGMA" : "RELATIVE");
}

const char* stop_reason_name(StopReason reason) {
  switch (reason) {
    case StopReason::pass_limit:
      return "pass_limit";
    case StopReason::no_effect:
      return "no_effect";
    case StopReason::singular:
      return "singular";
    case StopReason::converged:
      break;
  }
  return "converged";
}

}  // namespace hf
