// Placeholder until the routine is written.
#include "text/reader.hpp"

namespace hf {

std::optional<std::string> read_title(LineSource&) { return std::nullopt; }
void read_count_line(LineSource&, int, int, int*, std::string_view) {}
int count_fields(int IFORM) { return IFORM == 3 ? 10 : 8; }

}  // namespace hf
