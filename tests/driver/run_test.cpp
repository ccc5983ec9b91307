// The run driver end to end: control-file name, run files, banner, block
// echoes, abandoned blocks, unreadable input, result names and several
// control files in one command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/limits.hpp"
#include "driver/run_util.hpp"

namespace hf {
namespace {

using test::kExe;
using test::kSource;
using test::lines_of;
using test::RunResult;
using test::ScratchDir;

std::string pad64(const std::string& s) { return s + std::string(64 - s.size(), ' '); }

// A block without counts (IOPT(10) = 1) of NCAN channels and NS subspectra.
std::string calc_block(const std::string& title, int ncan, const std::string& subspectra,
                       int ns = 1) {
  return title + "\n" + std::to_string(ncan) + " 8 0 1 513\n0.078125 " + std::to_string(ns) +
         " 0 0 0.0\n0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0\n" + subspectra;
}

const std::string kSextet =
    "0.0 0.12 50000 0 330 0 0 0 0 0 0\n"
    "1 0 1 0 1 0 0 0 0 0 0\n";

TEST(RunFiles, MissingControlFileIsNotCreated) {
  ScratchDir d;
  const RunResult r = d.run(kExe, "absent.ctl");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("absent.ctl"), std::string::npos) << r.err;
  EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
  EXPECT_FALSE(d.exists("absent.ctl"));
  EXPECT_FALSE(d.exists("absent.doc"));
}

TEST(RunFiles, MissingOrEmptyFichierTmp) {
  {
    ScratchDir d;
    const RunResult r = d.run(kExe);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("fichier.tmp"), std::string::npos) << r.err;
    EXPECT_FALSE(d.exists("fichier.tmp"));
  }
  {
    ScratchDir d;
    test::write_file(d / "fichier.tmp", "");
    const RunResult r = d.run(kExe);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("fichier.tmp"), std::string::npos) << r.err;
  }
}

TEST(RunFiles, EmptyControlFileGivesTheBannerOnly) {
  ScratchDir d;
  test::write_file(d / "fichier.tmp", "'essai.ctl'\n");
  test::write_file(d / "essai.ctl", "");
  const RunResult r = d.run(kExe);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.read("essai.doc"), " Version mai 2001 \n");
  for (const char* f : {"essai.fit", "essai.dat", "essai.par"}) {
    EXPECT_TRUE(d.exists(f)) << f;
    EXPECT_EQ(d.read(f), "") << f;
  }
  EXPECT_FALSE(d.exists("essai_calc.exp"));
}

TEST(RunFiles, HelpAndBadOptions) {
  ScratchDir d;
  RunResult r = d.run(kExe, "--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: hyperfit"), std::string::npos);
  EXPECT_NE(r.out.find("-j N"), std::string::npos);
  EXPECT_NE(r.out.find("3 a result file could not be written"), std::string::npos);
  for (const char* bad : {"--bogus", "-j 0", "-j x", "-j", "-j2x a.ctl"}) {
    r = d.run(kExe, bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find(std::string(bad).substr(0, 2)), std::string::npos) << bad;
    EXPECT_NE(r.err.find("usage: hyperfit"), std::string::npos) << bad;
  }
}

