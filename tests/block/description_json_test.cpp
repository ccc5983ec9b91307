// The JSON form of a block: both ways, the reals as their shortest decimals,
// the defaults of members left out, and the refusals with their paths.
#include "block/description_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "block/description_error.hpp"
#include "block/write_control.hpp"
#include "block_descriptions.hpp"

namespace {

using json = nlohmann::ordered_json;
using hf::BlockDescription;
using hf::test::full_block;
using hf::test::small_block;

// Four blocks are each converted to JSON and read back twice: once from the json value and once
// from its dumped text. Together they cover repeated keys, a FILE line with a blank in its path,
// kept count lines including an empty one, and an empty background title.
TEST(DescriptionJson, RoundTripsEveryPart) {
  BlockDescription repeated = small_block();
  // The key sub occurs twice, which a JSON object cannot hold, so these items must take the
  // list-of-pairs form and keep their order.
  repeated.keywords = {{"BOUNDS", {}, {{"sub", "1"}, {"DI", "0:1"}, {"sub", "2"}}}};
  // Cleared first so that only the FILE line is set: the reader refuses a block with more than one
  // of counts, file or lines.
  repeated.counts = {};
  repeated.counts.file = hf::KeywordLine{"file", {"my run.txt"}, {{"skip", "2"}}};
  BlockDescription kept = small_block();
  kept.counts = {};
  // The empty second line must come back as a line of empty text, not be dropped.
  kept.counts.lines = {"   1 abc", ""};
  kept.IOPT[3] = 1;
  // An empty title that is present must stay distinct from a background title left out, which
  // reads back with no value.
  kept.background_title = "";
  kept.background.counts = {5, 6};
  for (const BlockDescription& b : {small_block(), full_block(), repeated, kept}) {
    const json j = hf::description_to_json(b);
    // On a failure the JSON of the block is printed.
    EXPECT_EQ(hf::description_from_json(j, "block"), b) << j.dump();
    // Through the text of the JSON too, as a program receives it.
    EXPECT_EQ(hf::description_from_json(json::parse(j.dump()), "block"), b) << j.dump();
  }
}

// Checks the exact text of the JSON form: dump(2) of both sides compares member order and the
// printed form of each number, not only equal values. THICK, with each key once, takes the object
// form of items; BOUNDS, with sub twice, takes the list of pairs.
TEST(DescriptionJson, WritesTheDocumentedForm) {
  BlockDescription b = small_block();
  b.keywords = {{"THICK", {}, {{"gs", "0.1"}}},
                {"BOUNDS", {}, {{"sub", "1"}, {"DI", "0:1"}, {"sub", "2"}}}};
  b.IOPT[3] = 1;
  b.background_title = "HOLDER";
  b.background.file = hf::KeywordLine{"FILE", {"holder.txt"}, {}};
  // IOGV = 3 is the setting that has a line-width record, so the next line supplies one; the
  // expected widths list shows the other seven widths as 0.0.
  b.subspectra[0].own->IOGV = 3;
  b.subspectra[0].own->widths = hf::WidthRecord{{1, 0, 0, 0, 0, 0, 0, 0}, {0.2f}};
  // Parsed into ordered_json, so the members keep the order of this text, which is the order the
  // writer must produce.
  const json expected = json::parse(R"({
    "title": "IRON",
    "keywords": [{"keyword": "THICK", "items": {"gs": "0.1"}},
                 {"keyword": "BOUNDS", "items": [["sub", "1"], ["DI", "0:1"], ["sub", "2"]]}],
    "layout": {"NCAN": 16, "NCC": 8, "ISYM": 0, "IFORM": 1, "NPLI": 513},
    "scale": {"CN": 0.078125, "NS": 1, "NS1": 0, "NS2": 0, "HBRUIT": 0.0},
    "IOPT": [0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
    "IZ": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
    "subspectra": [{"own": {"DI": -0.11, "GA": 0.12, "H1": 150000.0, "SQ": 0.0, "CH": 330.0,
                            "ETA": 0.0, "TETA": 0.0, "GAMA": 0.0, "BETA": 0.0, "ALFA": 0.0,
                            "MONOC": 0, "NB": [1, 1, 1, 0, 1, 0, 0, 0, 0, 0], "IOGV": 3,
                            "NBG": [1, 0, 0, 0, 0, 0, 0, 0],
                            "widths": [0.2, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]}}],
    "background": {"title": "HOLDER", "file": {"path": "holder.txt", "items": {}}},
    "counts": [1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007,
               1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015]
  })");
  EXPECT_EQ(hf::description_to_json(b).dump(2), expected.dump(2));
}

// A real is the decimal of fewest digits of the float, both ways: 0.1 in the
// JSON text is 0.1f, and 0.1f is written 0.1.
TEST(DescriptionJson, RealsAsTheirShortestDecimals) {
  // A float and the exact JSON text it must be written as.
  struct Case {
    float value;
    const char* text;
  };
  // 16777217.0f is no float, so the literal is 16777216.0f and is written so; -0.0 keeps its sign,
  // and 3.4028235e38f is the largest float.
  const Case cases[] = {{0.1f, "0.1"},
                        {-0.11f, "-0.11"},
                        {1e-06f, "1e-06"},
                        {-0.0f, "-0.0"},
                        {3.4028235e38f, "3.4028235e+38"},
                        {1e-45f, "1e-45"},
                        {0.078125f, "0.078125"},
                        {16777217.0f, "16777216.0"},
                        // The double of this decimal lies halfway between two
                        // floats: rounded to a float it gives the other one.
                        {7.038531e-26f, "7.038531e-26"},
                        {-7.038531e-26f, "-7.038531e-26"}};
  // Each value goes through CN alone: it is written, its text is checked, then it is parsed from
  // text and read back as a float.
  for (const Case& c : cases) {
    BlockDescription b = small_block();
    b.scale.CN = c.value;
    const json j = hf::description_to_json(b);
    EXPECT_EQ(j["scale"]["CN"].dump(), c.text);
    // Parsing the text yields a double, so the reader must round that double to the float, for
    // example 0.1 to 0.1f.
    json back = json::parse(j.dump());
    const float read = hf::description_from_json(back, "block").scale.CN;
    EXPECT_EQ(read, c.value) << c.text;
    // Needed for -0.0f, which compares equal to 0.0f, so only the sign bit shows whether the sign
    // survived.
    EXPECT_EQ(std::signbit(read), std::signbit(c.value)) << c.text;
  }
  // A number of more digits than a float holds is rounded to the nearest float.
  json j = hf::description_to_json(small_block());
  // Seventeen significant digits, more than any float needs; the nearest float is 0.1f.
  j["scale"]["CN"] = 0.10000000149011612;
  EXPECT_EQ(hf::description_from_json(j, "block").scale.CN, 0.1f);
  j["scale"]["CN"] = 3.40282356e38;  // rounds down to the largest float
  EXPECT_EQ(hf::description_from_json(j, "block").scale.CN, std::numeric_limits<float>::max());
  j["scale"]["CN"] = -1e-50;  // below the smallest float: 0, as in the control file
  const float tiny = hf::description_from_json(j, "block").scale.CN;
  EXPECT_EQ(tiny, 0.0f);
  // The negative sign is kept through the underflow: it reads as -0, which only signbit tells from
  // 0.
  EXPECT_TRUE(std::signbit(tiny));
  // A value that is not finite is written null, which does not read back.
  BlockDescription nan = small_block();
  nan.scale.HBRUIT = std::numeric_limits<float>::quiet_NaN();
  // Only the member is checked: the conversion to JSON does not refuse the NaN but stores null in
  // its place.
  EXPECT_TRUE(hf::description_to_json(nan)["scale"]["HBRUIT"].is_null());
}

// A short form from which the reader fills in what is left out, deriving some defaults from what
// is given. With NS1 = 2 and NS2 = 3, the second subspectrum starts the series with distribution
// records, the third is a member with no records, and the fourth has its own with IOGV = 3.
TEST(DescriptionJson, MembersLeftOutTakeTheRecordsDefaults) {
  const json j = json::parse(R"({
    "subspectra": [{"own": {"DI": -0.11, "CH": 330, "NB": [1, 1, 1, 0, 1, 0, 0, 0, 0, 0]}},
                   {"distribution": {"CH0": 100, "PCH": 25}},
                   {},
                   {"own": {"IOGV": 3}}],
    "scale": {"NS1": 2, "NS2": 3},
    "counts": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]
  })");
  const BlockDescription b = hf::description_from_json(j, "block");
  EXPECT_EQ(b.title, "");
  EXPECT_TRUE(b.keywords.empty());
  // NCC 8, ISYM 0, IFORM 1 and NPLI 513 are the defaults of the other layout members.
  EXPECT_EQ(b.layout, (hf::LayoutRecord{16, 8, 0, 1, 513}));        // NCAN: the counts given
  // CN 0.078125 and HBRUIT 0 are defaults; NS is 4, the number of subspectra given, while NS1 and
  // NS2 are as given.
  EXPECT_EQ(b.scale, (hf::ScaleRecord{0.078125f, 4, 2, 3, 0.0f}));  // NS: the subspectra given
  EXPECT_EQ(b.IOPT, (std::array<int, 20>{}));
  EXPECT_EQ(b.IZ, (std::array<int, 10>{}));
  hf::HyperfineRecords first;
  // Only DI, CH and NB were given; GA takes 0.1 and H1 100000, and the other values and MONOC are
  // zero.
  first.values = {-0.11f, 0.1f, 100000.0f, 0, 330.0f, 0, 0, 0, 0, 0};
  first.NB = {1, 1, 1, 0, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(b.subspectra[0].own, first);
  hf::DistributionRecords d;
  // From CH0 = 100 and PCH = 25 alone: the two given values sit at their places among the
  // thirteen, the record's defaults 0.1 and 100000 at theirs, and the rest are zero.
  d.values = {0, 0, 0.1f, 100000.0f, 0, 0, 100.0f, 25.0f, 0, 0, 0, 0, 0};
  EXPECT_EQ(b.subspectra[1].distribution, d);
  // An empty object is a subspectrum with neither kind of record, as a series member has.
  EXPECT_EQ(b.subspectra[2], hf::SubspectrumDescription{});
  // IOGV = 3 has its line-width record, all zeros when left out.
  EXPECT_EQ(b.subspectra[3].own->widths, hf::WidthRecord{});
  // No background given means no title at all, not an empty one.
  EXPECT_FALSE(b.background_title.has_value());
  // A layout given without NCAN: 256 channels, as the layout record's default.
  EXPECT_EQ(hf::description_from_json(json::parse(R"({"layout": {"NCC": 10}})"), "b").layout.NCAN,
            256);
  // What is left out is written out in full, and the block can be written.
  EXPECT_EQ(hf::description_from_json(hf::description_to_json(b), "block"), b);
  // write_control accepts the filled-in block: its 16 counts fill the two lines of NCAN = 16 and
  // NCC = 8, and NS matches the four subspectra.
  EXPECT_NO_THROW(hf::write_control(b));
}

