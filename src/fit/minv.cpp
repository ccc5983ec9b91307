// Placeholder until the routine is written.
#include "fit/minv.hpp"

namespace hf {

void minv(float*, int, float& D) { D = 1.0f; }

}  // namespace hf
