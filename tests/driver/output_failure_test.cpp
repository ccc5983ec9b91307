// Outputs that cannot be written: a result name linked to /dev/full (no space
// left on the device), a result name that is a folder, and a limit on the size
// of files met in the middle of a run. Each ends the run with exit status 3 and
// one line naming the file and the system's reason, and what was written
// before stays as it was. The control file is the golden case two_blocks,
// which writes every kind of result file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "driver/run_util.hpp"

namespace hf {
namespace {

namespace fs = std::filesystem;
using test::kExe;
using test::RunResult;
using test::ScratchDir;

const std::string kName = "two_blocks";
const std::string kControl = kName + ".ctl";
const fs::path kSource = fs::path(HF_SOURCE_DIR) / "tests" / "cases" / kName / kControl;

// The files of the run that receive one section per block, and those that
// each block rewrites.
const std::vector<std::string> kRunFiles = {kName + ".doc", kName + ".fit", kName + ".dat",
                                            kName + ".par", "fort.7"};
const std::vector<std::string> kBlockFiles = {kName + "_calc.exp", kName + ".dis"};

// The control file with its first block only.
std::string first_block() {
  const std::string all = test::read_file(kSource);
  return all.substr(0, all.find("SECOND BLOCK"));
}

// Every file a run left in its folder, by name.
std::map<std::string, std::string> files_of(const ScratchDir& d) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(d.path()))
    if (e.is_regular_file())
      files[e.path().filename().string()] = d.read(e.path().filename().string());
  return files;
}

// The files of an undisturbed run of the control text with the options.
std::map<std::string, std::string> reference(const std::string& control, const std::string& args) {
  ScratchDir d;
  test::write_file(d / kControl, control);
  const RunResult r = d.run(kExe, args + " " + kControl);
  EXPECT_EQ(r.status, 0) << r.err;
  return files_of(d);
}

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// A name made a link to /dev/full, or a folder, before the run.
struct Case {
  const char* name;
  std::string file;
  bool folder;  // a folder in place of the file, else a link to /dev/full
  std::string args;
  std::string diagnostic;
  // The failure comes after the first block's results are all written: the
  // other run files hold exactly what the first block alone gives. Otherwise
  // they hold a beginning of it.
  bool after_first_block;
};

std::string no_space(const std::string& file) {
  return "hyperfit: cannot write \"" + file + "\": No space left on device\n";
}

const Case kCases[] = {
    {"report", kName + ".doc", false, "", no_space(kName + ".doc"), true},
    {"fit_file", kName + ".fit", false, "", no_space(kName + ".fit"), true},
    {"velocity_table", kName + ".dat", false, "", no_space(kName + ".dat"), true},
    {"parameter_table", kName + ".par", false, "", no_space(kName + ".par"), true},
    {"listing", "fort.7", false, "", no_space("fort.7"), true},
    {"calculated_spectrum", kName + "_calc.exp", false, "", no_space(kName + "_calc.exp"), false},
    {"distribution", kName + ".dis", false, "", no_space(kName + ".dis"), false},
    // The document goes through a temporary file, renamed when it is whole.
    {"json", kName + ".json.part", false, "--json", no_space(kName + ".json"), false},
    {"json_rename", kName + ".json", true, "--json",
     "hyperfit: cannot write \"" + kName + ".json\": Is a directory\n", false},
    {"results_table", kName + ".tsv", false, "--table", no_space(kName + ".tsv"), true},
    {"svg", kName + "_1.svg", false, "--plot", no_space(kName + "_1.svg"), true},
    {"png", kName + "_1.png", false, "--plot", no_space(kName + "_1.png"), true},
    {"opening", kName + ".par", true, "",
     "hyperfit: cannot open \"" + kName + ".par\" for writing: Is a directory\n", false},
};