TEST(BlockEcho, TwoBlocksEchoEveryRecordInOrder) {
  ScratchDir d;
  test::write_file(d / "two.ctl",
                   calc_block("FIRST BLOCK", 16, "", 0) + calc_block("SECOND BLOCK", 32, kSextet));
  const RunResult r = d.run(kExe, "two.ctl");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rep = lines_of(d.read("two.doc"));
  ASSERT_GT(rep.size(), 8u);
  // Banner, title by (16A4), layout, scale, options, zones and an empty line.
  EXPECT_EQ(rep[0], " Version mai 2001 ");
  EXPECT_EQ(rep[1], pad64("FIRST BLOCK"));
  EXPECT_EQ(rep[2], std::string(" ") + "  NCAN=" + "  16" + " NCC=" + " 8" + " ISYM=" + " 0" +
                        " NPLI=" + " 513");
  EXPECT_EQ(rep[3], std::string(" ") + "  CN=" + "0.07812" + "  NS =" + " 0" + "  NS1 = " + " 0" +
                        "  NS2=" + " 0" + "  HBRUIT=" + "   0.00000");
  std::string options = std::string("  ") + " OPTIONS ";
  for (int k = 1; k <= 20; ++k) options += k == 10 ? "  1" : "  0";
  EXPECT_EQ(rep[4], options);
  std::string zones = std::string("  ") + "       IZ";
  for (int k = 1; k <= 10; ++k) zones += "  0";
  EXPECT_EQ(rep[5], zones);
  EXPECT_EQ(rep[6], "");

  // The second block: title, then the subspectrum's header, values and flags.
  std::size_t i = 0;
  while (i < rep.size() && rep[i] != pad64("SECOND BLOCK")) ++i;
  ASSERT_LT(i + 9, rep.size());
  EXPECT_EQ(rep[i + 1], std::string(" ") + "  NCAN=" + "  32" + " NCC=" + " 8" + " ISYM=" + " 0" +
                            " NPLI=" + " 513");
  EXPECT_EQ(rep[i + 2], std::string(" ") + "  CN=" + "0.07812" + "  NS =" + " 1" +
                            "  NS1 = " + " 0" + "  NS2=" + " 0" + "  HBRUIT=" + "   0.00000");
  EXPECT_EQ(rep[i + 6], std::string(5, ' ') + "DI" + std::string(8, ' ') + "GA" +
                            std::string(7, ' ') + "H1" + std::string(10, ' ') + " SQ" +
                            std::string(7, ' ') + "CH" + std::string(10, ' ') + "ETA" +
                            std::string(6, ' ') + "TETA" + std::string(6, ' ') + "GAMA" +
                            std::string(6, ' ') + "BETA" + std::string(5, ' ') + "ALFA" +
                            std::string(5, ' ') + "MONOC");
  EXPECT_EQ(rep[i + 7], std::string(3, ' ') + "0.000" + "     0.120" + "   50000.000" +
                            "     0.000" + "   330.000" + "     0.000" + "     0.000" +
                            "     0.000" + "     0.000" + "     0.000" + "       0");
  EXPECT_EQ(rep[i + 8],
            std::string("  NB  ") + "  1  0  1  0  1  0  0  0  0  0" + "    " + " IOGV  " + " 0");
  EXPECT_EQ(rep[i + 9], "");

  // Console: the layout and flag lines of the second block.
  const auto con = lines_of(r.out);
  bool layout = false, flags = false;
  for (const auto& line : con) {
    layout = layout || line == " NCAN= 32NCC= 8ISYM= 0";
    flags = flags || line == " NB  1 0 1 0 1 0 0 0 0 0IOGV 0";
  }
  EXPECT_TRUE(layout) << r.out;
  EXPECT_TRUE(flags) << r.out;

  // Each result file has a section per block.
  const std::string fit = d.read("two.fit");
  EXPECT_EQ(fit.find("GRAFIK"), 0u);
  EXPECT_NE(fit.find("GRAFIK", 1), std::string::npos);
}

// A block that is abandoned is read past to its end: the next block is read as
// written, and the blocks before it keep their results.
struct AbandonCase {
  const char* name;
  std::string block;
  std::string message;  // part of the report line
};

