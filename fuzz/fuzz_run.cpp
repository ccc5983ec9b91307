// Fuzz target: a whole run on arbitrary control-file bytes. Every input is
// written to a file in a scratch folder, which is the working folder of the
// process, and run as the control file: the report, the result files and
// fort.7 land there.
#include <sanitizer/lsan_interface.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "driver/run.hpp"

namespace {

namespace fs = std::filesystem;

// The scratch folder, removed when the fuzzer exits. It is kept in the
// environment: an atexit handler takes no argument.
constexpr const char* kScratchVar = "HYPERFIT_FUZZ_SCRATCH";

void remove_scratch() {
  const char* dir = std::getenv(kScratchVar);
  if (dir == nullptr) return;
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// The fuzzer's paths (corpus folders, artifacts, dictionary) are given
// relative to the folder it was started in; they must still name the same
// places once the working folder is the scratch folder. Findings are written
// to the starting folder unless an artifact prefix is given.
std::vector<std::string> absolute_arguments(int argc, char** argv, const fs::path& start) {
  const auto absolute = [&start](std::string_view p) {
    return p.empty() || p.front() == '/' ? std::string(p) : (start / p).string();
  };
  std::vector<std::string> out;
  bool prefix = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (i == 0) {
      out.emplace_back(a);
      continue;
    }
    if (a.front() != '-') {
      out.push_back(absolute(a));
      continue;
    }
    bool done = false;
    for (const std::string_view flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
      if (a.substr(0, flag.size()) != flag) continue;
      std::string value = absolute(a.substr(flag.size()));
      // A prefix that names a folder keeps its final slash.
      if (flag == "-artifact_prefix=" && a.back() == '/') value += '/';
      out.push_back(std::string(flag) + value);
      prefix = prefix || flag != "-dict=";
      done = true;
    }
    if (!done) out.emplace_back(a);
  }
  if (!prefix) out.push_back("-artifact_prefix=" + start.string() + "/");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const fs::path start = fs::current_path();
  std::string tmpl = (fs::temp_directory_path() / "hyperfit-fuzz-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr || chdir(tmpl.c_str()) != 0) {
    std::perror("hyperfit fuzz: scratch folder");
    std::abort();
  }
  setenv(kScratchVar, tmpl.c_str(), 1);
  std::atexit(remove_scratch);

  // The rewritten arguments live as long as the process: the fuzzer keeps
  // pointers to them. They are never freed, so the leak check is told.
  auto* args = new std::vector<std::string>(absolute_arguments(*argc, *argv, start));
  auto* ptrs = new std::vector<char*>();
  for (std::string& a : *args) ptrs->push_back(a.data());
  ptrs->push_back(nullptr);
  __lsan_ignore_object(args);
  __lsan_ignore_object(ptrs);
  *argc = static_cast<int>(args->size());
  *argv = ptrs->data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string control = "fuzz.ctl";
  {
    std::ofstream f(control, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // Console lines and diagnostics are thrown away: a stream without a buffer.
  std::ostream null(nullptr);
  const int status = hf::run(control, {}, null, null);
  if (status < 0 || status > 2) std::abort();
  return 0;
}
