// What the fit of a block is asked to do, and how it ended.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/records.hpp"

namespace hf {

// When the fit stops, besides the pass limit.
enum class StopRule {
  // Every parameter's change over the last pass, relative to its value
  // (|B - BOLD| / (|B| + 0.00001)), is below the tolerance: the test the fit
  // has always made.
  relative,
  // After a step in which every parameter moved by less than 0.01 of its
  // standard deviation (from the inverse of the step's normal matrix, scaled
  // by SSQ / (N - NP), as the report computes it): a value that converges
  // near 0 stops the fit as well as any other. An accepted step stops at its
  // point; a rejected one (it did not lower S) at the point before it, as
  // does a rejected step that repeats the one rejected before (a cycle). Its
  // damping follows the gain of each step (Damping).
  sigma,
};

// Largest pass limit: the report prints it in six columns.
inline constexpr int kMaxPassLimit = 999999;
// Largest number of bootstrap refits and of starts.
inline constexpr int kMaxBootstrap = 100000;
inline constexpr int kMaxStarts = 1000;

struct FitOptions {
  int max_passes = Comp{}.NMAX;   // NMAX: the fit makes at most max_passes + 1 passes
  real tolerance = Parhyp{}.TOL;  // TOL, of the relative rule
  StopRule stop = StopRule::relative;
  // --correlations: the correlation matrix of the adjusted values in the
  // report, below the block's lines, and the strongly correlated pairs on
  // the console. It changes what is written, not the fit.
  bool correlations = false;
  // --starts K: the fit is made from K starts (the given one and K - 1 drawn
  // around it) and the best kept; 1 is the plain fit.
  int starts = 1;
  // --bootstrap N: N spectra drawn from the fitted model are fitted again;
  // 0 is none.
  int bootstrap = 0;
  // --seed S: the seed of the random numbers of the starts and the bootstrap.
  std::uint64_t seed = 1;
  // Threads a bootstrap may use.
  int workers = 1;
  // --bounds physical: every block's fit is held within the physical bounds
  // unless its BOUNDS line says otherwise.
  bool physical_bounds = false;

  bool operator==(const FitOptions&) const = default;
  // The fit itself runs as by default (the pass limit, tolerance and stop
  // rule): the report then needs no line of fit options.
  bool defaults() const {
    const FitOptions d;
    return max_passes == d.max_passes && tolerance == d.tolerance && stop == d.stop;
  }
};

const char* stop_rule_name(StopRule rule);  // "relative", "sigma"

// Writes "(2X,'      FIT',' NMAX=',I6,' TOL=',E12.5,' STOP=',A,/)" to the report
// when an option differs from its default; nothing otherwise.
void write_fit_options(Records& r, const FitOptions& o);

enum class StopReason {
  converged,   // the stop rule was met
  pass_limit,  // the pass limit ended the fit
  no_effect,   // a parameter has no effect on the spectrum (its column of the
               // normal matrix is zero): the fit ended at once
  singular,    // the pass limit ended a fit whose normal matrix could not be
               // inverted: its parameters are not fixed by the spectrum
};

const char* stop_reason_name(StopReason reason);  // "converged", "pass_limit", ...

// Whether the values had settled when the fit ended, judged the same way
// whatever stopped it, by steps measured in standard deviations (so that a
// value near 0 is judged as well as any other).
enum class Convergence {
  sigma,         // the last step moved every value by less than 0.01 of its deviation
  cycle,         // the last passes alternate between two points (the fit's own and a step
                 // it gives up, the same each time), every value within 0.01 of its deviation
  stalled,       // such an alternation, a value moving by 0.01 of its deviation or more
  moving,        // the last step moved a value by 0.01 of its deviation or more
  undetermined,  // no step was made, or a deviation is not a positive number
};

const char* convergence_name(Convergence c);  // "sigma", "cycle", "stalled", ...

// The step below which a value has settled, in its standard deviations.
inline constexpr real kSettledStep = 0.01f;

struct FitSummary {
  FitOptions options;
  StopReason reason = StopReason::converged;
  int parameter = 0;      // no_effect: position in B of the first parameter without effect
  int passes = 0;         // passes made, numbered 0 to passes - 1
  real SSQ = 0.0f;        // the last sum of squares the minimiser took
  real QUI2 = 0.0f;       // the reduced chi-square of the report
  real chi2 = 0.0f;       // its sum before the division by N - NP
  int channels = 0;       // channels with a non-zero weight in that sum
  int solves = 0;         // solves of the normal equations, one per step
  int IERR = 0;           // status of the last of them: 0 solved, 1 singular, 2 nearly singular
  int failed_solves = 0;  // solves that ended with IERR = 1 or 2

  // The change of each value over the last step (from the pass before the
  // last to the last), whose absolute values judge the convergence; empty
  // when the fit made fewer than two passes. `cycle`: the last four passes
  // went between two points, B(k) = B(k - 2) and B(k - 1) = B(k - 3).
  std::vector<real> last_step;
  bool cycle = false;
  // Set by judge_convergence once the deviations are known.
  Convergence convergence = Convergence::undetermined;
  real largest_step = 0.0f;  // the largest |step| / deviation over the values
  int largest_value = 0;     // its position in B (from 1); 0 when undetermined

  // The pass limit ended the fit.
  bool cut() const { return reason == StopReason::pass_limit || reason == StopReason::singular; }
  // The values had settled (sigma or cycle).
  bool converged() const {
    return convergence == Convergence::sigma || convergence == Convergence::cycle;
  }
};

// Judges the convergence of a fit from its last step and the standard
// deviations of its values (sd, one for each position of B).
void judge_convergence(FitSummary& f, std::span<const real> sd);

}  // namespace hf
