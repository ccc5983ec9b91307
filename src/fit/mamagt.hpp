// Damped least-squares minimiser and its linear solver.
#pragma once

#include <functional>
#include <span>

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
// scaled normal matrix, divided by 5 after a step that lowers the sum of
// squares, multiplied by 5 after one that does not (the step is then given up).
class Damping {
 public:
  enum class Point { first, lower, higher };
  // Takes the sum of squares S of the point reached: the first point, lower
  // than the last accepted one (accepted), or not (rejected).
  Point take(real S);
  real LAMBDA() const { return LAMBDA_; }

 private:
  real LAMBDA_ = 0.01f;
  int counted_ = 0;
  real SOLD_ = 0.0f;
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