TEST(AbandonedBlocks, NextBlockIsReadAsWritten) {
  std::string many;
  for (int l = 1; l <= kMaxSubspectra + 1; ++l) many += kSextet;
  std::string adjusted;  // 34 subspectra of 3 adjusted values: 103 parameters
  for (int l = 1; l <= 34; ++l) adjusted += kSextet;
  // One raw channel more than the table: read past line by line.
  std::string counts_over;
  for (int j = 0; j < (kMaxRawChannels + 1 + 7) / 8; ++j)
    counts_over += "   1   10000   10000   10000   10000   10000   10000   10000   10000\n";
  const AbandonCase cases[] = {
      {"NS above the table", calc_block("TOO MANY", 64, many, kMaxSubspectra + 1),
       "NOMBRE DE SOUS-SPECTRES"},
      {"NP above the table", calc_block("TOO MANY PARAMETERS", 64, adjusted, 34),
       "NOMBRE DE PARAMETRES AJUSTABLES SUPERIEUR A " + std::to_string(kMaxParams)},
      {"flag 9",
       calc_block("FLAG", 64, "0.0 0.12 50000 0 330 0 0 0 0 0 0\n9 0 1 0 1 0 0 0 0 0 0\n"),
       "NB(1) = 9"},
      {"IOGV 7",
       calc_block("IOGV", 64, "0.0 0.12 50000 0 330 0 0 0 0 0 0\n1 0 1 0 1 0 0 0 0 0 7\n"),
       "IOGV = 7"},
      {"tie on subspectrum 1",
       calc_block("TIE", 64, "0.0 0.12 50000 0 330 0 0 0 0 0 0\n2 0 1 0 1 0 0 0 0 0 0\n"),
       "tied (flag 2)"},
      {"NCAN above the table",
       "BIG\n" + std::to_string(kMaxRawChannels + 1) +
           " 8 1 1 513\n0.078125 0 0 0 0.0\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n0 0 0 0 0 "
           "0 0 0 0 0\n" +
           counts_over,
       "NCAN"},
  };
  for (const auto& c : cases) {
    ScratchDir d;
    test::write_file(d / "a.ctl",
                     calc_block("BEFORE", 16, "", 0) + c.block + calc_block("AFTER", 32, kSextet));
    const RunResult r = d.run(kExe, "a.ctl");
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    const std::string rep = d.read("a.doc");
    const std::size_t at = rep.find(c.message);
    EXPECT_NE(at, std::string::npos) << c.name << "\n" << rep;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name;
    // The block after it is echoed and fitted: its title and a result section.
    EXPECT_NE(rep.find(pad64("AFTER")), std::string::npos) << c.name;
    const auto par = lines_of(d.read("a.par"));
    EXPECT_EQ(par.size(), 2u + 0u + 2u + 1u) << c.name;  // BEFORE: 0 rows, AFTER: 1 row
  }
}

