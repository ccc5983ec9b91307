// A block as a value: the reader keeps every record it reads in the block's
// description, and a run over the descriptions of a control file gives
// what the run of its text gives, byte for byte. A description that lacks
// a record the text would have is refused, naming the block and the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/block_reader.hpp"
#include "block/description_json.hpp"
#include "block/write_control.hpp"
#include "driver/run.hpp"
#include "driver/run_util.hpp"
#include "text/errors.hpp"

namespace hf {
namespace {

namespace fs = std::filesystem;

// Every control file of the golden cases and of the examples.
std::vector<std::string> control_files() {
  // Collects, for each directory under tests/cases, the control file named after it, then every
  // .ctl file directly under examples. The sort fixes the order, since directory_iterator gives no
  // order of its own, so the test names and their order stay the same from one system to the next.
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(fs::path(test::kSource) / "tests" / "cases")) {
    // For example, tests/cases/iron gives tests/cases/iron/iron.ctl. A plain file, or a directory
    // without such a file, is left out by the check on the next line.
    const fs::path ctl = e.path() / (e.path().filename().string() + ".ctl");
    if (e.is_directory() && fs::exists(ctl)) files.push_back(ctl.string());
  }
  for (const auto& e : fs::directory_iterator(fs::path(test::kSource) / "examples"))
    if (e.path().extension() == ".ctl") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// What a run in memory gives: status, report, listing, console, errors and
// the JSON document.
struct Outputs {
  int status = -1;
  RunTexts texts;
  std::string console;
  std::string err;
  std::string document;
};

// Calls run with a fresh ViewOptions whose document points at a local ordered_json, and with
// string streams for the console and the errors. The RunTexts are filled through the pointer.
// ordered_json keeps keys in insertion order, so comparing the dumps also compares key order.
template <class Run>
Outputs outputs_of(Run run) {
  Outputs o;
  nlohmann::ordered_json document;
  ViewOptions view;
  view.document = &document;
  std::ostringstream console;
  std::ostringstream err;
  // The returned value is the run's status; it stays -1 only if run is never called.
  o.status = run(view, console, err, &o.texts);
  o.console = console.str();
  o.err = err.str();
  o.document = document.dump(1);
  return o;
}

// One instance per path from control_files().
class ControlFile : public testing::TestWithParam<std::string> {};

// Runs the file's text and then the descriptions read from the same file. Both runs get the same
// path, empty options and no failure pointer, so any difference comes from the input form alone.
TEST_P(ControlFile, RunOverItsDescriptionsIsTheRunOfItsText) {
  const std::string path = GetParam();
  const std::string text = test::read_file(path);
  const Outputs from_text =
      outputs_of([&](const ViewOptions& v, std::ostream& c, std::ostream& e, RunTexts* t) {
        return run_text(text, path, v, c, e, {}, nullptr, t);
      });
  const std::vector<BlockDescription> descriptions = read_control_descriptions(path);
  // Stops here, so that an empty list is not compared as a run of nothing.
  ASSERT_FALSE(descriptions.empty());
  const Outputs replayed =
      outputs_of([&](const ViewOptions& v, std::ostream& c, std::ostream& e, RunTexts* t) {
        return run_descriptions(descriptions, path, v, c, e, {}, nullptr, t);
      });
  // The text run must succeed, so the comparison is between two real results and not two matching
  // failures.
  EXPECT_EQ(from_text.status, 0) << from_text.err;
  EXPECT_EQ(replayed.status, from_text.status) << replayed.err;
  EXPECT_EQ(replayed.err, from_text.err);
  // Without this, two empty reports would compare equal and the test would pass with nothing
  // checked.
  EXPECT_FALSE(from_text.texts.report.empty());
  // EXPECT_TRUE on == prints only the short message on failure, not both whole texts.
  EXPECT_TRUE(replayed.texts.report == from_text.texts.report) << "the reports differ";
  EXPECT_TRUE(replayed.texts.listing == from_text.texts.listing) << "the listings differ";
  EXPECT_TRUE(replayed.console == from_text.console) << "the consoles differ";
  EXPECT_TRUE(replayed.document == from_text.document) << "the JSON documents differ";
}

// The writer's text of a control file's blocks reads back to the same
// blocks and runs to the same results, and so does their JSON form: the one
// writer loses nothing the reader took.
TEST_P(ControlFile, WrittenTextAndJsonReadBackToTheSameBlocks) {
  // Writes the descriptions back to control text, reads that text again, and checks each block,
  // and also its JSON round trip, against the original. Then it compares a run of the written text
  // with a run of the original file.
  const std::string path = GetParam();
  const std::vector<BlockDescription> descriptions = read_control_descriptions(path);
  ASSERT_FALSE(descriptions.empty());
  const std::string written = write_control(descriptions);
  // Read under the same name, so that the files the blocks name are found.
  const std::vector<BlockDescription> again = read_control_descriptions(written, path);
  // Asserted before the loop indexes again[k], which would overrun if fewer blocks came back.
  ASSERT_EQ(again.size(), descriptions.size());
  for (std::size_t k = 0; k < descriptions.size(); ++k) {
    // Blocks are counted from 1, as in the run's own messages.
    EXPECT_TRUE(again[k] == descriptions[k]) << "block " << k + 1 << " of the written text differs";
    const BlockDescription from_json =
        description_from_json(description_to_json(descriptions[k]), "block");
    EXPECT_TRUE(from_json == descriptions[k])
        << "block " << k + 1 << " differs after its JSON form";
  }
  const std::string text = test::read_file(path);
  const Outputs original =
      outputs_of([&](const ViewOptions& v, std::ostream& c, std::ostream& e, RunTexts* t) {
        return run_text(text, path, v, c, e, {}, nullptr, t);
      });
  const Outputs rewritten =
      outputs_of([&](const ViewOptions& v, std::ostream& c, std::ostream& e, RunTexts* t) {
        // The written text runs under the original path, so files named relative to the control
        // file resolve the same way.
        return run_text(written, path, v, c, e, {}, nullptr, t);
      });
  EXPECT_EQ(rewritten.status, original.status) << rewritten.err;
  EXPECT_EQ(rewritten.err, original.err);
  EXPECT_TRUE(rewritten.texts.report == original.texts.report) << "the reports differ";
  EXPECT_TRUE(rewritten.texts.listing == original.texts.listing) << "the listings differ";
  EXPECT_TRUE(rewritten.console == original.console) << "the consoles differ";
  EXPECT_TRUE(rewritten.document == original.document) << "the JSON documents differ";
}

INSTANTIATE_TEST_SUITE_P(CasesAndExamples, ControlFile, testing::ValuesIn(control_files()),
                         [](const testing::TestParamInfo<std::string>& i) {
                           const fs::path p(i.param);
                           std::string name =
                               p.parent_path().filename().string() + "_" + p.stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Layout, scale, options (IOPT(10) = 0: counts) and zones; NS subspectra.
std::string head(const std::string& scale, const std::string& options = "") {
  // Builds the lines up to the first subspectrum: title T, the layout of 16 counts in lines of 8,
  // the given scale record, twenty options (all zero by default) and ten zones. The scale's second
  // value is the number of subspectra; "0.1 3 1 2 0" gives three, with a series over 1..2.
  return "T\n16 8 0 1 513\n" + scale + "\n" +
         (options.empty() ? "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0" : options) +
         "\n0 0 0 0 0 0 0 0 0 0\n";
}

// Two count lines of eight. Each starts with the channel of its first count (1, then 9), giving
// the 16 counts 100 to 115.
const std::string kCounts =
    "   1     100     101     102     103     104     105     106     107\n"
    "   9     108     109     110     111     112     113     114     115\n";

// Checks with EXPECT rather than ASSERT and returns an empty description when nothing was read, so
// the caller keeps running without indexing an empty vector.
BlockDescription only_block(const std::string& text) {
  const std::vector<BlockDescription> descriptions = read_control_descriptions(text, "run.ctl");
  EXPECT_EQ(descriptions.size(), 1u);
  return descriptions.empty() ? BlockDescription{} : descriptions.front();
}

// The hyperfine line "0.3,,1000 /" gives 0.3, keeps GA at 0.1 through the empty field, reads 1000,
// and leaves the rest at 0. The flag line has eleven values; the last is IOGV, and with IOGV 0 no
// width record is read.
TEST(DescriptionRead, RecordsAsTheirTargetsHoldThem) {
  // A null value and a slash leave the targets as they were: GA its reset
  // 0.1, the values after the slash 0.
  const BlockDescription s =
      only_block(head("0.1 1 0 0 0.5") + "0.3,,1000 /\n1 0 1 0 0 0 0 0 0 0 0\n" + kCounts);
  EXPECT_EQ(s.title, "T");
  EXPECT_EQ(s.layout, (LayoutRecord{16, 8, 0, 1, 513}));
  EXPECT_EQ(s.scale, (ScaleRecord{0.1f, 1, 0, 0, 0.5f}));
  ASSERT_EQ(s.subspectra.size(), 1u);
  ASSERT_TRUE(s.subspectra[0].own.has_value());
  const HyperfineRecords& h = *s.subspectra[0].own;
  EXPECT_EQ(h.values, (std::array<real, 10>{0.3f, 0.1f, 1000.0f, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(h.NB, (std::array<int, 10>{1, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(h.widths.has_value());
  EXPECT_FALSE(s.subspectra[0].distribution.has_value());
  // The channel numbers at the line starts are not kept as counts: 16 counts, from 100 to 115.
  ASSERT_EQ(s.counts.counts.size(), 16u);
  EXPECT_EQ(s.counts.counts.front(), 100);
  EXPECT_EQ(s.counts.counts.back(), 115);
}

TEST(DescriptionRead, KeywordAndFileLinesAsWritten) {
  // substr(2) drops head's "T\n", so the keyword line sits between the padded title and the
  // layout. The title is kept without its trailing blanks.
  const BlockDescription s =
      only_block("T   \nthick gs=0.2 fit=gs\n" + head("0.1 0 0 0 0").substr(2) +
                 "FILE 'my data.txt' skip=2 format=\"columns\"\n");
  EXPECT_EQ(s.title, "T");
  ASSERT_EQ(s.keywords.size(), 1u);
  EXPECT_EQ(s.keywords[0], (KeywordLine{"thick", {}, {{"gs", "0.2"}, {"fit", "gs"}}}));
  // The data file is not there: the block is abandoned, its FILE line kept.
  ASSERT_TRUE(s.counts.file.has_value());
  // Quotes are removed from both values: the single-quoted positional value and the double-quoted
  // format.
  EXPECT_EQ(*s.counts.file,
            (KeywordLine{"FILE", {"my data.txt"}, {{"skip", "2"}, {"format", "columns"}}}));
  EXPECT_TRUE(s.counts.counts.empty());
}

// With NS = 3 and the series over 1..2, the distribution record (fourteen values, then ten NB0
// flags) belongs to member 1 and member 2 stays default. Subspectrum 3 has its own record with
// IOGV = 3, which asks for a width line of eight NBG flags followed by eight widths.
TEST(DescriptionRead, DistributionSeriesAndOwnWidths) {
  const BlockDescription s =
      only_block(head("0.1 3 1 2 0") +
                 // The series' records at its first member, NS1 = 1.
                 "0 0.1 0.1 1000 0 0 300 10 0 0 0 0 0 0\n0 0 1 0 1 0 0 0 0 0\n"
                 // Subspectrum 3 with a line-width record.
                 "0.2 0.1 500 0 0 0 0 0 0 0 0\n0 0 1 0 0 0 0 0 0 0 3\n"
                 "1 0 0 0 0 0 1 0 0.11 0.12 0.13 0.14 0.15 0.16 0.17 0.18\n" +
                 kCounts);
  ASSERT_EQ(s.subspectra.size(), 3u);
  ASSERT_TRUE(s.subspectra[0].distribution.has_value());
  EXPECT_FALSE(s.subspectra[0].own.has_value());
  // Index 7 of DI0 PDI GA H1 SQ0 PSQ CH0 PCH is PCH, which is the 10 in the record.
  EXPECT_EQ(s.subspectra[0].distribution->values[7], 10.0f);  // PCH
  EXPECT_EQ(s.subspectra[0].distribution->NB0[4], 1);
  EXPECT_EQ(s.subspectra[1], SubspectrumDescription{});
  ASSERT_TRUE(s.subspectra[2].own.has_value());
  EXPECT_EQ(s.subspectra[2].own->IOGV, 3);
  ASSERT_TRUE(s.subspectra[2].own->widths.has_value());
  EXPECT_EQ(s.subspectra[2].own->widths->NBG, (std::array<int, 8>{1, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(s.subspectra[2].own->widths->widths[7], 0.18f);
}

// In head, a first scale value of 0 is CN = 0. In the second case, "100 x" does not read as
// counts, so both lines are kept verbatim as text and no counts are kept.
TEST(DescriptionRead, LinesReadPastAnAbandonedBlock) {
  // CN = 0 abandons the block: its count lines are read past, kept as counts
  // when they read as count lines, as text otherwise.
  const std::string block = head("0 0 0 0 0");
  BlockDescription s = only_block(block + kCounts);
  EXPECT_EQ(s.counts.counts.size(), 16u);
  EXPECT_TRUE(s.counts.lines.empty());
  s = only_block(block + "   1     100 x\n   9     108\n");
  EXPECT_TRUE(s.counts.counts.empty());
  EXPECT_EQ(s.counts.lines, (std::vector<std::string>{"   1     100 x", "   9     108"}));
}

// The cases cover a comma list, a quoted value with a space, an apostrophe inside double quotes,
// an empty value, doubled quotes inside a quoted value, and a positional value after a key.
TEST(DescriptionRead, KeywordLineTextReadsBackToTheLine) {
  // The text a keyword line is named by in the messages of a description
  // reads back to the same line: quotes where a value needs them.
  const char* const lines[] = {
      "THICK gs=0.2 fit=gs,fs",  "FILE 'a b.txt' format=columns",
      "DATA name=\"it's\" x=''", "FILE 'p=q' \"say \"\"'hi'\"\"\"",
      "SERIES x=1,2 a",
  };
  for (const char* text : lines) {
    const KeywordLine line = read_keyword_line(text, {});
    EXPECT_EQ(read_keyword_line(keyword_line_text(line), {}), line) << text;
  }
}

// What a run over descriptions stops on: its InputError.
std::string refusal(const std::vector<BlockDescription>& descriptions) {
  std::ostringstream console, err;
  std::exception_ptr failure;
  const int status = run_descriptions(descriptions, "run.ctl", {}, console, err, {}, &failure);
  EXPECT_EQ(status, 2) << err.str();
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const InputError& e) {
    EXPECT_EQ(e.file(), "run.ctl");
    EXPECT_EQ(e.line(), 0);
    EXPECT_TRUE(e.in_description());
    EXPECT_EQ(err.str(), "hyperfit: " + std::string(e.what()) + "\n");
    return e.what();
  }
  return "(no InputError)";
}

TEST(DescriptionRead, MissingRecordsAreRefused) {
  // A hyperfine record and its flags without the final IOGV. Each use adds it: 0 for subspectrum
  // 1, and 3 for subspectrum 2, whose width line follows.
  const std::string own = "0.3 0.1 1000 0 0 0 0 0 0 0 0\n1 0 1 0 0 0 0 0 0 0 ";
  const std::string two = head("0.1 2 0 0 0") + own + "0\n" + own + "3\n" +
                          "0 0 0 0 0 0 0 0 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1\n" + kCounts;
  // NS = 2 with the series over 1..2: only the first member has records, a distribution record and
  // its flags.
  const std::string series = head("0.1 2 1 2 0") + "0 0.1 0.1 1000 0 0 300 10 0 0 0 0 0 0\n" +
                             "0 0 1 0 1 0 0 0 0 0\n" + kCounts;
  // The options' fourth value sets IOPT(4) = 1, which asks for a background. So the text holds the
  // title B and a second set of counts.
  const std::string background =
      head("0.1 0 0 0 0", "0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0") + "B\n" + kCounts + kCounts;
  const std::string subs =
      "block 1, hyperfine record of subspectrum 2 (DI GA H1 SQ CH ETA TETA GAMA BETA ALFA MONOC)";
  // Each case reads a valid text, removes one part of the description through take, and expects
  // the exact refusal message.
  const struct {
    const char* what;
    std::string text;
    void (*take)(BlockDescription&);
    std::string message;
  } cases[] = {
      {"a subspectrum", two, [](BlockDescription& s) { s.subspectra.pop_back(); },
       "run.ctl (description): " + subs +
           ": expected the records of subspectrum 2 (NS = 2); the description holds those of 1 "
           "subspectra"},
      {"the hyperfine records", two, [](BlockDescription& s) { s.subspectra[1].own.reset(); },
       "run.ctl (description): " + subs +
           ": expected the hyperfine record and flags of subspectrum 2, which is not a member of "
           "the distribution series NS1..NS2"},
      {"the width record", two, [](BlockDescription& s) { s.subspectra[1].own->widths.reset(); },
       "run.ctl (description): block 1, line-width record of subspectrum 2 (NBG(1..8) and eight "
       "widths): expected the line-width record, which IOGV = 3 asks for"},
      {"the distribution records", series,
       [](BlockDescription& s) { s.subspectra[0].distribution.reset(); },
       "run.ctl (description): block 1, distribution record of subspectrum 1 (DI0 PDI GA H1 SQ0 "
       "PSQ CH0 PCH ETA0 TETA0 GAMA0 BETA0 ALFA0 MONOC0): expected the distribution record and "
       "flags of the series' first member NS1 = 1"},
      {"the counts", two, [](BlockDescription& s) { s.counts = {}; },
       "run.ctl (description): block 1, spectrum counts: expected the counts of NCAN = 16 (2 "
       "lines of NCC = 8) or a FILE line, which IOPT(10) = 0 asks for"},
      {"a count", two, [](BlockDescription& s) { s.counts.counts.pop_back(); },
       "run.ctl (description): block 1, spectrum counts: expected the counts of NCAN = 16 (2 "
       "lines of NCC = 8), 16 to 16 of them, found \"15 counts\""},
      {"the background", background, [](BlockDescription& s) { s.background_title.reset(); },
       "run.ctl (description): block 1, background title: expected the background's title and "
       "counts, which IOPT(4) = 1 asks for"},
      {"the background counts", background, [](BlockDescription& s) { s.background = {}; },
       "run.ctl (description): block 1, background counts: expected the counts of NCAN = 16 (2 "
       "lines of NCC = 8) or a FILE line, which IOPT(4) = 1 asks for"},
      {"a known key", two,
       [](BlockDescription& s) {
         // THICK knows gs, fs and fit only. The message shows the value quoted because it holds a
         // space.
         s.keywords.push_back({"THICK", {}, {{"gx", "a b"}}});
       },
       "run.ctl (description): block 1, keyword line: expected a key of THICK (gs, fs or fit), "
       "found \"gx='a b'\""},
  };
  for (const auto& c : cases) {
    std::vector<BlockDescription> descriptions = read_control_descriptions(c.text, "run.ctl");
    ASSERT_EQ(descriptions.size(), 1u) << c.what;
    // Applied to the freshly read description, so the cases do not affect one another.
    c.take(descriptions[0]);
    EXPECT_EQ(refusal(descriptions), c.message) << c.what;
  }
  // More blocks than a run reads.
  const std::vector<BlockDescription> many(101, read_control_descriptions(two, "run.ctl").at(0));
  EXPECT_EQ(refusal(many),
            "run.ctl (description): block 101: expected at most 100 blocks in a run, found "
            "\"101 blocks\"");
}

// series.ctl holds four blocks and is cut to two. A series over three blocks then finds only two,
// and the run must still end with status 0 and explain this in the report.
TEST(DescriptionRead, GlobalSeriesReadsAheadFromTheDescriptions) {
  // The series asks for three blocks; the run has two.
  const std::string path = test::kSource + "/examples/series.ctl";
  std::vector<BlockDescription> descriptions = read_control_descriptions(path);
  ASSERT_EQ(descriptions.size(), 4u);
  descriptions.resize(2);
  RunTexts texts;
  std::ostringstream console, err;
  EXPECT_EQ(run_descriptions(descriptions, path, {}, console, err, {}, nullptr, &texts), 0)
      << err.str();
  EXPECT_NE(texts.report.find("the run's descriptions end after block 2; the blocks are "
                              "fitted alone"),
            std::string::npos);
}

}  // namespace
}  // namespace hf
