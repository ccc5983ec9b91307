// Damped least-squares minimiser and its linear solver.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "core/records.hpp"
#include "fit/options.hpp"

namespace hf {

struct ParameterBounds;

// The model at the current B: column NP+2 of the work array (rows 1..N) the
// calculated spectrum, columns 1..NP its derivatives by B(1)..B(NP).
using Model = std::function<void()>;

// Told of every pass of the fit before its stop test: the pass number (from
// 0), B, and whether the pass limit ends the fit with this pass.
using PassObserver = std::function<void(int pass, std::span<const real> B, bool cut)>;

// Minimises sum W(i) (YEXP(i) - A(i,NP+2))^2 over B. A, which the model fills,
// has leading dimension IA and at least NP+2 columns. Each pass tells the observer, makes the stop
// test of the options and evaluates the model at B (also on the pass that stops, so that the
// calculated spectrum belongs to the last B). Leaves SSQ and ANORM in r.vir; its message on a
// parameter without effect and the solver's go to the report (r.report()). Returns how the fit
// ended. With `bounds` the fit starts from B projected into them and keeps
// every step inside (projected steps, see fit/bounds.hpp).
FitSummary mamagt(Records& r, const real* A, int IA, real* B, const real* YEXP, int N, int NP,
                  const FitOptions& options, const Model& model, const real* W,
                  const PassObserver& observer = {}, const ParameterBounds* bounds = nullptr);

// The damping of the steps: the LAMBDA added to the unit diagonal of the
// scaled normal matrix. By the rule the fit has always followed, LAMBDA is
// divided by 5 after a step that lowers the sum of squares and multiplied by 5
// after one that does not (the step is then given up).
//
// That rule holds nothing up as the steps go on being accepted: after eight of
// them LAMBDA is below the rounding of 1 + LAMBDA, the step made again after a
// rejection is the same to the last digit, and five more rejections (two passes
// each) go by before LAMBDA makes it shorter. A fit at its minimum, whose next
// step cannot lower S within the accuracy of the model (a float model of 4e7
// counts a channel is good to about 0.01 in S, the gain of a step of 0.1 σ),
// alternates between its point and that step, and an accepted step that gains
// nothing divides LAMBDA by 5 again: the fit ends at the pass limit.
//
// Under the sigma rule LAMBDA follows the gain of each step instead, the ratio
// rho of the fall of S to the fall the linear model of the step foresaw
// (Nielsen's rule): an accepted step multiplies LAMBDA by
// max(1/3, 1 - (2 rho - 1)^3), so a step that gains what it foresaw lowers it
// and one that gains little raises it up to twice; rejections multiply it by
// 5, 10, 20, ... in a row. Near the minimum the steps then shrink pass after
// pass until one is below 0.01 σ.
class Damping {
 public:
  enum class Point { first, lower, higher };
  explicit Damping(StopRule rule = StopRule::relative) : rule_(rule) {}
  // Takes the sum of squares S of the point reached: the first point, lower
  // than the last accepted one (accepted), or not (rejected). `foreseen`: the
  // fall of S that the step to this point foresaw (used by the sigma rule).
  Point take(real S, real foreseen = 0.0f);
  real LAMBDA() const { return LAMBDA_; }

 private:
  StopRule rule_;
  real LAMBDA_ = 0.01f;
  real rise_ = 5.0f;  // the sigma rule's factor for the next rejection
  int counted_ = 0;
  real SOLD_ = 0.0f;
};

// The fall of S that a step foresees: with the scaled system
// (A + LAMBDA I) d = g solved for d, g^T d + LAMBDA d^T d.
real foreseen_fall(std::span<const real> g, std::span<const real> d, real LAMBDA);

// The B of the last four passes of a fit: the last step, and whether the
// passes go between two points (B(k) = B(k - 2), B(k - 1) = B(k - 3)), as a
// fit does that gives up the same step again and again.
class PassTail {
 public:
  void take(std::span<const real> B);
  bool cycle() const;
  // B(k) - B(k - 1); empty before the second pass.
  std::vector<real> last_step() const;

 private:
  std::vector<std::vector<real>> points_;  // the oldest first, at most four
};

// The stop test of pass `pass` (from 0), after the observer: the pass limit
// (`cut`, which sets the summary's reason) or, from pass 2 on, the relative
// rule against the B of the pass before.
bool pass_stops(bool cut, int pass, std::span<const real> B, std::span<const real> BOLD,
                const FitOptions& options, FitSummary& summary);

// The relative stop test: |B(i) - BOLD(i)| / (|B(i)| + 0.00001) < TOL for
// every i, taken in order up to the first i that fails it.
bool relative_change_below(std::span<const real> B, std::span<const real> BOLD, real TOL);

// Solves the n x n system in A(1..n,1..n) for the m right-hand sides in
// columns n+1..n+m. IP: n reals of work. IERR: 0 solved, 1 singular, 2 nearly
// singular. Messages go to io's unit `unit` when io is not null.
void alsb(real* A, int IA, int n, int m, real* IP, int& IERR, Io* io, int unit);

}  // namespace hf