// Each refusal names the path to the member at fault, starting from the name passed as the second
// argument, with .member for objects and [index] for lists. What was found is shown as compact
// JSON, with a line feed or carriage return written as \x0A or \x0D. A list of the wrong length is
// shown by its length rather than its text.
TEST(DescriptionJson, RefusesWhatIsNoBlockNamingItsPath) {
  struct Case {
    const char* json_text;
    const char* message;
  };
  // Integers must be JSON integers within int, so 256.0 and true are refused even though their
  // value would fit. Reals must fit a float, so 3.5e38 and 1e39 are refused, as are a text and
  // null.
  const Case cases[] = {
      {R"([1, 2])", "block: expected an object (a block), found \"[1,2]\""},
      {R"({"titel": "X"})",
       "block: expected the members title, keywords, layout, scale, IOPT, IZ, subspectra, "
       "background, counts, file or lines only, found \"titel\""},
      {R"({"title": "A\nB"})",
       "block.title: expected a text of one line (no line feed or carriage return), "
       "found \"A\\x0AB\""},
      {R"({"title": 7})",
       "block.title: expected a text of one line (no line feed or carriage return), "
       "found \"7\""},
      {R"({"layout": {"NCAN": 256.0}})",
       "block.layout.NCAN: expected an integer from -2147483648 to 2147483647, found \"256.0\""},
      {R"({"layout": {"NCC": 2147483648}})",
       "block.layout.NCC: expected an integer from -2147483648 to 2147483647, found "
       "\"2147483648\""},
      {R"({"layout": {"NPLI": true}})",
       "block.layout.NPLI: expected an integer from -2147483648 to 2147483647, found \"true\""},
      {R"({"layout": {"NCAN": 16, "N": 1}})",
       "block.layout: expected the members NCAN, NCC, ISYM, IFORM or NPLI only, found \"N\""},
      {R"({"scale": {"CN": "0.1"}})",
       "block.scale.CN: expected a finite number within single precision (magnitude at most "
       "3.4028235e38), found \"0.1\""},
      {R"({"scale": {"HBRUIT": 3.5e38}})",
       "block.scale.HBRUIT: expected a finite number within single precision (magnitude at "
       "most 3.4028235e38), found \"3.5e+38\""},
      {R"({"scale": {"CN": null}})",
       "block.scale.CN: expected a finite number within single precision (magnitude at most "
       "3.4028235e38), found \"null\""},
      {R"({"IOPT": [0, 0]})", "block.IOPT: expected a list of 20 integers, found \"a list of 2\""},
      {R"({"IZ": {"1": 0}})", "block.IZ: expected a list of 10 integers, found \"{\"1\":0}\""},
      {R"({"IZ": [0, 0, 0, 0, 0, 0, 0, 0, 0, 1.5]})",
       "block.IZ[9]: expected an integer from -2147483648 to 2147483647, found \"1.5\""},
      {R"({"subspectra": [{}, {}, {"own": {"DI": 1e39}}]})",
       "block.subspectra[2].own.DI: expected a finite number within single precision "
       "(magnitude at most 3.4028235e38), found \"1e+39\""},
      {R"({"subspectra": [{"own": {"NB": [1, 1, 1]}}]})",
       "block.subspectra[0].own.NB: expected a list of 10 integers, found \"a list of 3\""},
      {R"({"subspectra": [{"own": {"DII": 1}}]})",
       "block.subspectra[0].own: expected the members DI, GA, H1, SQ, CH, ETA, TETA, GAMA, "
       "BETA, ALFA, MONOC, NB, IOGV, NBG or widths only, found \"DII\""},
      {R"({"subspectra": [{"own": {"IOGV": 1, "NBG": [0, 0, 0, 0, 0, 0, 0, 0]}}]})",
       "block.subspectra[0].own.NBG: expected no line-width record with IOGV = 1 (IOGV = 3 has "
       "one)"},
      {R"({"subspectra": [{"own": {"IOGV": 3, "widths": [0.1]}}]})",
       "block.subspectra[0].own.widths: expected a list of 8 numbers, found \"a list of 1\""},
      {R"({"subspectra": [{"distribution": {"NB0": [0, 0, 0, 0, 0, 0, 0, 0, 0, "1"]}}]})",
       "block.subspectra[0].distribution.NB0[9]: expected an integer from -2147483648 to "
       "2147483647, found \"1\""},
      {R"({"subspectra": [{"series": {}}]})",
       "block.subspectra[0]: expected the members distribution or own only, found \"series\""},
      {R"({"keywords": [{"items": {"gs": "0.1"}}]})",
       "block.keywords[0].keyword: expected the keyword (a text)"},
      {R"({"keywords": [{"keyword": "THICK", "items": {"gs": 0.1}}]})",
       "block.keywords[0].items.gs: expected a text of one line (no line feed or carriage "
       "return), found \"0.1\""},
      {R"({"keywords": [{"keyword": "BOUNDS", "items": [["sub", "1"], ["DI"]]}]})",
       "block.keywords[0].items[1]: expected a pair [key, value] of texts, found \"[\"DI\"]\""},
      {R"({"keywords": [{"keyword": "DATA", "items": "skip=2"}]})",
       "block.keywords[0].items: expected an object of key: value texts, or a list of [key, "
       "value] pairs, found \"skip=2\""},
      {R"({"counts": [1, 2], "file": {"path": "a.txt"}})",
       "block: expected one of counts, file or lines, found \"counts and file\""},
      {R"({"file": {"items": {"skip": "2"}}})",
       "block.file.path: expected the path of the data file (a text)"},
      {R"({"file": {"path": "a\rb"}})",
       "block.file.path: expected a text of one line (no line feed or carriage return), found "
       "\"a\\x0Db\""},
      {R"({"counts": [1, -2147483649]})",
       "block.counts[1]: expected an integer from -2147483648 to 2147483647, found "
       "\"-2147483649\""},
      {R"({"background": {"counts": [1]}})",
       "block.background.title: expected the background title (a text)"},
      {R"({"background": {"title": "H", "lines": ["a", "b\nc"]}})",
       "block.background.lines[1]: expected a text of one line (no line feed or carriage "
       "return), found \"b\\x0Ac\""},
  };
  // Reading must throw DescriptionError for each case; any other outcome is a failure.
  for (const Case& c : cases) {
    try {
      const BlockDescription b = hf::description_from_json(json::parse(c.json_text), "block");
      // ADD_FAILURE, not FAIL, so that the loop goes on with the remaining cases.
      ADD_FAILURE() << "read: " << c.json_text << "\nexpected the refusal " << c.message;
    } catch (const hf::DescriptionError& e) {
      // what() carries the whole message, path included.
      EXPECT_EQ(std::string(e.what()), c.message) << c.json_text;
    }
  }
  // A real that is not finite, which a program building the form can give
  // (JSON text cannot), is named as what it is.
  for (const auto& [value, shown] :
       {std::pair{std::nan(""), "nan"}, std::pair{-HUGE_VAL, "-inf"}}) {
    // Built with operator[], which creates the scale object; a json number can hold NaN or
    // infinity, which parsed text never gives.
    json j;
    j["scale"]["CN"] = value;
    try {
      const BlockDescription b = hf::description_from_json(j, "block");
      ADD_FAILURE() << "read the value " << shown;
    } catch (const hf::DescriptionError& e) {
      // Shown as nan and -inf, where the other refusals show the found value's JSON text.
      EXPECT_EQ(std::string(e.what()),
                std::string("block.scale.CN: expected a finite number within single precision "
                            "(magnitude at most 3.4028235e38), found \"") +
                    shown + "\"");
    }
  }
}

