/*
 * Tests two functions. derive_names turns a control file path into the names of the run's other
 * files. name_collisions compares input and result paths and reports any two that name one file.
 * The collision test builds one scratch folder with links, then runs every case against it. Each
 * case expects its messages in order, matched by prefix only.
 */
#include "driver/names.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/run_util.hpp"

namespace hf {
namespace {

namespace fs = std::filesystem;

struct NameCase {
  const char* control;
  const char* report;
  const char* calc;
  const char* listing;
};

// Only a point in the last path part is cut: "dir.v1/essai" keeps "dir.v1" and gains ".doc", and
// "essai." loses its bare final point.
TEST(DeriveNames, CutAtLastPointOfTheFileNamePart) {
  const NameCase cases[] = {
      {"essai.ctl", "essai.doc", "essai_calc.exp", "essai.fort7"},
      {"./essai.ctl", "./essai.doc", "./essai_calc.exp", "./essai.fort7"},
      {"../data/run.ctl", "../data/run.doc", "../data/run_calc.exp", "../data/run.fort7"},
      {"fe.run1.ctl", "fe.run1.doc", "fe.run1_calc.exp", "fe.run1.fort7"},
      {"dir.v1/essai", "dir.v1/essai.doc", "dir.v1/essai_calc.exp", "dir.v1/essai.fort7"},
      {"../x.y/fe", "../x.y/fe.doc", "../x.y/fe_calc.exp", "../x.y/fe.fort7"},
      {"essai", "essai.doc", "essai_calc.exp", "essai.fort7"},
      {"essai.", "essai.doc", "essai_calc.exp", "essai.fort7"},
      {"/abs/path/fe.txt", "/abs/path/fe.doc", "/abs/path/fe_calc.exp", "/abs/path/fe.fort7"},
  };
  for (const auto& c : cases) {
    const RunNames n = derive_names(c.control);
    EXPECT_EQ(n.control, c.control);
    EXPECT_EQ(n.report, c.report) << c.control;
    EXPECT_EQ(n.calc, c.calc) << c.control;
    EXPECT_EQ(n.listing, c.listing) << c.control;
  }
}

// With two points in the name, only ".ctl" goes: the stem stays "fe.run1" and each ending is added
// to it.
TEST(DeriveNames, EveryEnding) {
  const RunNames n = derive_names("fe.run1.ctl");
  EXPECT_EQ(n.fit, "fe.run1.fit");
  EXPECT_EQ(n.table, "fe.run1.dat");
  EXPECT_EQ(n.params, "fe.run1.par");
  EXPECT_EQ(n.dist, "fe.run1.dis");
  EXPECT_EQ(n.results, "fe.run1.tsv");
  EXPECT_EQ(n.stem, "fe.run1");
}

// Paths that name one file in different ways, in a folder holding a.ctl, a
// folder sub, a symbolic link link.ctl and a hard link hard.ctl to a.ctl, a
// link alias to the folder sub, and a link dangling.doc to b.doc, which does
// not exist.
struct CollisionCase {
  const char* name;
  std::vector<const char*> inputs;   // each the control file of its run
  std::vector<const char*> results;  // of runs 0, 1, ... in turn
  // Prefixes of the expected messages, in order; an empty list means the paths name distinct
  // files.
  std::vector<const char*> messages;
};

TEST(NameCollisions, SameFileUnderEveryName) {
  test::ScratchDir d;
  test::write_file(d / "a.ctl", "");
  fs::create_directory(d / "sub");
  // The link's target is relative, so it resolves from the scratch folder and names a.ctl there.
  fs::create_symlink("a.ctl", d / "link.ctl");
  fs::create_hard_link(d / "a.ctl", d / "hard.ctl");
  fs::create_directory_symlink("sub", d / "alias");
  // b.doc is never created, so this case shows a result reached through a link to a missing file
  // still collides with that file's own name.
  fs::create_symlink("b.doc", d / "dangling.doc");
  const CollisionCase cases[] = {
      {"clear", {"a.ctl"}, {"a.doc", "sub/a.doc", "a.ctl.doc"}, {}},
      {"the input itself", {"a.ctl"}, {"a.ctl"}, {"R0 a.ctl would overwrite I0 a.ctl"}},
      {"point", {"a.ctl"}, {"./a.ctl"}, {"R0 ./a.ctl would overwrite I0 a.ctl"}},
      {"point point", {"a.ctl"}, {"sub/../a.ctl"}, {"R0 sub/../a.ctl would overwrite I0 a.ctl"}},
      {"symbolic link", {"a.ctl"}, {"link.ctl"}, {"R0 link.ctl would overwrite I0 a.ctl"}},
      {"hard link", {"a.ctl"}, {"hard.ctl"}, {"R0 hard.ctl would overwrite I0 a.ctl"}},
      {"input of another run",
       {"a.ctl", "x.ctl"},
       {"x.ctl"},
       {"R0 x.ctl would overwrite I1 x.ctl"}},
      {"two runs, once for the pair",
       {"a.ctl", "a.txt"},
       {"a.doc", "a.fit", "a.doc", "a.fit"},
       {"R0 a.doc and R1 a.doc are the same file"}},
      {"folder through a link",
       {},
       {"sub/n.doc", "alias/n.doc"},
       {"R0 sub/n.doc and R1 alias/n.doc are the same file"}},
      {"dangling link",
       {},
       {"dangling.doc", "b.doc"},
       {"R0 dangling.doc and R1 b.doc are the same file"}},
  };
  for (const auto& c : cases) {
    std::vector<NamedFile> inputs, results;
    for (const char* p : c.inputs) {
      const int run = static_cast<int>(inputs.size());
      // The label "I<run> <path>" is what each expected message starts with, and the run is the
      // input's position.
      inputs.push_back({(d / p).string(), "I" + std::to_string(run) + " " + p, run});
    }
    // Two results a run when there are four, one otherwise.
    const std::size_t per_run = c.results.size() == 4 ? 2 : 1;
    for (std::size_t k = 0; k < c.results.size(); ++k) {
      // With four results, k / 2 gives runs 0, 0, 1, 1; otherwise each result is its own run, so
      // result 1 is run 1.
      const int run = static_cast<int>(k / per_run);
      results.push_back(
          {(d / c.results[k]).string(), "R" + std::to_string(run) + " " + c.results[k], run});
    }
    const auto got = name_collisions(inputs, results);
    ASSERT_EQ(got.size(), c.messages.size()) << c.name;
    // rfind with position 0 only matches at the start, so text after the expected prefix is not
    // checked.
    for (std::size_t k = 0; k < got.size(); ++k)
      EXPECT_EQ(got[k].rfind(c.messages[k], 0), 0u) << c.name << ": " << got[k];
  }
  // Nothing was created.
  EXPECT_FALSE(d.exists("b.doc"));
  // a.doc is a result path in "clear", so its absence shows that the check does not create files
  // it looks at.
  EXPECT_FALSE(d.exists("a.doc"));
}

}  // namespace
}  // namespace hf
