#include "driver/run.hpp"

namespace hf {

int main_entry(int, char**) { return 0; }

}  // namespace hf