TEST(UnreadableInput, DiagnosticNamesFileLineAndRecord) {
  ScratchDir d;
  test::write_file(d / "bad.ctl", calc_block("GOOD", 16, "", 0) +
                                      "BAD\n16 8 0 1 513\n0.078125 0 0 0 0.0\n0 0 x 0\n");
  const RunResult r = d.run(kExe, "bad.ctl");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
  EXPECT_NE(r.err.find("bad.ctl:9"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("options"), std::string::npos) << r.err;
  // The first block's results are complete.
  EXPECT_EQ(lines_of(d.read("bad.par")).size(), 2u);
  EXPECT_EQ(d.read("bad.fit").find("GRAFIK"), 0u);
}

TEST(UnreadableInput, EndOfFileInsideABlock) {
  ScratchDir d;
  test::write_file(d / "cut.ctl", "CUT\n16 8 0 1 513\n0.078125 1 0 0 0.0\n");
  const RunResult r = d.run(kExe, "cut.ctl");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("end of file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("options"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace hf

namespace hf {
namespace {

// A control file whose second block stops the run with "pas bien !" (a
// spin-structure modulus above 1) before the third is read.
std::string stop_control() {
  const std::string kind4 =
      "KIND 4 WITH A MODULUS ABOVE 1\n32 8 0 1 513\n0.078125 3 0 0 0.0\n"
      "0 0 0 0 4 0 0 0 0 1 0 0 0 0 0 0 0 0 10001 0\n0 0 0 0 0 0 0 0 0 0\n"
      "0.0 0.12 50000 0 330 0 0 0 0 0 0\n1 0 0 0 0 0 0 0 0 0 0\n"
      "0.0 0.12 50000 0 330 0 0 0 0 0 0\n0 0 0 3 3 0 0 0 0 0 0\n"
      "0.0 0.12 50000 0 330 0 0 0 0 0 0\n0 0 0 3 3 0 0 0 0 0 0\n";
  return calc_block("FIRST", 32, kSextet) + kind4 + calc_block("NEVER READ", 32, kSextet);
}

// A spin-structure modulus above 1 stops the run with "pas bien !": the
// message on the error stream, a failure status, and the blocks before it
// complete in every result file.
TEST(StopRun, PasBienEndsTheRunWithEarlierBlocksComplete) {
  ScratchDir d;
  test::write_file(d / "s.ctl", stop_control());
  const RunResult r = d.run(kExe, "s.ctl");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "STOP pas bien ! statement executed\n");
  EXPECT_EQ(lines_of(d.read("s.par")).size(), 3u);
  EXPECT_EQ(lines_of(d.read("s.dat")).size(), 33u);
  EXPECT_EQ(d.read("s.doc").find(pad64("NEVER READ")), std::string::npos);
}

}  // namespace
}  // namespace hf

namespace hf {
namespace {

// Blank lines after the last block begin no block; a blank title followed by
// more records still begins one.
TEST(BlockLoop, TrailingBlankLinesEndTheFile) {
  ScratchDir d;
  test::write_file(d / "t.ctl", calc_block("ONLY", 32, kSextet) + "\n   \n\n");
  const RunResult r = d.run(kExe, "t.ctl");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(d.read("t.par")).size(), 3u);
}

// A refit (IOPT(10) = 2) fits the spectrum of the block before over its own
// channels.
TEST(BlockLoop, RefitKeepsTheChannelsOfThePrecedingSpectrum) {
  ScratchDir d;
  std::string counts;
  for (int c = 1; c <= 64; c += 8) {
    char line[80];
    std::snprintf(line, sizeof line, "%4d%8d%8d%8d%8d%8d%8d%8d%8d\n", c, 1000, 1000, 990, 950, 900,
                  950, 990, 1000);
    counts += line;
  }
  const std::string first =
      "FIRST\n64 8 0 1 513\n0.1 1 0 0 0.0\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
      "0 0 0 0 0 0 0 0 0 0\n0 0.2 50 0 0 0 0 0 0 0 0\n0 0 1 0 0 0 0 0 0 0 0\n" +
      counts;
  const std::string refit =
      "REFIT\n64 8 0 1 513\n0.1 1 0 0 0.0\n0 0 0 0 0 0 0 0 0 2 0 0 0 0 0 0 0 0 0 0\n"
      "0 0 0 0 0 0 0 0 0 0\n0 0.2 60 0 0 0 0 0 0 0 0\n0 0 1 0 0 0 0 0 0 0 0\n";
  test::write_file(d / "r.ctl", first + refit);
  const RunResult r = d.run(kExe, "r.ctl");
  ASSERT_EQ(r.status, 0) << r.err;
  // Two velocity-table sections of 64 channels each, with their headings.
  EXPECT_EQ(lines_of(d.read("r.dat")).size(), 2u * 65u);
}

}  // namespace
}  // namespace hf

namespace hf {
namespace {

namespace fs = std::filesystem;

std::string example(const std::string& name) {
  return test::read_file(kSource + "/examples/" + name);
}

// Every file of a folder, by name, with its contents.
std::map<std::string, std::string> contents(const ScratchDir& d) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(d.path()))
    files[e.path().filename().string()] = test::read_file(e.path());
  return files;
}

// What a control file gives when it is run alone in a folder of its own.
struct Alone {
  RunResult result;
  std::map<std::string, std::string> files;
};

Alone run_alone(const std::string& name, const std::string& text, const std::string& options) {
  ScratchDir d;
  test::write_file(d / name, text);
  Alone a;
  a.result = d.run(kExe, options + " " + name);
  a.files = contents(d);
  return a;
}

// Several control files in one folder, one command: each run writes what it
// writes alone, its secondary listing under its own name in place of fort.7,
// and its console lines together under a heading, in the order of the command.
TEST(SeveralControlFiles, EachRunWritesWhatItWritesAlone) {
  const std::vector<std::string> names = {"doublet.ctl", "two_sites.ctl"};
  struct Case {
    const char* jobs;
    const char* options;
  };
  for (const Case c : {Case{"", ""}, Case{"-j 2", ""}, Case{"-j2", "--plot --json --table"}}) {
    SCOPED_TRACE(std::string(c.jobs) + " " + c.options);
    std::map<std::string, std::string> expected;
    std::string out;
    for (const auto& name : names) {
      const Alone a = run_alone(name, example(name), c.options);
      ASSERT_EQ(a.result.status, 0) << a.result.err;
      ASSERT_EQ(a.files.count("fort.7"), 1u);
      for (const auto& [file, text] : a.files)
        expected[file == "fort.7" ? name.substr(0, name.find('.')) + ".fort7" : file] = text;
      out += "==> " + name + " <==\n" + a.result.out;
    }
    ScratchDir d;
    for (const auto& name : names) test::write_file(d / name, example(name));
    const RunResult r =
        d.run(kExe, std::string(c.options) + " " + c.jobs + " doublet.ctl two_sites.ctl");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, out);
    const auto got = contents(d);
    for (const auto& [file, text] : got) {
      const auto it = expected.find(file);
      if (it == expected.end())
        ADD_FAILURE() << "unexpected file " << file;
      else
        EXPECT_TRUE(text == it->second) << file << " differs from the run alone";
    }
    EXPECT_EQ(got.size(), expected.size());
  }
}

