// Bounds of the fitted values: a lower and an upper bound for each position of
// B, which a bounded fit keeps by projected steps. A value on its bound whose
// gradient points outward is held there for the step (its row and column of
// the scaled normal matrix taken out); every other value takes its step, and
// the point reached is projected back into the box.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/records.hpp"

namespace hf {

struct ParameterBounds {
  // Positions 1..NP of B at indices 0..NP-1; -inf and +inf where a side is
  // free. Both empty: no bounds.
  std::vector<real> lower;
  std::vector<real> upper;
  // What set them, for the outputs: "physical", "given" or "physical, given".
  std::string origin;

  bool empty() const { return lower.empty(); }
  // Every value within its bounds (a NaN is not).
  bool inside(std::span<const real> B) const;
  // Moves every value of B[0..n) that lies outside its bounds onto the bound
  // it passed (a NaN is left as it is).
  void project(real* B, int n) const;
  // -1 when the value of position m sits on its lower bound, +1 on its upper
  // bound, 0 otherwise (bounds equal: -1).
  int side(int m, real value) const;
};

// The steps of a bounded fit. A value whose step would take it across a
// bound goes half way from where it stood to that bound instead, so that a
// height driven towards 0 by lines not yet in place leaves the other values
// time to move them (on the bound its lines would vanish and fix nothing);
// after kSnap such steps in a row it goes onto the bound, where
// hold_on_bounds keeps it while the gradient points outward.
class BoundedSteps {
 public:
  static constexpr int kSnap = 8;
  BoundedSteps(const ParameterBounds& bounds, int NP);
  // B: the point the step reached, changed in place; from: the point it
  // started from (inside the bounds).
  void take(real* B, const real* from);

 private:
  const ParameterBounds& bounds_;
  std::vector<int> crossed_;
};

// Before a step of the damped least squares: the normal matrix M (NP rows,
// columns 1..NP the scaled matrix with its unit diagonal, column NP+1 the
// scaled gradient, column-major) loses the rows and columns of the values
// that sit on a bound with the gradient pointing outward, so that their step
// is 0 and the others are solved without them.
void hold_on_bounds(const ParameterBounds& bounds, const real* B, real* M, int NP);

}  // namespace hf