TEST(OutputFailure, EndsTheRunNamingTheFileAndKeepsWhatWasWritten) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // What the first block alone leaves.
  const auto one = reference(first_block(), "");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDir d;
    fs::copy_file(kSource, d / kControl);
    if (c.folder) {
      fs::create_directory(d / c.file);
    } else {
      fs::create_symlink("/dev/full", d / c.file);
    }
    const RunResult r = d.run(kExe, c.args + " " + kControl);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, c.diagnostic);
    for (const auto& f : kRunFiles) {
      if (f == c.file) continue;
      const std::string got = d.read(f);
      const std::string& want = one.at(f);
      if (c.after_first_block) {
        EXPECT_TRUE(got == want) << f << " is not what the first block alone gives:\n" << got;
      } else {
        EXPECT_TRUE(starts_with(want, got)) << f << " is no beginning of the first block's:\n"
                                            << got;
      }
    }
    // No temporary document is left behind, and a folder in the way stays.
    EXPECT_FALSE(fs::is_regular_file(d / (kName + ".json.part")));
    EXPECT_FALSE(fs::is_symlink(d / (kName + ".json.part")));
    if (c.folder) {
      EXPECT_TRUE(fs::is_directory(d / c.file));
    }
  }
}

// A run that ends on unreadable input keeps its status and message; the
// report that cannot be closed then is reported after it.
TEST(OutputFailure, AfterUnreadableInputIsASecondLine) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ScratchDir d;
  test::write_file(d / "a.ctl", "BAD\n1 x\n");
  fs::create_symlink("/dev/full", d / "a.doc");
  const RunResult r = d.run(kExe, "a.ctl");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "hyperfit: a.ctl:2: block 1, layout record (NCAN NCC ISYM IFORM NPLI): expected an "
            "integer for item 2 of 5, found \"x\"\n" +
                no_space("a.doc"));
}

// Runs the program in the folder with a limit on the size of every file it
// writes (RLIMIT_FSIZE); SIGXFSZ is ignored, so that a write beyond the limit
// fails with EFBIG instead of killing the process.
RunResult run_with_size_limit(const ScratchDir& d, const std::vector<std::string>& args,
                              rlim_t limit) {
  std::vector<std::string> words{kExe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string dir = d.path().string();
  const std::string err_path = (d / ".stderr").string();
  const rlimit rl{limit, limit};
  const pid_t pid = fork();
  if (pid == 0) {
    // Only what is safe between fork and exec.
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_WRONLY);
    if (chdir(dir.c_str()) != 0 || err < 0 || null < 0) _exit(126);
    dup2(null, 1);
    dup2(err, 2);
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &rl);
    execv(kExe.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) ADD_FAILURE() << "cannot run " << kExe;
  RunResult r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.err = test::read_file(err_path);
  fs::remove(err_path);
  return r;
}

std::size_t largest(const std::map<std::string, std::string>& files) {
  std::size_t n = 0;
  for (const auto& [name, text] : files) n = std::max(n, text.size());
  return n;
}

// The limit lies half way between the largest file after the first block and
// the largest after the second: the run fails in the second block.
TEST(OutputFailureMidRun, FileSizeLimitKeepsTheFirstBlock) {
  struct SizeCase {
    const char* name;
    std::string args;
    std::string failing;  // the file the diagnostic names
  };
  const SizeCase cases[] = {
      // The report outgrows the limit at the flush after the second block.
      {"report", "", kName + ".doc"},
      // The document outgrows it first: every other file is complete.
      {"json", "--json", kName + ".json"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto one = reference(first_block(), c.args);
    const auto whole = reference(test::read_file(kSource), c.args);
    const rlim_t limit = (largest(one) + largest(whole)) / 2;
    ASSERT_LT(largest(one), limit);

    ScratchDir d;
    fs::copy_file(kSource, d / kControl);
    std::vector<std::string> args;
    if (!c.args.empty()) args.push_back(c.args);
    args.push_back(kControl);
    const RunResult r = run_with_size_limit(d, args, limit);

    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "hyperfit: cannot write \"" + c.failing + "\": File too large\n");
    // Each run file holds the first block whole and a beginning of the rest.
    for (const auto& f : kRunFiles) {
      const std::string got = d.read(f);
      EXPECT_TRUE(starts_with(got, one.at(f))) << f << " lost the first block";
      EXPECT_TRUE(starts_with(whole.at(f), got)) << f << " holds what the run does not write";
    }
    // The second block wrote these before the failure.
    for (const auto& f : kBlockFiles) EXPECT_TRUE(d.read(f) == whole.at(f)) << f;
    if (!c.args.empty()) {
      // The last whole document: the first block's.
      const auto doc = nlohmann::ordered_json::parse(d.read(kName + ".json"));
      EXPECT_EQ(doc, nlohmann::ordered_json::parse(one.at(kName + ".json")));
      EXPECT_FALSE(d.exists(kName + ".json.part"));
    }
  }
}

}  // namespace
}  // namespace hf
