// Fuzz target: a block as a value, on arbitrary control-file bytes. Whatever
// the reader takes into descriptions, the writer either refuses with its own
// error or writes a text that reads back to the same descriptions; and the
// JSON form of every description reads back to it. Nothing is fitted and no
// file is written: the reading alone, in memory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/block_reader.hpp"
#include "block/description_error.hpp"
#include "block/description_json.hpp"
#include "block/write_control.hpp"
#include "text/errors.hpp"

namespace {

// Stops the fuzzer on a block that does not come back.
[[noreturn]] void differs(const char* what, std::size_t k) {
  std::fprintf(stderr, "block %zu: %s\n", k + 1, what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<hf::BlockDescription> descriptions;
  try {
    // A name without a folder: files the blocks name are looked for in the
    // working folder, where there are none.
    descriptions = hf::read_control_descriptions(text, "fuzz.ctl");
  } catch (const hf::InputError&) {
    return 0;
  }
  for (std::size_t k = 0; k < descriptions.size(); ++k) {
    try {
      if (!(hf::description_from_json(hf::description_to_json(descriptions[k]), "block") ==
            descriptions[k]))
        differs("its JSON form reads back to another block", k);
    } catch (const hf::DescriptionError&) {
      differs("its JSON form is refused", k);
    }
  }
  std::string written;
  try {
    written = hf::write_control(descriptions);
  } catch (const hf::DescriptionError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    differs("the writer refuses what the reader took", 0);
  }
  std::vector<hf::BlockDescription> again;
  try {
    again = hf::read_control_descriptions(written, "fuzz.ctl");
  } catch (const hf::InputError&) {
    differs("the written text cannot be read", 0);
  }
  if (again.size() != descriptions.size())
    differs("the written text has another number of blocks", 0);
  for (std::size_t k = 0; k < descriptions.size(); ++k)
    if (!(again[k] == descriptions[k])) differs("the written text reads back to another block", k);
  return 0;
}
