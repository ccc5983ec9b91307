// Absorption lines of a working spectrum found without the model: the six
// lines of a magnetic sextet by a peak search matched to a reference pattern,
// and the position of one line from a Lorentzian fitted to the channels about
// it. In double precision: these are estimates for the start of a fit and for
// the report, not part of the fit.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "core/records.hpp"

namespace hf {

// One line: its centre in channels (channel 1 is y[0]) with its standard
// deviation, its half width at half depth in channels, its depth in counts
// and the level about it.
struct LineFit {
  bool ok = false;
  double position = 0.0;
  double sigma = 0.0;
  double half_width = 0.0;
  double depth = 0.0;
  double base = 0.0;
};

// Fits base + slope (x - start) - depth g^2 / ((x - position)^2 + g^2) to the
// channels within `reach` of `start`, each weighted by 1 / y: the slope takes
// up the wings of neighbouring lines. Not ok when the window holds
// fewer than seven channels, its centre leaves the window, its width is not
// positive, or its depth is not above three of its standard deviations.
LineFit fit_line(std::span<const real> y, double start, double half_width, double reach);

// Six lines at `at` (channels, rising), each fitted alone over four of its
// half widths (at least four channels) but no more than half the way to its
// neighbours.
std::array<LineFit, 6> fit_lines(std::span<const real> y, std::span<const double, 6> at,
                                 std::span<const double, 6> half_widths);

// Weighted least squares of v = c[0] + c[1] x + ... + c[degree] x^degree, each
// v with its standard deviation. The deviations of the coefficients come from
// the inverse of the normal matrix, raised by the reduced chi-square when there
// are degrees of freedom and it is above 1 (a few points tell too little of
// their scatter to lower them). Empty coefficients when the system is singular.
struct Polynomial {
  std::vector<double> c;
  std::vector<double> sd;
  double chi2 = 0.0;  // weighted sum of squares of the residuals
};
Polynomial fit_polynomial(std::span<const double> x, std::span<const double> v,
                          std::span<const double> sigma, int degree);

// The six lines of a sextet found in a spectrum.
struct SextetLines {
  bool found = false;
  int peaks = 0;                 // absorption peaks above the noise
  std::array<LineFit, 6> lines;  // in rising channel order
  // The straight line through the six, channel = centre + scale x velocity of
  // the pattern: the channel of the pattern's zero and the channels per mm/s.
  double centre = 0.0;
  double centre_sd = 0.0;
  double scale = 0.0;
  double scale_sd = 0.0;
};

// Searches y for six absorption lines whose positions follow `pattern` (six
// velocities, rising, mm/s) up to a centre and a scale, whatever the scale:
// every pair of absorption peaks above the noise, taken as the outer lines,
// fixes a centre and a scale; the pair whose four inner lines are found too,
// each within 3 % of the span, with the most absorption wins. Each line is
// then fitted alone, and centre and scale are those of the straight line
// through the six.
SextetLines find_sextet(std::span<const real> y, std::span<const double, 6> pattern);

}  // namespace hf
