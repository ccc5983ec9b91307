// Placeholder until the routine is written.
#include "text/list_writer.hpp"

namespace hf {

std::vector<std::string> list_lines(std::span<const Item>) { return {}; }
std::string list_real(float) { return {}; }

}  // namespace hf
