// A velocity axis that is not uniform: the true velocity of every channel, from
// a table of the velocity of each raw channel, a sinusoidal drive, or the
// quadratic term of a velocity calibration. The model then evaluates every
// channel at its own velocity (gra.X); the block's CN becomes the axis's mean
// step, which sizes the numerical derivatives and the reports in mm/s.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/block.hpp"
#include "core/records.hpp"
#include "report/velocity_calibration.hpp"

namespace hf {

// The velocities of a table file: one line for each raw channel, the value in
// field `column` (from 1; fields separated by blanks, tabs, commas or
// semicolons). Blank lines and lines starting with '#' are left out, and so is
// a first line whose field is not a number (a heading). Throws BlockAbandoned,
// "FILE:LINE: velocity table: expected ...", unless there are exactly NCAN
// velocities, each of magnitude at most 1000 mm/s.
std::vector<double> parse_velocity_table(const std::string& name, std::string_view text, int column,
                                         int NCAN);

// v(c) = A·sin(2π(c − phase)/period) for the raw channels c = 1..NCAN.
std::vector<double> sine_velocities(double A, double phase, double period, int NCAN);

// A sinusoidal drive fitted to line positions: A·sin(2π(c_k − phase)/period)
// − zero = v_k for the positions c_k (channels, each with its deviation) of
// lines whose velocities against their centroid are v_k; zero is then where
// the centroid lies on the drive's axis. A small Gauss-Newton from the start
// values given (period held); the deviations from the inverse normal matrix,
// the positions' deviations carried through the slope of the sine at each,
// raised by the reduced chi-square when it is above 1. The deviation of zero
// is the one with A and phase held: an error of the phase moves every line of
// a block on the same drive as it moves the zero (the two are nearly one
// parameter), so shifts against the zero keep only this part. With
// hold_zero the zero stays at its start (deviation 0) and pins the phase.
// Empty when the fit does not converge or its normal matrix is singular.
struct SineFit {
  double A = 0.0, A_sd = 0.0;
  double phase = 0.0, phase_sd = 0.0;
  double zero = 0.0, zero_sd = 0.0;
};
std::optional<SineFit> fit_sine_drive(std::span<const double> c, std::span<const double> c_sd,
                                      std::span<const double> v, double period, SineFit start,
                                      bool hold_zero = false);

// The velocities v(x) = step·x + quadratic·x², x = i − (N+1)/2, of the
// working channels i = 1..N, from a calibration's quadratic term, on the
// source's scale (the term's constant a is where the standard's centroid
// is not: it sits at −a on this axis).
std::vector<double> quadratic_velocities(const Nonlinearity& n, int N);

// The step of an axis: the mean of |v(i+1) − v(i)|, with the sign of
// v(n) − v(1) (positive when they are equal). Exactly the step of a uniform
// axis.
double axis_step(std::span<const double> v);

// The channel coordinates x_i = v_i/CN + (n+1)/2 of gra.X.
std::vector<real> axis_coordinates(std::span<const double> v, real CN);

// Once a block's counts are read: the velocity axis its VELOCITY line asks
// for. A calibration's quadratic (nonlinear=apply) sets gra.X for the working
// channels; a table or a sine sets b.raw_velocity, and gra.X and CN from it
// for a block that is not folded (ISYM = 0); an unfolded block (UNFOLD) takes
// its halves' coordinates when they are cut, a block folded in pairs (FOLD)
// its pairs' when they are formed, CN being the mean step of the first half.
// Writes a report line. Throws BlockAbandoned when the axis cannot be had: a
// table that does not read, a calibration without a quadratic term, a block
// folded by interpolation, a step that is not usable.
void take_velocity_axis(Records& r, Block& b, const std::string& control);

// The channel coordinates of one half of an unfolded block: raw channels
// first..first + n − 1 (step +1) or first..first − n + 1 (step −1).
std::vector<real> half_coordinates(const Block& b, int first, int step, int n, real CN);

// The pairs of a mirror recording on an axis of raw channel velocities v
// (v[c - 1] for raw channel c): the whole P in lo..hi whose pairs c and
// P - c (c = 1..n/2, P - c within 1..n) have the least mean squared
// difference of velocity, the turning point of the axis. The first of equals.
struct AxisPairs {
  int P = 0;
  double rms = 0.0;  // the root mean square difference of the pairs, mm/s
};
AxisPairs axis_pairs(std::span<const double> v, int lo, int hi);

}  // namespace hf
