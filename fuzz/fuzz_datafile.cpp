// Fuzz target: the data-file readers on arbitrary bytes in memory, with the
// format found from the content and with each format named, and with the
// options a FILE line can give. A reader either returns counts in range or
// throws DataFileError; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/data_file.hpp"

namespace {

void read(std::string_view bytes, const hf::DataFileOptions& o) {
  try {
    const hf::DataFileContent c = hf::read_data_file(bytes, o);
    for (int v : c.counts)
      if (v < 0 || v > hf::kMaxDataCount) std::abort();
    if (c.last_line < 0) std::abort();
    const auto n = static_cast<int>(c.counts.size());
    if (n > 0 && hf::take_counts(c, 1, n).size() != c.counts.size()) std::abort();
    if (n > 0 && hf::first_position(c, o, n) != 1) std::abort();
    if (n > 1) {
      // One fewer than there are, none chosen: refused at the first row.
      try {
        hf::first_position(c, o, n - 1);
        std::abort();
      } catch (const hf::DataFileError& e) {
        if (e.line() < 1 || c.rows < 1 || c.columns < 1) std::abort();
      }
    }
    hf::take_counts(c, 2, n);  // one more than there are: throws
    std::abort();
  } catch (const hf::DataFileError& e) {
    if (e.line() < 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  hf::DataFileOptions o;
  read(bytes, o);
  for (hf::DataFormat f : {hf::DataFormat::Columns, hf::DataFormat::Spe, hf::DataFormat::Mca,
                           hf::DataFormat::Mpa}) {
    o.format = f;
    read(bytes, o);
  }
  o = {};
  o.skip = 1;
  o.column = 2;
  o.section = 1;
  read(bytes, o);
  return 0;
}
