// The transmission integral of a thick absorber: the counts behind an absorber
// of effective thickness t are not the thin-absorber Lorentzian sum but
//
//   T(v) = ∫ S(E − v) exp(−τ(E)) dE,
//   S(x) = (Γs/2π) / (x² + (Γs/2)²)                     the source line,
//   τ(E) = Σ_j w_j (Γ0/2) g_j / ((E − x_j)² + g_j²)     the absorber's cross-section,
//
// with w_j = t·I_j/ΣI the thickness carried by line j (position x_j, half
// width g_j). Computed in double precision; the fit takes the result as a
// single-precision spectrum.
#pragma once

#include <span>

namespace hf {

struct AbsorberLine {
  double x = 0.0;       // position, mm/s
  double hwhm = 0.1;    // half width at half maximum, mm/s (> 0)
  double weight = 0.0;  // effective thickness carried by the line (>= 0)
};

// Velocities v_i = first + (i − 1)·step, i = 1..n, mm/s (step != 0).
struct VelocityAxis {
  double first = 0.0;
  double step = 0.1;
  int n = 0;
};

// Largest error of T at any velocity, against the exact integral, that the
// method allows (see transmission.cpp): the discretisation of the energy
// grid and the truncation of the grid together.
inline constexpr double kTransmissionTolerance = 2e-7;

// The energy grid the integral sums on, as sized before anything is built:
// its points, the values of the source line it needs, and the multiply-adds
// of the whole integral. Every count is a double, so that no value at all
// overflows it (a width of 1e-30 or a step of 1e30 gives an infinite grid).
struct TransmissionGrid {
  double points = 0.0;
  double lags = 0.0;
  double work = 0.0;
  double memory() const { return 8.0 * (points + lags); }  // bytes
};

// The largest grid the integral builds: its two tables together at most
// kMaxTransmissionMemory bytes, at most kMaxTransmissionWork multiply-adds
// (about 0.07 s of processor time on one core). An extreme case within the
// thick model's bounds stays below both: a 2048-channel sextet of thickness
// 1000, half widths of 2 mm/s and a source of 5 mm/s on a 0.005 mm/s step
// needs 1.5e8 multiply-adds and 1.1 MB.
inline constexpr double kMaxTransmissionMemory = 64.0 * 1024.0 * 1024.0;
inline constexpr double kMaxTransmissionWork = 2.5e8;

TransmissionGrid transmission_grid(std::span<const AbsorberLine> lines, double source_width,
                                   double gamma0, const VelocityAxis& axis);

// Whether the grid is within both limits (and finite).
bool within_limits(const TransmissionGrid& g);

// T(v_i) for every velocity of the axis, into T (n values): 1 far from the
// lines, 1 − (absorbed fraction of the resonant source counts) on them.
// gamma0 is the natural full width Γ0, source_width the source full width Γs.
// The grid must be within_limits (throws std::length_error if not: the
// caller checks first and says which value made it so large).
void transmission(std::span<const AbsorberLine> lines, double source_width, double gamma0,
                  const VelocityAxis& axis, std::span<double> T);

// T(v[i]) at velocities in any order and spacing (an axis that is not
// uniform), into T (v.size() values). The same energy grid as the uniform
// axis from the lowest to the highest velocity with as many points
// (velocity_span gives it), the source line evaluated at every lag in place
// of a table: the trapezoidal sum keeps its error bound wherever v lies
// between the grid points, so the result is within kTransmissionTolerance
// of the exact integral as on a uniform axis. The grid of velocity_span must
// be within_limits (throws std::length_error if not).
void transmission_at(std::span<const AbsorberLine> lines, double source_width, double gamma0,
                     std::span<const double> v, std::span<double> T);

// The uniform axis from the lowest to the highest of the velocities, with as
// many points: what sizes the grid of transmission_at.
VelocityAxis velocity_span(std::span<const double> v);

// How the absorber lines and the source move with one fitted value: the rate
// of change of each line's position, half width and weight (one entry per
// line, in the order of the lines; empty when no line moves) and of the
// source's half width Γs/2.
struct LineRates {
  double x = 0.0;
  double hwhm = 0.0;
  double weight = 0.0;
};
struct TransmissionDirection {
  std::span<const LineRates> lines;
  double source_hwhm = 0.0;
};

// T as transmission() gives it (the same bits), and in dT[d·n + i] its
// derivative at v_i along direction d: the closed form and the grid sum
// differentiated term by term, the grid held (its size moves in steps with
// the widths and the thickness; between the steps the computed T is smooth,
// and this is its derivative, to rounding). Every direction shares the one
// sweep over the grid and the velocities: each point of the source line is
// loaded once for the value and all the derivatives. The columns of a sweep
// take at most kMaxTransmissionMemory bytes besides the grid: more
// directions are taken in several sweeps.
void transmission_derivatives(std::span<const AbsorberLine> lines, double source_width,
                              double gamma0, const VelocityAxis& axis,
                              std::span<const TransmissionDirection> directions,
                              std::span<double> T, std::span<double> dT);

// The same at velocities in any order and spacing, on the grid of
// transmission_at (T with the bits of transmission_at).
void transmission_derivatives_at(std::span<const AbsorberLine> lines, double source_width,
                                 double gamma0, std::span<const double> v,
                                 std::span<const TransmissionDirection> directions,
                                 std::span<double> T, std::span<double> dT);

}  // namespace hf
