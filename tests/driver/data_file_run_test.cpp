// Whole runs on data files: the counts hfgen writes as count lines and as each
// data-file format fit to the same values, byte for byte; the JSON records the
// file; a relative path is taken from the folder of the control file.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/block_reader.hpp"
#include "data/sha256.hpp"
#include "driver/run_util.hpp"
#include "support/records_fixture.hpp"
#include "text/reader.hpp"

namespace hf::test {
namespace {

struct Model {
  const char* name;   // in examples/sources
  std::string hfgen;  // options of the generator
};

struct Variant {
  const char* name;
  const char* format;                          // hfgen's --format
  std::string file;                            // the data file's name
  std::string file_line;                       // the FILE line
  std::string keywords;                        // keyword lines after the title
  std::string before;                          // text put before the file's content
  std::string (*edit)(std::string) = nullptr;  // changes to the file's content
};

// Fields separated by semicolons, with decimal commas: 0,0000;999905.
std::string semicolons(std::string s) {
  for (char& c : s) c = c == ' ' ? ';' : c == '.' ? ',' : c;
  return s;
}

// The lines of a text without those starting with one of the prefixes.
std::vector<std::string> without(const std::string& text,
                                 const std::vector<std::string>& prefixes) {
  std::vector<std::string> out;
  for (const auto& l : lines_of(text)) {
    bool drop = false;
    for (const auto& p : prefixes) drop = drop || l.rfind(p, 0) == 0;
    if (!drop) out.push_back(l);
  }
  return out;
}

test::RunResult generate(const ScratchDir& d, const Model& m, const std::string& args) {
  const auto g = d.run(kBinary + "/hfgen", m.hfgen + " " + args + " '" + kSource +
                                               "/examples/sources/" + m.name + ".model'");
  EXPECT_EQ(g.status, 0) << g.err;
  return g;
}

TEST(DataFileRun, EveryFormatFitsAsCountLinesDo) {
  const Model models[] = {
      {"doublet", "--base 1000000 --noise-start 12"},
      // A mirror recording of 512 channels, folded.
      {"iron_calibration", "--base 100000 --mirror 513.37 --noise-start 11"},
  };
  const Variant variants[] = {
      {"columns", "columns", "d.asc", "FILE d.asc", "", ""},
      {"channels", "channels", "d.txt", "file d.txt", "", ""},
      {"spe", "spe", "d.spe", "FILE d.spe", "", ""},
      {"mca", "mca", "d.mca", "FILE d.mca", "", ""},
      {"mpa", "mpa", "d.mpa", "FILE d.mpa section=0", "", ""},
      {"format named", "columns", "d.dat0", "FILE d.dat0 format=columns", "", ""},
      {"dead channels left out", "columns", "d.asc", "FILE d.asc first=3", "", "7\n5\n"},
      {"block defaults", "channels", "d.txt", "FILE d.txt", "DATA skip=2 column=2 format=columns\n",
       "LAB SPECTRUM 7 (TITLE)\n512 009 250 0.10125\n"},
      {"path of digits, quoted", "columns", "4711", "FILE '4711'", "", ""},
      {"semicolons and decimal commas", "channels", "d.csv", "FILE \"d.csv\"", "", "", semicolons},
  };
  for (const Model& m : models) {
    ScratchDir d;
    const std::string head = test::read_file(kSource + "/examples/sources/" + m.name + ".head");
    generate(d, m, "--header '" + kSource + "/examples/sources/" + m.name + ".head' -o ref.ctl");
    const auto ref = d.run(kBinary + "/hyperfit", "ref.ctl");
    ASSERT_EQ(ref.status, 0) << ref.err;
    const std::string ref_doc = d.read("ref.doc");
    ASSERT_NE(ref_doc.find("QUI2"), std::string::npos);
    for (const Variant& v : variants) {
      SCOPED_TRACE(std::string(m.name) + ", " + v.name);
      generate(d, m, std::string("--format ") + v.format + " -o gen");
      std::string content = v.before + d.read("gen");
      if (v.edit != nullptr) content = v.edit(content);
      test::write_file(d / v.file, content);
      const std::size_t title_end = head.find('\n') + 1;
      test::write_file(d / "f.ctl", head.substr(0, title_end) + v.keywords +
                                        head.substr(title_end) + v.file_line + "\n");
      const auto run = d.run(kBinary + "/hyperfit", "f.ctl");
      ASSERT_EQ(run.status, 0) << run.err;
      const std::string doc = d.read("f.doc");
      ASSERT_EQ(doc.find("data file"), std::string::npos) << doc;
      EXPECT_EQ(without(doc, {"   FILE ", "   FORMAT "}), lines_of(ref_doc));
      EXPECT_EQ(without(run.out, {" FILE "}), lines_of(ref.out));
      for (const char* ext : {".fit", ".dat", ".par"})
        EXPECT_EQ(d.read(std::string("f") + ext), d.read(std::string("ref") + ext)) << ext;
    }
  }
}

// The report and the console name the file, the format found and the
// channels taken; the JSON the same, with the SHA-256 of the file's bytes.
TEST(DataFileRun, EchoAndJsonRecordTheFile) {
  ScratchDir d;
  const Model m{"doublet", "--base 1000000 --noise-start 12"};
  generate(d, m, "--format columns -o gen");
  // Channels from 0, of which channel 0 is dead.
  std::string bytes = "0 0\n";
  int channel = 1;
  for (const auto& count : lines_of(d.read("gen")))
    bytes += std::to_string(channel++) + " " + count + "\n";
  test::write_file(d / "lab.txt", bytes);
  const std::string head = test::read_file(kSource + "/examples/sources/doublet.head");
  test::write_file(d / "f.ctl", head + "FILE lab.txt first=2\n");
  const auto run = d.run(kBinary + "/hyperfit", "--json f.ctl");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto doc = lines_of(d.read("f.doc"));
  const auto at = std::find(doc.begin(), doc.end(), "   FILE lab.txt");
  ASSERT_NE(at, doc.end());
  EXPECT_EQ(*(at + 1), "   FORMAT COLUMNS (CHANNEL AND COUNT)  CHANNELS 2 TO 257 OF 257");
  EXPECT_NE(run.out.find(" FILE lab.txt  COLUMNS (CHANNEL AND COUNT)  CHANNELS 2 TO 257 OF 257\n"),
            std::string::npos);

  const auto json = nlohmann::json::parse(d.read("f.json"));
  const auto& f = json["blocks"][0]["data_files"]["spectrum"];
  EXPECT_EQ(f["path"], "lab.txt");
  EXPECT_EQ(f["resolved"], "lab.txt");
  EXPECT_EQ(f["format"], "columns");
  EXPECT_EQ(f["layout"], "channel and count");
  EXPECT_EQ(f["column"], 2);
  EXPECT_TRUE(f["section"].is_null());
  EXPECT_EQ(f["first"], 2);
  EXPECT_EQ(f["channels"], 256);
  EXPECT_EQ(f["counts_in_file"], 257);
  EXPECT_EQ(f["sha256"], sha256_hex(bytes));
  EXPECT_TRUE(json["blocks"][0]["data_files"]["background"].is_null());
}

// A relative path starts at the folder of the control file, wherever the
// run is started.
TEST(DataFileRun, PathFromTheControlFilesFolder) {
  ScratchDir d;
  std::filesystem::create_directories(d / "runs" / "data");
  const Model m{"doublet", "--base 1000000 --noise-start 12"};
  generate(d, m, "--format columns -o runs/data/s.asc");
  const std::string head = test::read_file(kSource + "/examples/sources/doublet.head");
  test::write_file(d / "runs" / "a.ctl", head + "FILE data/s.asc\n");
  const auto run = d.run(kBinary + "/hyperfit", "runs/a.ctl");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string doc = d.read("runs/a.doc");
  EXPECT_NE(doc.find("   FILE data/s.asc\n"), std::string::npos);
  EXPECT_NE(doc.find("QUI2"), std::string::npos);
}

// A data file that would be a result file: the command writes nothing. The
// block reader keeps its own check, for a data file the run did not see
// before it began: that block alone is abandoned.
TEST(DataFileRun, ADataFileIsNoResultFile) {
  ScratchDir d;
  const std::string head = test::read_file(kSource + "/examples/sources/doublet.head");
  test::write_file(d / "a.dat", "1\n");
  test::write_file(d / "a.ctl", head + "FILE a.dat\n");
  const auto run = d.run(kBinary + "/hyperfit", "a.ctl");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "hyperfit: the velocity table \"a.dat\" of control file \"a.ctl\" would overwrite the "
            "data file \"a.dat\" of control file \"a.ctl\": nothing was written; rename the "
            "control file\n");
  EXPECT_FALSE(d.exists("a.doc"));
  EXPECT_EQ(d.read("a.dat"), "1\n");

