// The line spectrum of a thick absorber: the transmission integral over the
// lines of every subspectrum at once, on the working channels.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "model/transmission.hpp"

namespace hf {

// Narrowest width, mm/s, the model takes for an absorber line or the source:
// a fit that steps below it is held there.
inline constexpr real kMinThickWidth = 0.001f;

// Largest effective thickness the model takes (a subspectrum this thick
// takes off every count near its lines; far beyond any real absorber). A
// fit that steps above it is held there: the energy grid of the integral
// grows with the thickness, and an unbounded walk would exhaust memory.
inline constexpr real kMaxThickness = 1000.0f;

// Broadest source full width, mm/s, the model takes: 15 times the natural
// width of 119Sn and 50 times that of 57Fe, far broader than any source in
// use (a source that broad would smear out every hyperfine line). A THICK
// line asking for more is refused; a fit that steps above it is held there.
inline constexpr real kMaxSourceWidth = 5.0f;

// Appends the lines of subspectrum l, from the last rth pattern, its
// effective thickness PSUB(3,l) (held within 0..kMaxThickness) and its widths
// (GA, or GVT where the line has its own), and writes its line tables
// raies.X0/G/H: H is the line's thickness t·RINT(j)/8.
void thick_lines(Records& r, int l, std::vector<AbsorberLine>& lines);

// The fraction of the counts the lines take off at channel i = 1..N,
// FS·(1 − T(v_i)), into `absorbed` (N values); GS and FS from blockv, held
// within their ranges. Throws BlockAbandoned, naming the values that size
// it, when the energy grid of the integral would exceed its limits.
void thick_absorption(const Records& r, std::span<const AbsorberLine> lines,
                      std::span<double> absorbed);

// How the absorption moves with one fitted value: the rates of the lines of
// thick_lines (one entry per line, in their order; empty when none moves),
// of the source's full width GS and of its fraction FS.
struct ThickDirection {
  std::vector<LineRates> lines;
  double gs = 0.0;
  double fs = 0.0;
};

// thick_absorption, and in d_absorbed[d·N + i] the derivative of channel i
// along direction d (exact, transmission_derivatives). A GS or FS held at a
// bound does not move the model: its rate counts for nothing there.
void thick_absorption(const Records& r, std::span<const AbsorberLine> lines,
                      std::span<const ThickDirection> directions, std::span<double> absorbed,
                      std::span<double> d_absorbed);

// The values outside their range that the model held at a bound, in words
// ("H1 of subspectrum 2 = -0.013, held at 0"): thicknesses outside
// 0..kMaxThickness, widths below kMinThickWidth, GS outside
// kMinThickWidth..kMaxSourceWidth, FS outside 0..1. Empty when there is none.
std::vector<std::string> thick_bounds(const Records& r);

// What a sextet's lines show in a spectrum, for the start of a thick fit: the
// depths of its outer and inner lines as fractions of the base line, the half
// width at half depth of its inner lines, mm/s, and the share I_j/ΣI of the
// thickness that an outer and an inner line carry (1/4 and 1/12 for a powder;
// a texture moves thickness to or from lines 2 and 5, and the outer and inner
// lines keep their 3 : 1).
struct SextetSeen {
  double outer_depth = 0.0;
  double inner_depth = 0.0;
  double inner_hwhm = 0.0;
  double outer_share = 0.25;
  double inner_share = 1.0 / 12.0;
};

// Start values of a thick sextet: its effective thickness t and absorber half
// width GA.
struct ThickStart {
  double t = 0.0;
  double ga = 0.0;
};

// The t and GA at which the transmission integral of one outer line and one
// inner line alone (the neighbouring lines' wings left out), seen through a
// source of full width gs, gives the depths seen and the inner lines' half
// width seen. The depths tell t in one of two ways:
// - fs not given (the fit adjusts it): by their ratio, which neither fs nor
//   the base line changes;
// - fs given (held): by the outer lines' depth, fs times their absorbed
//   fraction. A real detector's non-resonant counts make the depths
//   shallower than fs lets the model make them; t from the ratio would then
//   start the model far deeper than the spectrum, and the fit can walk t
//   below 0. From the outer depth the start is as deep as the spectrum.
// GA given (held) is taken as it is; otherwise it follows from the width.
// Solved by bisection, t on a logarithmic scale in
// kMinStartThickness..kMaxThickness and GA in kMinThickWidth..inner_hwhm, the
// two in turn. Depths beyond the model's reach (a ratio at or above the thin
// limit outer_share / inner_share or at or below 1, an outer depth at or
// beyond what fs allows) give an end of the range: a start within the
// model's bounds whatever the noise did to the depths.
inline constexpr double kMinStartThickness = 0.01;
ThickStart thick_start(const SextetSeen& seen, std::optional<double> fs, std::optional<double> ga,
                       double gs, double gamma0);

}  // namespace hf
