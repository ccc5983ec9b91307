// End-to-end cases of tests/cases/: each folder NAME holds a control file
// NAME.ctl and, in expected/, every file a run of it writes, with its console
// output as console.txt. The run is made in a scratch folder, the control file
// named by fichier.tmp; every expected file must come out line for line, and
// no other file may appear. tools/update_golden.sh rewrites expected/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "driver/run_util.hpp"

namespace hf {
namespace {

namespace fs = std::filesystem;
using test::kExe;
using test::ScratchDir;

const fs::path kCases = fs::path(HF_SOURCE_DIR) / "tests" / "cases";
const std::string kGen = std::string(HF_BINARY_DIR) + "/hfgen";

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kCases))
    if (e.is_directory()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

std::string shell_output(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "(cannot run: " + cmd + ")";
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// A unified diff of the expected file against the produced one.
std::string unified_diff(const fs::path& expected, const fs::path& produced,
                         const std::string& name) {
  return shell_output("diff -u --label 'expected/" + name + "' --label 'produced/" + name + "' '" +
                      expected.string() + "' '" + produced.string() + "'");
}

class Golden : public testing::TestWithParam<std::string> {};

TEST_P(Golden, EveryOutputFileAsExpected) {
  const std::string name = GetParam();
  const fs::path src = kCases / name;
  const fs::path expected = src / "expected";
  ASSERT_TRUE(fs::exists(src / (name + ".ctl"))) << name;
  ASSERT_TRUE(fs::is_directory(expected)) << name;

  const ScratchDir run;
  fs::copy_file(src / (name + ".ctl"), run / (name + ".ctl"));
  test::write_file(run / "fichier.tmp", "'" + name + ".ctl'\n");
  const test::RunResult r = run.run(kExe);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  std::set<std::string> produced = files_in(run.path());
  produced.erase(name + ".ctl");
  produced.erase("fichier.tmp");
  // The console goes beside the produced files, under the expected name,
  // once the set of files the run wrote is known.
  const ScratchDir console;
  test::write_file(console / "console.txt", r.out);
  produced.insert("console.txt");

  const std::set<std::string> wanted = files_in(expected);
  for (const auto& f : produced)
    if (wanted.count(f) == 0) ADD_FAILURE() << "unexpected file " << f;
  for (const auto& f : wanted) {
    if (produced.count(f) == 0) {
      ADD_FAILURE() << "missing file " << f;
      continue;
    }
    const fs::path got = (f == "console.txt" ? console.path() : run.path()) / f;
    if (test::read_file(got) != test::read_file(expected / f))
      ADD_FAILURE() << f << " differs:\n" << unified_diff(expected / f, got, f);
  }
}

// The control files are made by make.sh from the true models beside them;
// a committed control file must be what its sources give.
TEST_P(Golden, ControlFileRegeneratedFromItsSources) {
  const std::string name = GetParam();
  const ScratchDir out;
  const std::string cmd = "sh '" + (kCases / name / "make.sh").string() + "' '" + kGen + "' '" +
                          out.path().string() + "' 2>&1";
  const std::string log = shell_output(cmd);
  ASSERT_TRUE(out.exists(name + ".ctl")) << log;
  EXPECT_EQ(out.read(name + ".ctl"), test::read_file(kCases / name / (name + ".ctl")))
      << name << ".ctl is not what make.sh gives";
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
}  // namespace hf