  test::RecordsOnStrings s("T\n" + head.substr(head.find('\n') + 1) + "FILE b.par\n",
                           (d / "b.ctl").string());
  Records& r = *s.r;
  read_title(r.io.in(9));
  raz(r);
  Block b;
  b.number = 1;
  EXPECT_FALSE(read_block(r, b));
  EXPECT_EQ(b.abandoned, (d / "b.par").string() +
                             ": data file of the spectrum: expected a file that is no result file "
                             "of the run, found \"the parameter table\"");
}

// A table of 13 columns read without column= holds more counts than the block
// reads (NCAN = 256): the block is abandoned, naming the counts, the table's
// rows x columns and its first row, and what chooses among them; the run goes
// on and ends well.
TEST(DataFileRun, TableOfManyColumnsAbandonsItsBlock) {
  ScratchDir d;
  std::string csv = "a,b,c,d,e,f,g,h,i,j,k,l,m\n";
  for (int row = 0; row < 20; ++row)
    for (int c = 1; c <= 13; ++c) csv += std::to_string(1000 + row) + (c < 13 ? "," : "\n");
  test::write_file(d / "wide.csv", csv);
  const std::string head = test::read_file(kSource + "/examples/sources/doublet.head");
  test::write_file(d / "a.ctl", head + "FILE wide.csv\n");
  const auto run = d.run(kBinary + "/hyperfit", "a.ctl");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string message =
      "wide.csv:2: data file of the spectrum: expected NCAN = 256 counts, not the 260 in 20 rows x "
      "13 columns of the file (first= or last= on the FILE line chooses 256 of them; column=C "
      "reads one column of a table), found \"1000,1000,1000,1000,1000,1000,1000,1000,...\"";
  EXPECT_NE(run.out.find(message), std::string::npos) << run.out;
  EXPECT_NE(d.read("a.doc").find(message), std::string::npos);
  EXPECT_EQ(d.read("a.doc").find("QUI2 ="), std::string::npos);
}

}  // namespace
}  // namespace hf::test
