// Fuzz target: a block as a value, on arbitrary control-file bytes. Whatever
// the reader takes into specifications, the writer either refuses with its own
// error or writes a text that reads back to the same specifications; and the
// JSON form of every specification reads back to it. Nothing is fitted and no
// file is written: the reading alone, in memory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/block_reader.hpp"
#include "spec/spec_error.hpp"
#include "spec/spec_json.hpp"
#include "spec/write_control.hpp"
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
  std::vector<hf::BlockSpec> specs;
  try {
    // A name without a folder: files the blocks name are looked for in the
    // working folder, where there are none.
    specs = hf::read_control_specs(text, "fuzz.ctl");
  } catch (const hf::InputError&) {
    return 0;
  }
  for (std::size_t k = 0; k < specs.size(); ++k) {
    try {
      if (!(hf::spec_from_json(hf::spec_to_json(specs[k]), "block") == specs[k]))
        differs("its JSON form reads back to another block", k);
    } catch (const hf::SpecError&) {
      differs("its JSON form is refused", k);
    }
  }
  std::string written;
  try {
    written = hf::write_control(specs);
  } catch (const hf::SpecError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    differs("the writer refuses what the reader took", 0);
  }
  std::vector<hf::BlockSpec> again;
  try {
    again = hf::read_control_specs(written, "fuzz.ctl");
  } catch (const hf::InputError&) {
    differs("the written text cannot be read", 0);
  }
  if (again.size() != specs.size()) differs("the written text has another number of blocks", 0);
  for (std::size_t k = 0; k < specs.size(); ++k)
    if (!(again[k] == specs[k])) differs("the written text reads back to another block", k);
  return 0;
}
