// Placeholder until the routine is written.
#include "structure/elliptic.hpp"

namespace hf {

float rf(float, float, float) { return 0.0f; }
float ellf(float, float) { return 0.0f; }
void sncndn(float, float, float& sn, float& cn, float& dn) { sn = 0.0f; cn = 1.0f; dn = 1.0f; }
void amell(double u, float, double& am, Io&) { am = u; }

}  // namespace hf
