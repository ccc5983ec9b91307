// Elliptic integrals and functions of the spin-structure generator.
#pragma once

#include "text/io.hpp"

namespace hf {

// Carlson's RF(x, y, z). Throws StopRun("pas bien !") on invalid arguments.
float rf(float x, float y, float z);
// Legendre's F(phi, k) through RF.
float ellf(float phi, float k);
// Jacobian sn, cn, dn of u for the complementary parameter kc2 = 1 - k^2.
void sncndn(float u, float kc2, float& sn, float& cn, float& dn);
// Jacobi amplitude am(u, k); writes " K = " with |k| on the console (unit 6)
// when k is not zero. Gives NaN for |k| > 1, where the amplitude is not real.
void amell(double u, float k, double& am, Io& io);

}  // namespace hf
