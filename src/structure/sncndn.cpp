// Jacobian elliptic functions sn, cn, dn of u by the descending Landen
// transformation, in single precision. The second argument is the
// complementary parameter kc2 = 1 - k^2; kc2 < 0 (k > 1) and kc2 = 0 (k = 1)
// have their own branches.
#include <cmath>

#include "structure/elliptic.hpp"

namespace hf {

void sncndn(float u, float kc2, float& sn, float& cn, float& dn) {
  constexpr float CA = 0.0003f;
  constexpr int LEVELS = 13;

  float e = kc2;
  float v = u;
  if (e == 0.0f) {
    cn = 1.0f / std::cosh(v);
    dn = cn;
    sn = std::tanh(v);
    return;
  }

  // k > 1: work with the reciprocal modulus and swap cn and dn at the end.
  const bool above_one = e < 0.0f;
  float d = 0.0f;
  if (above_one) {
    d = 1.0f - e;
    e = -e / d;
    d = std::sqrt(d);
    v = d * v;
  }

  float LA[LEVELS + 1] = {};
  float LE[LEVELS + 1] = {};
  float a = 1.0f;
  float c = 0.0f;
  int L = LEVELS;
  dn = 1.0f;
  for (int i = 1; i <= LEVELS; ++i) {
    LA[i] = a;
    e = std::sqrt(e);
    LE[i] = e;
    c = (a + e) / 2.0f;
    if (std::fabs(a - e) <= CA * a) {
      L = i;
      break;
    }
    e = a * e;
    a = c;
  }

  v = c * v;
  sn = std::sin(v);
  cn = std::cos(v);
  if (sn != 0.0f) {
    a = cn / sn;
    c = a * c;
    for (int i = L; i >= 1; --i) {
      const float b = LA[i];
      a = c * a;
      c = dn * c;
      dn = (LE[i] + a) / (b + a);
      a = c / b;
    }
    a = 1.0f / std::sqrt(c * c + 1.0f);
    sn = sn < 0.0f ? -a : a;
    cn = c * sn;
  }

  if (above_one) {
    const float t = dn;
    dn = cn;
    cn = t;
    sn = sn / d;
  }
}

}  // namespace hf