// Every run is made, whatever the runs before it gave; the status is the
// highest; each run's error lines come out under its heading.
TEST(SeveralControlFiles, StatusIsTheHighestAndEveryRunIsMade) {
  const std::string bad =
      calc_block("GOOD", 16, "", 0) + "BAD\n16 8 0 1 513\n0.078125 0 0 0 0.0\n0 0 x 0\n";
  const Alone good = run_alone("doublet.ctl", example("doublet.ctl"), "");
  struct Case {
    const char* args;
    int status;
  };
  for (const Case c :
       {Case{"-j 2 bad.ctl doublet.ctl stop.ctl", 2}, Case{"stop.ctl doublet.ctl", 1}}) {
    SCOPED_TRACE(c.args);
    ScratchDir d;
    test::write_file(d / "bad.ctl", bad);
    test::write_file(d / "stop.ctl", stop_control());
    test::write_file(d / "doublet.ctl", example("doublet.ctl"));
    const RunResult r = d.run(kExe, c.args);
    EXPECT_EQ(r.status, c.status);
    for (const char* f : {"doublet.doc", "doublet.fit", "doublet.dat", "doublet.par"})
      EXPECT_TRUE(d.read(f) == good.files.at(f)) << f;
    EXPECT_NE(r.err.find("==> stop.ctl <==\nSTOP pas bien ! statement executed\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("==> doublet.ctl <==\n" + good.result.out), std::string::npos);
    // The stopped run's first block is complete.
    EXPECT_EQ(lines_of(d.read("stop.par")).size(), 3u);
    if (c.status == 2) {
      EXPECT_NE(r.err.find("==> bad.ctl <==\nhyperfit: bad.ctl:9"), std::string::npos) << r.err;
      EXPECT_LT(r.out.find("==> bad.ctl <=="), r.out.find("==> doublet.ctl <=="));
      EXPECT_LT(r.out.find("==> doublet.ctl <=="), r.out.find("==> stop.ctl <=="));
    }
  }
}

// A result name that is an input, or a result of another run, ends the command
// before anything is written: the folder is left as it was, and the message
// names both files.
TEST(ResultNames, CollisionWritesNothing) {
  struct Case {
    const char* name;
    std::vector<const char*> files;                          // control files made
    std::vector<std::pair<const char*, const char*>> links;  // link, target
    const char* fichier_tmp;                                 // nullptr: none
    const char* args;
    const char* message;
    const char* text = nullptr;  // of the control files; nullptr: the doublet example
  };
  const Case cases[] = {
      {"report is the control file",
       {"r.doc"},
       {},
       nullptr,
       "r.doc",
       "the report \"r.doc\" of control file \"r.doc\" would overwrite the control file "
       "\"r.doc\""},
      {"velocity table is the control file",
       {"x.dat"},
       {},
       nullptr,
       "x.dat",
       "the velocity table \"x.dat\" of control file \"x.dat\" would overwrite the control file "
       "\"x.dat\""},
      {"named in fichier.tmp",
       {"r.doc"},
       {},
       "'r.doc'\n",
       "",
       "the report \"r.doc\" of control file \"r.doc\" would overwrite"},
      {"secondary listing",
       {"fort.7"},
       {},
       nullptr,
       "fort.7",
       "the secondary listing \"fort.7\" of control file \"fort.7\" would overwrite"},
      {"JSON results",
       {"q.json"},
       {},
       nullptr,
       "--json q.json",
       "the JSON results \"q.json\" of control file \"q.json\" would overwrite"},
      {"results table",
       {"q.tsv"},
       {},
       nullptr,
       "--table q.tsv",
       "the results table \"q.tsv\" of control file \"q.tsv\" would overwrite"},
      {"same stem",
       {"a.ctl", "a.txt"},
       {},
       nullptr,
       "a.ctl a.txt",
       "the report \"a.doc\" of control file \"a.ctl\" and the report \"a.doc\" of control file "
       "\"a.txt\" are the same file"},
      {"same file twice",
       {"a.ctl"},
       {},
       nullptr,
       "-j 2 a.ctl a.ctl",
       "of control file \"a.ctl\" and the report \"a.doc\" of control file \"a.ctl\" are the "
       "same file"},
      {"same file, two names",
       {"a.ctl"},
       {},
       nullptr,
       "a.ctl ./a.ctl",
       "the report \"a.doc\" of control file \"a.ctl\" and the report \"./a.doc\" of control "
       "file \"./a.ctl\" are the same file"},
      {"result is another control file",
       {"a.ctl"},
       {},
       nullptr,
       "a.ctl a.doc",
       "the report \"a.doc\" of control file \"a.ctl\" would overwrite the control file "
       "\"a.doc\""},
      {"result is a link to a control file",
       {"a.ctl", "b.ctl"},
       {{"b.doc", "a.ctl"}},
       nullptr,
       "a.ctl b.ctl",
       "the report \"b.doc\" of control file \"b.ctl\" would overwrite the control file "
       "\"a.ctl\""},
      // A calibration file that one block saves and a later one reads would be
      // overwritten by the run that reads it (and, in two runs of one command,
      // perhaps while it is read).
      {"calibration file saved and read",
       {"c.ctl"},
       {},
       nullptr,
       "c.ctl",
       "the calibration file saved \"drive.cal\" of control file \"c.ctl\" would overwrite the "
       "calibration file read \"drive.cal\" of control file \"c.ctl\"",
       "FOIL\nCALIBRATION source=rh save=drive.cal\nSAMPLE\nVELOCITY file='drive.cal'\n"},
      {"calibration file saved over a data file",
       {"c.ctl"},
       {},
       nullptr,
       "c.ctl",
       "the calibration file saved \"x.txt\" of control file \"c.ctl\" would overwrite the data "
       "file \"x.txt\"",
       "FOIL\nCALIBRATION source=rh save=x.txt\n512 8 2 1 513\n0.07 0 0 0 0.0\nFILE x.txt\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir d;
    for (const char* f : c.files)
      test::write_file(d / f, c.text != nullptr ? std::string(c.text) : example("doublet.ctl"));
    for (const auto& [link, target] : c.links) fs::create_symlink(target, d / link);
    if (c.fichier_tmp != nullptr) test::write_file(d / "fichier.tmp", c.fichier_tmp);
    const auto before = contents(d);
    const RunResult r = d.run(kExe, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_TRUE(contents(d) == before);
  }
}

// An unquoted name in fichier.tmp is read up to a slash, a blank or a comma;
// when what was read is no file, the message says to quote the name.
TEST(RunFiles, FichierTmpNameCutShort) {
  struct Case {
    const char* fichier_tmp;
    int status;
    bool hint;                     // the message says to quote the name
    std::vector<const char*> err;  // parts of the message
  };
  const Case cases[] = {
      {"./sub/run.ctl\n",
       2,
       true,
       {"fichier.tmp:1: control-file name \".\", read up to the slash after it: expected a "
        "readable file (a name holding a slash, a blank or a comma must be quoted in "
        "fichier.tmp, as in './sub/run.ctl', or given on the command line), found \"a folder\""}},
      {"  my run.ctl  \n",
       2,
       true,
       {"control-file name \"my\", read up to the blank after it", "as in 'my run.ctl', or given",
        "found \"no such file\""}},
      {"sub,run.ctl\n", 2, true, {"read up to the comma after it", "found \"a folder\""}},
      {"absent.ctl   \n", 2, false, {"absent.ctl: file: expected a readable file"}},
      {"'./sub/run.ctl'\n", 0, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fichier_tmp);
    ScratchDir d;
    fs::create_directory(d / "sub");
    test::write_file(d / "sub/run.ctl", calc_block("ONLY", 32, kSextet));
    test::write_file(d / "my run.ctl", calc_block("ONLY", 32, kSextet));
    test::write_file(d / "fichier.tmp", c.fichier_tmp);
    const RunResult r = d.run(kExe);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(lines_of(r.err).size(), c.err.empty() ? 0u : 1u) << r.err;
    for (const char* part : c.err) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("must be quoted") != std::string::npos, c.hint) << r.err;
    EXPECT_EQ(d.exists("sub/run.doc"), c.status == 0);
  }
}

// The GNU parallel command of the user guide (the first line there that begins
// with "parallel "), as written, on two control files: each run's results and
// console are those of the run alone.
TEST(SeveralControlFiles, GuideParallelCommand) {
  if (std::system("command -v parallel > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "GNU parallel is not installed";
  std::string command;
  for (const auto& line : lines_of(test::read_file(kSource + "/docs/user-guide.md"))) {
    if (line.rfind("parallel ", 0) != 0) continue;
    command = line;  // the first one
    break;
  }
  ASSERT_FALSE(command.empty()) << "no parallel command in the user guide";

  const std::vector<std::string> names = {"doublet", "two_sites"};
  ScratchDir d;
  fs::create_directory(d / "spectra");
  for (const auto& name : names)
    test::write_file(d / "spectra" / (name + ".ctl"), example(name + ".ctl"));
  const std::string bin = fs::path(kExe).parent_path().string();
  const std::string cmd = "cd '" + d.path().string() + "' && PATH='" + bin + "':\"$PATH\" " +
                          command + " > out.txt 2>&1 < /dev/null";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << command << "\n" << d.read("out.txt");
  for (const auto& name : names) {
    const Alone a = run_alone(name + ".ctl", example(name + ".ctl"), "");
    for (const char* ext : {".doc", ".fit", ".dat", ".par"})
      EXPECT_TRUE(d.read("spectra/" + name + ext) == a.files.at(name + ext)) << name << ext;
    EXPECT_EQ(d.read("spectra/" + name + ".console"), a.result.out) << name;
  }
}

}  // namespace
}  // namespace hf
