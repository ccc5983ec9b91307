// Jacobi amplitude am(u, k) by the arithmetic-geometric mean, in double
// precision with a single-precision modulus. Writes " K = |k|" on the console
// whenever k is not zero.
#include <cmath>
#include <limits>

#include "structure/elliptic.hpp"

namespace hf {

void amell(double u, float k, double& am, Io& io) {
  constexpr int STEPS = 30;
  constexpr double TOL = 1e-10;

  if (k == 0.0f) {
    am = u;
    return;
  }
  const double ak = static_cast<double>(std::fabs(k));
  io.write(6, "(' K = ',F21.19)", ak);

  if (ak == 1.0) {
    const double pi = 4.0 * std::atan(1.0);
    am = 2.0 * std::atan(std::exp(u)) - pi / 2.0;
    return;
  }
  // Above 1 the complementary modulus sqrt(1 - k^2) is not real; no caller
  // relies on a value there.
  if (ak > 1.0) {
    am = std::numeric_limits<double>::quiet_NaN();
    return;
  }

  double a[STEPS + 1];
  double b[STEPS + 1];
  double c[STEPS + 1];
  a[0] = 1.0;
  b[0] = std::sqrt(1.0 - ak * ak);
  c[0] = ak;
  double P = 1.0;
  int J = 0;
  for (int n = 1; n <= STEPS; ++n) {
    if (std::fabs(a[n - 1] - b[n - 1]) < TOL * a[n - 1]) break;
    P = 2.0 * P;
    a[n] = (a[n - 1] + b[n - 1]) / 2.0;
    b[n] = std::sqrt(a[n - 1] * b[n - 1]);
    c[n] = (a[n - 1] - b[n - 1]) / 2.0;
    J = n;
  }

  double phi = P * a[J] * u;
  for (int n = J; n >= 1; --n) phi = (phi + std::asin(c[n] * std::sin(phi) / a[n])) / 2.0;
  am = phi;
}

}  // namespace hf
