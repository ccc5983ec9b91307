// Helpers shared by the spectrum-data tests: a Records with the control file
// and the listing units attached to memory, and count lines written
// independently of the program's own listing routine.
#pragma once

#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/records.hpp"

namespace hf::test {

// Relative tolerance for single-precision results of a few operations.
inline constexpr float kRelTol = 8.0f * std::numeric_limits<float>::epsilon();

struct DataRun {
  // Declared first: the records' streams flush the console when destroyed.
  std::unique_ptr<std::ostringstream> console = std::make_unique<std::ostringstream>();
  std::unique_ptr<Records> r = std::make_unique<Records>();

  explicit DataRun(const std::string& control) {
    r->io.attach_input(9, LineSource("test.ctl", control));
    r->io.attach(12, std::make_unique<std::ostringstream>());
    r->io.attach(7, std::make_unique<std::ostringstream>());
    r->io.set_console(*console);
  }
  std::string text(int unit) { return dynamic_cast<std::ostringstream&>(r->io.out(unit)).str(); }
};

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
