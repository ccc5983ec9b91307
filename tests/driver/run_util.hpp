// Runs the real executable in a fresh temporary folder and collects what it
// wrote: exit status, console, error stream and result files; makes the
// control files it reads from true models with hfgen.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/lines.hpp"

namespace hf::test {

// The program under test, the source tree and the build tree (where hfgen is).
inline const std::string kExe = HF_EXE;
inline const std::string kSource = HF_SOURCE_DIR;
inline const std::string kBinary = HF_BINARY_DIR;
// The true models and control-file heads of the fit tests.
inline const std::string kFits = std::string(HF_SOURCE_DIR) + "/tests/driver/fits/";

struct RunResult {
  int status = -1;
  std::string out;  // console
  std::string err;  // error stream
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// A scratch folder removed at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hyperfit-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  std::string read(const std::string& name) const { return read_file(path_ / name); }
  bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

  // Runs an executable with arguments in this folder.
  RunResult run(const std::string& exe, const std::string& args = "") const {
    const std::string cmd = "cd '" + path_.string() + "' && '" + exe + "' " + args +
                            " > .stdout 2> .stderr < /dev/null";
    const int rc = std::system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = read(".stdout");
    r.err = read(".stderr");
    std::filesystem::remove(path_ / ".stdout");
    std::filesystem::remove(path_ / ".stderr");
    return r;
  }

 private:
  std::filesystem::path path_;
};

// Writes `model` (a block without counts) as true.model and `head` (a block up
// to its counts) as NAME.head into d, and makes the control file NAME.ctl of
// them with hfgen and its `options` (base line, noise start, ...).
inline void generate(const ScratchDir& d, const std::string& name, const std::string& model,
                     const std::string& head, const std::string& options) {
  write_file(d / "true.model", model);
  write_file(d / (name + ".head"), head);
  const RunResult g = d.run(kBinary + "/hfgen",
                            options + " --header " + name + ".head -o " + name + ".ctl true.model");
  EXPECT_EQ(g.status, 0) << g.err;
}

}  // namespace hf::test
