// The run driver end to end: control-file name, run files, banner, block
// echoes, abandoned blocks and unreadable input.
#include <gtest/gtest.h>

#include <string>

#include "driver/run_util.hpp"

namespace hf {
namespace {

using test::lines_of;
using test::RunResult;
using test::ScratchDir;

const std::string kExe = HF_EXE;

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
  r = d.run(kExe, "--bogus");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("--bogus"), std::string::npos);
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
  const char* message;  // part of the report line
};

TEST(AbandonedBlocks, NextBlockIsReadAsWritten) {
  std::string many;
  for (int l = 1; l <= 101; ++l) many += kSextet;
  std::string adjusted;  // 34 subspectra of 3 adjusted values: 103 parameters
  for (int l = 1; l <= 34; ++l) adjusted += kSextet;
  std::string counts513;
  for (int j = 0; j < 65; ++j)
    counts513 += "   1   10000   10000   10000   10000   10000   10000   10000   10000\n";
  const AbandonCase cases[] = {
      {"NS above 100", calc_block("TOO MANY", 64, many, 101), "NOMBRE DE SOUS-SPECTRES"},
      {"NP above 100", calc_block("TOO MANY PARAMETERS", 64, adjusted, 34),
       "NOMBRE DE PARAMETRES AJUSTABLES SUPERIEUR A 100"},
      {"flag 9",
       calc_block("FLAG", 64, "0.0 0.12 50000 0 330 0 0 0 0 0 0\n9 0 1 0 1 0 0 0 0 0 0\n"),
       "NB(1) = 9"},
      {"IOGV 7",
       calc_block("IOGV", 64, "0.0 0.12 50000 0 330 0 0 0 0 0 0\n1 0 1 0 1 0 0 0 0 0 7\n"),
       "IOGV = 7"},
      {"tie on subspectrum 1",
       calc_block("TIE", 64, "0.0 0.12 50000 0 330 0 0 0 0 0 0\n2 0 1 0 1 0 0 0 0 0 0\n"),
       "tied (flag 2)"},
      {"NCAN 513",
       "BIG\n513 8 1 1 513\n0.078125 0 0 0 0.0\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n0 0 0 0 0 "
       "0 0 0 0 0\n" +
           counts513,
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

// A spin-structure modulus above 1 stops the run with "pas bien !": the
// message on the error stream, a failure status, and the blocks before it
// complete in every result file.
TEST(StopRun, PasBienEndsTheRunWithEarlierBlocksComplete) {
  ScratchDir d;
  const std::string kind4 =
      "KIND 4 WITH A MODULUS ABOVE 1\n32 8 0 1 513\n0.078125 3 0 0 0.0\n"
      "0 0 0 0 4 0 0 0 0 1 0 0 0 0 0 0 0 0 10001 0\n0 0 0 0 0 0 0 0 0 0\n"
      "0.0 0.12 50000 0 330 0 0 0 0 0 0\n1 0 0 0 0 0 0 0 0 0 0\n"
      "0.0 0.12 50000 0 330 0 0 0 0 0 0\n0 0 0 3 3 0 0 0 0 0 0\n"
      "0.0 0.12 50000 0 330 0 0 0 0 0 0\n0 0 0 3 3 0 0 0 0 0 0\n";
  test::write_file(d / "s.ctl", calc_block("FIRST", 32, kSextet) + kind4 +
                                    calc_block("NEVER READ", 32, kSextet));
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
