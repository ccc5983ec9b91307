// Carlson's symmetric elliptic integral of the first kind RF(x, y, z), by the
// duplication algorithm in single precision. Rejects arguments outside its
// range with the stop "pas bien !".
#include <algorithm>
#include <cmath>

#include "structure/elliptic.hpp"
#include "text/errors.hpp"

namespace hf {

float rf(float x, float y, float z) {
  constexpr float ERRTOL = 0.08f;
  constexpr float TINY = 1.5e-38f;
  constexpr float BIG = 3.0e37f;
  constexpr float THIRD = 1.0f / 3.0f;
  constexpr float C1 = 1.0f / 24.0f;
  constexpr float C2 = 0.1f;
  constexpr float C3 = 3.0f / 44.0f;
  constexpr float C4 = 1.0f / 14.0f;

  // One zero argument is allowed; two would make the integral diverge.
  if (std::min({x, y, z}) < 0.0f || std::min({x + y, x + z, y + z}) < TINY ||
      std::max({x, y, z}) > BIG) {
    throw StopRun("pas bien !");
  }

  float xt = x;
  float yt = y;
  float zt = z;
  float ave = 0.0f;
  float delx = 0.0f;
  float dely = 0.0f;
  float delz = 0.0f;
  do {
    const float sqrtx = std::sqrt(xt);
    const float sqrty = std::sqrt(yt);
    const float sqrtz = std::sqrt(zt);
    const float alamb = sqrtx * (sqrty + sqrtz) + sqrty * sqrtz;
    xt = 0.25f * (xt + alamb);
    yt = 0.25f * (yt + alamb);
    zt = 0.25f * (zt + alamb);
    ave = THIRD * (xt + yt + zt);
    delx = (ave - xt) / ave;
    dely = (ave - yt) / ave;
    delz = (ave - zt) / ave;
  } while (std::max({std::fabs(delx), std::fabs(dely), std::fabs(delz)}) > ERRTOL);

  const float e2 = delx * dely - delz * delz;
  const float e3 = delx * dely * delz;
  return (1.0f + (C1 * e2 - C2 - C3 * e3) * e2 + C4 * e3) / std::sqrt(ave);
}

}  // namespace hf
