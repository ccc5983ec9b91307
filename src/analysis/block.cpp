/*
 * Checks whether a block's velocity step is usable, and writes an abandon message to both the
 * report and the console.
 */
#include "analysis/block.hpp"

#include <cmath>

namespace hf {

bool velocity_step_usable(real CN) {
  // isnormal refuses 0, subnormals, infinity and NaN; fabs lets a negative step pass too.
  return std::isnormal(CN) && std::fabs(CN) >= kMinVelocityStep;
}

void write_abandon(Records& r, const std::string& message) {
  r.io.write(r.report(), "(1X,A)", message);
  r.io.list(Io::kConsole, message);
}

}  // namespace hf