// The code blocks of a page, by their fence's language ("" for none), in order.
std::vector<std::pair<std::string, std::string>> code_blocks(const std::string& path) {
  // Reads the page line by line: a line beginning with three backticks opens a block, and the rest
  // of that line is its language; the next such line closes it. A page that cannot be opened gives
  // no blocks, which the caller's size check then reports.
  std::ifstream in(path);
  std::vector<std::pair<std::string, std::string>> blocks;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    // rfind with position 0 tests only for a fence at the start of the line.
    if (line.rfind("```", 0) == 0) {
      // Trailing text on a closing fence is dropped; only the opening fence names the language.
      if (!inside) blocks.push_back({line.substr(3), {}});
      inside = !inside;
    } else if (inside) {
      // getline drops the line feed, so it is put back; an unclosed block keeps its lines to the
      // end of the page.
      blocks.back().second += line + "\n";
    }
  }
  return blocks;
}

// The example of docs/block-json.md: its JSON form is the control-file text
// shown under it, and the short form with the defaults left out is the same
// block.
TEST(DescriptionJson, TheDocumentedExampleHolds) {
  std::vector<std::string> json_blocks;
  std::string text;
  // HF_SOURCE_DIR is a string literal joined to the path, so the page is read from the source
  // tree.
  for (const auto& [language, body] : code_blocks(HF_SOURCE_DIR "/docs/block-json.md")) {
    if (language == "json") json_blocks.push_back(body);
    // Only the first block without a language is taken as the control-file text.
    if (language.empty() && text.empty()) text = body;
  }
  // The page must hold exactly two JSON blocks: the full form first, the short form second.
  ASSERT_EQ(json_blocks.size(), 2u);
  const json full = json::parse(json_blocks[0]);
  const BlockDescription b = hf::description_from_json(full, "block");
  // The written control text must match the page's text exactly, line feeds included.
  EXPECT_EQ(hf::write_control(b), text);
  // Reading and then writing gives back the full form, so the full form must spell out every
  // default.
  EXPECT_EQ(hf::description_to_json(b), full);
  EXPECT_EQ(hf::description_from_json(json::parse(json_blocks[1]), "block"), b);
}

}  // namespace
