// Fit options and the fit summary: names and the report's echo line.
#include "fit/options.hpp"

#include <cmath>
#include <cstddef>

namespace hf {

const char* stop_rule_name(StopRule rule) { return rule == StopRule::sigma ? "sigma" : "relative"; }

void write_fit_options(Records& r, const FitOptions& o) {
  // Only the pass limit, tolerance and stop rule are compared, so other options such as starts or
  // bootstrap never produce the line.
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
      // converged, and any value outside the enumerators, falls through to the return below.
      break;
  }
  return "converged";
}

const char* convergence_name(Convergence c) {
  switch (c) {
    case Convergence::sigma:
      return "sigma";
    case Convergence::cycle:
      return "cycle";
    case Convergence::stalled:
      return "stalled";
    case Convergence::moving:
      return "moving";
    case Convergence::undetermined:
      break;
  }
  return "undetermined";
}

void judge_convergence(FitSummary& f, std::span<const real> sd) {
  f.convergence = Convergence::undetermined;
  f.largest_step = 0.0f;
  f.largest_value = 0;
  // Without a step, or with one whose length differs from that of sd, the convergence stays
  // undetermined and largest_step stays 0.
  if (f.last_step.empty() || f.last_step.size() != sd.size()) return;
  real largest = 0.0f;
  int at = 1;
  for (std::size_t m = 0; m < sd.size(); ++m) {
    // A deviation that is zero, negative, NaN or infinite, or a non-finite step, returns before
    // the fields below are set, so largest_value stays 0.
    if (!(sd[m] > 0.0f) || !std::isfinite(sd[m]) || !std::isfinite(f.last_step[m])) return;
    const real step = std::fabs(f.last_step[m]) / sd[m];
    // The strict comparison keeps the first position of the largest step; when every step is 0,
    // largest_value is 1.
    if (step > largest) {
      largest = step;
      at = static_cast<int>(m) + 1;
    }
  }
  f.largest_step = largest;
  f.largest_value = at;
  // A step of 0.004 with a deviation of 0.5 measures 0.008, below 0.01, so that value has settled.
  const bool settled = largest < kSettledStep;
  if (f.cycle) {
    f.convergence = settled ? Convergence::cycle : Convergence::stalled;
  } else {
    f.convergence = settled ? Convergence::sigma : Convergence::moving;
  }
}

}  // namespace hf
