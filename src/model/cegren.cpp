// Placeholder until the routine is written.
#include "model/cegren.hpp"

namespace hf {

void cegren(std::complex<float>*, std::complex<float>*, int, int) {}

}  // namespace hf
