// The transmission integral by a slow adaptive quadrature, for the tests of
// the integral and of the thick model that feeds it.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "model/transmission.hpp"

namespace hf::test {

inline constexpr double kGamma0 = 0.097;

inline double tau(const std::vector<hf::AbsorberLine>& lines, double E, double gamma0 = kGamma0) {
  double s = 0.0;
  for (const hf::AbsorberLine& a : lines) {
    const double d = E - a.x;
    s += a.weight * (gamma0 / 2.0) * a.hwhm / (d * d + a.hwhm * a.hwhm);
  }
  return s;
}

// Adaptive Simpson on [a, b], to an absolute tolerance.
template <class F>
double simpson(const F& f, double a, double b, double fa, double fm, double fb, double whole,
               double tol, int depth) {
  const double m = (a + b) / 2.0;
  const double lm = (a + m) / 2.0;
  const double rm = (m + b) / 2.0;
  const double flm = f(lm);
  const double frm = f(rm);
  const double left = (m - a) / 6.0 * (fa + 4.0 * flm + fm);
  const double right = (b - m) / 6.0 * (fm + 4.0 * frm + fb);
  if (depth <= 0 || std::fabs(left + right - whole) <= 15.0 * tol)
    return left + right + (left + right - whole) / 15.0;
  return simpson(f, a, m, fa, flm, fm, left, tol / 2.0, depth - 1) +
         simpson(f, m, b, fm, frm, fb, right, tol / 2.0, depth - 1);
}

// T(v) by quadrature in φ, E = v + (Γs/2) tan φ, which turns the source line
// into the uniform measure dφ/π on (−π/2, π/2); the segments break at the
// lines and a few widths around them.
inline double reference(const std::vector<hf::AbsorberLine>& lines, double Gs, double v,
                        double gamma0 = kGamma0) {
  const double hs = Gs / 2.0;
  const auto f = [&](double phi) {
    return -std::expm1(-tau(lines, v + hs * std::tan(phi), gamma0));
  };
  std::vector<double> cuts = {-std::numbers::pi / 2.0, std::numbers::pi / 2.0, 0.0};
  for (const double k : {-30.0, -10.0, -3.0, -1.0, 0.0, 1.0, 3.0, 10.0, 30.0}) {
    cuts.push_back(std::atan(k));
    for (const hf::AbsorberLine& a : lines) cuts.push_back(std::atan((a.x + k * a.hwhm - v) / hs));
  }
  std::sort(cuts.begin(), cuts.end());
  double absorbed = 0.0;
  for (std::size_t s = 0; s + 1 < cuts.size(); ++s) {
    const double a = cuts[s];
    const double b = cuts[s + 1];
    if (b - a < 1e-15) continue;
    const double fa = f(a);
    const double fb = f(b);
    const double fm = f((a + b) / 2.0);
    absorbed += simpson(f, a, b, fa, fm, fb, (b - a) / 6.0 * (fa + 4.0 * fm + fb), 1e-12, 40);
  }
  return 1.0 - absorbed / std::numbers::pi;
}

}  // namespace hf::test
