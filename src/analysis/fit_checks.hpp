// The bounds of a block's fit, and the checks made on every fit once it ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/block.hpp"
#include "core/records.hpp"
#include "fit/bounds.hpp"

namespace hf {

// The velocity range of the working channels, from v(1) to v(N) (v(i) = (i -
// (N + 1) / 2) CN), lowest first.
struct VelocityRange {
  real low = 0.0f;
  real high = 0.0f;
  real span() const { return high - low; }
};
VelocityRange velocity_range(const Records& r);

// The smallest width GA of the physical bounds: half the natural width of
// the transition (IOPT(3)), in mm/s.
real minimum_width(const Records& r);

// The bounds of every adjusted position of the block (layout built, records
// read): the physical set when the command line (FitOptions::physical_bounds)
// or a BOUNDS line asks for it and no BOUNDS line says set=none, then the
// ranges of the BOUNDS lines in their order. None when nothing is bounded.
// The physical set: DI within the velocity range; GA and the line widths from
// minimum_width to the span of the range; H1 >= 0 (<= 0 for an emission
// spectrum; a thickness >= 0 under THICK); SQ within +- the span; CH from 0 to
// the field whose outer lines lie a velocity range apart; ETA, a texture and
// FS within 0..1; GS from minimum_width to the span. The angles, the base line,
// its curvature and the background height stay free.
std::optional<ParameterBounds> block_bounds(const Records& r, const Block& b);

// The checks after a fit, from the records the report left (PSUB, GVT,
// SIGP, the shares PCT, the inverted normal matrix ANORM, SSQ, the line
// patterns, YEXP, YCALC, W) and the block (layout, bounds). Kinds:
//   negative_width          GA (or a line width) <= 0: the line is that of |GA|
//   outside_velocity_range  every line of a subspectrum lies outside the channels
//   share_outside_range     a share below 0 % or above 100 %
//   negative_height         a height of the wrong sign (an absorption line
//                           drawn as emission, or the reverse)
//   negative_member         a member of a distribution with a negative height
//   not_significant         an area below 2 standard deviations
//   no_absorption           the fit does not improve on the base line alone
//                           by more than an F-test at 5 % allows
//   at_bound                a value on a bound of a bounded fit
std::vector<FitWarning> fit_warnings(const Records& r, const Block& b);

// Writes each warning of the block on the console, a line each:
// " WARNING block 2: ...".
void write_warnings(Records& r, const Block& b);

// The probability that an F-distributed variable with d1 and d2 degrees of
// freedom exceeds F (the p-value of an F-test); 1 for F <= 0.
double f_test_p(double F, double d1, double d2);

}  // namespace hf
