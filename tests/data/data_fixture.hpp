// Count lines for the spectrum-data tests, written independently of the
// program's own listing routine.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace hf::test {

// Count lines holding counts[0..] (channel 1 first) in layout IFORM with NCC
// counts per line; a short last line is filled with `fill`.
inline std::string count_lines(const std::vector<int>& counts, int IFORM, int NCC, int fill = 0) {
  std::string out;
  char buf[32];
  for (std::size_t c = 0; c < counts.size(); c += static_cast<std::size_t>(NCC)) {
    std::snprintf(buf, sizeof buf, "%4d", static_cast<int>(c + 1));
    out += buf;
    for (std::size_t k = c; k < c + static_cast<std::size_t>(NCC); ++k) {
      const int v = k < counts.size() ? counts[k] : fill;
      std::snprintf(buf, sizeof buf, IFORM == 3 ? "%7d" : IFORM == 2 ? "%8d " : "%8d", v);
      out += buf;
    }
    out += '\n';
  }
  return out;
}

}  // namespace hf::test
