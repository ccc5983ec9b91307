// Legendre's incomplete elliptic integral of the first kind F(phi, k), through
// RF; phi = pi/2 gives the complete integral K(k). A modulus with
// |k sin phi| > 1 reaches RF with a negative argument and stops the run.
#include <cmath>

#include "structure/elliptic.hpp"

namespace hf {

float ellf(float phi, float k) {
  const float s = std::sin(phi);
  const float c = std::cos(phi);
  return s * rf(c * c, (1.0f - s * k) * (1.0f + s * k), 1.0f);
}

}  // namespace hf
