// Keyword lines and FILE lines: one parser against a table of keywords, with
// the values it stores and the diagnostics of every kind of bad line.
#include "analysis/keywords.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "analysis/data_input.hpp"
#include "driver/run_util.hpp"
#include "text/errors.hpp"

namespace hf {
namespace {

const LinePlace kPlace{"a.ctl", 12, "block 1, keyword line"};
const std::span<const KeywordRule> kFile(&file_keyword(), 1);

// The error a line that must be refused throws; a failure, and an error with
// nothing expected, when the line parses. Values it stores go into `o`.
InputError refusal(const std::string& line, BlockOptions& o,
                   std::span<const KeywordRule> table = block_keywords()) {
  std::vector<std::string> positional;
  try {
    parse_keyword_line(line, table, o, positional, kPlace);
  } catch (const InputError& e) {
    return e;
  }
  ADD_FAILURE() << "parsed: " << line;
  return InputError("", 0, "", "");
}

InputError refusal(const std::string& line, std::span<const KeywordRule> table = block_keywords()) {
  BlockOptions o;
  return refusal(line, o, table);
}

// Parses a line the table accepts into `o`: its positional words (a FILE
// line's path) are returned.
std::vector<std::string> accept(const std::string& line, BlockOptions& o,
                                std::span<const KeywordRule> table = block_keywords()) {
  std::vector<std::string> positional;
  parse_keyword_line(line, table, o, positional, kPlace);
  return positional;
}

// A line of the block the parser refuses: what its error expects and found.
struct Bad {
  const char* line;
  std::string expected, found;
};

// Every bad line refused, parsed into `o` when given (else into options of its
// own).
void expect_refused(std::span<const Bad> bad, BlockOptions* o = nullptr) {
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.line);
    BlockOptions own;
    const InputError e = refusal(c.line, o ? *o : own);
    EXPECT_EQ(e.expected(), c.expected);
    EXPECT_EQ(e.found(), c.found);
  }
}

// The options of a block with one group set, the others at their defaults.
template <auto group>
BlockOptions with(const std::remove_cvref_t<decltype(BlockOptions{}.*group)>& value) {
  BlockOptions o;
  o.*group = value;
  return o;
}

// Every group of options a keyword line stores, against the options wanted.
void expect_options(const BlockOptions& o, const BlockOptions& want) {
  EXPECT_EQ(o.data.format, want.data.format);
  EXPECT_EQ(o.data.skip, want.data.skip);
  EXPECT_EQ(o.data.column, want.data.column);
  EXPECT_EQ(o.data.first, want.data.first);
  EXPECT_EQ(o.data.section, want.data.section);
  EXPECT_EQ(o.data.first_given, want.data.first_given);
  EXPECT_EQ(o.data.last, want.data.last);
  EXPECT_EQ(o.thick.on, want.thick.on);
  EXPECT_EQ(o.thick.gs_given, want.thick.gs_given);
  EXPECT_EQ(o.thick.gs, want.thick.gs);
  EXPECT_EQ(o.thick.fs, want.thick.fs);
  EXPECT_EQ(o.thick.fit_gs, want.thick.fit_gs);
  EXPECT_EQ(o.thick.fit_fs, want.thick.fit_fs);
  const CalibrationOptions& g = o.calibration;
  EXPECT_EQ(g.present, want.calibration.present);
  EXPECT_EQ(g.field, want.calibration.field);
  EXPECT_EQ(g.shift, want.calibration.shift);
  EXPECT_EQ(g.source, want.calibration.source);
  EXPECT_EQ(g.source_shift, want.calibration.source_shift);
  EXPECT_EQ(g.direction, want.calibration.direction);
  EXPECT_EQ(g.nonlinear, want.calibration.nonlinear);
  EXPECT_EQ(g.save, want.calibration.save);
  EXPECT_EQ(g.sine_drive, want.calibration.sine_drive);
  EXPECT_EQ(g.period, want.calibration.period);
  EXPECT_EQ(o.velocity.previous, want.velocity.previous);
  EXPECT_EQ(o.velocity.file, want.velocity.file);
  EXPECT_EQ(o.velocity.sine_drive, want.velocity.sine_drive);
  EXPECT_EQ(o.curve.on, want.curve.on);
  EXPECT_EQ(o.curve.p1, want.curve.p1);
  EXPECT_EQ(o.curve.p2, want.curve.p2);
  EXPECT_EQ(o.curve.fit_p1, want.curve.fit_p1);
  EXPECT_EQ(o.curve.fit_p2, want.curve.fit_p2);
  EXPECT_EQ(o.textures.size(), want.textures.size());
  EXPECT_EQ(o.series.present, want.series.present);
  EXPECT_EQ(o.series.blocks, want.series.blocks);
  EXPECT_EQ(o.series.sequential, want.series.sequential);
  EXPECT_EQ(o.series.share, want.series.share);
  EXPECT_EQ(o.series.show, want.series.show);
  EXPECT_EQ(o.series.x, want.series.x);
  EXPECT_EQ(o.series.x_name, want.series.x_name);
  EXPECT_EQ(o.series.x_unit, want.series.x_unit);
  EXPECT_EQ(o.unfold.present, want.unfold.present);
  EXPECT_EQ(o.unfold.ratio, want.unfold.ratio);
  EXPECT_EQ(o.unfold.offset, want.unfold.offset);
  EXPECT_EQ(o.unfold.fit_ratio, want.unfold.fit_ratio);
  EXPECT_EQ(o.unfold.fit_offset, want.unfold.fit_offset);
  EXPECT_EQ(o.fold.present, want.fold.present);
  EXPECT_EQ(o.fold.point, want.fold.point);
  EXPECT_EQ(o.fold_window.wide, want.fold_window.wide);
  EXPECT_EQ(o.fold_window.low, want.fold_window.low);
  EXPECT_EQ(o.fold_window.high, want.fold_window.high);
  EXPECT_EQ(o.fold_window.on_line, want.fold_window.on_line);
}

// Every key of every keyword stored where it belongs, and nothing else: a
// good line leaves the options of its row, the rest at their defaults.
TEST(KeywordLine, StoresEveryKey) {
  using D = DataFileOptions;
  constexpr auto data = &BlockOptions::data;
  constexpr auto curve = &BlockOptions::curve;
  constexpr auto series = &BlockOptions::series;
  constexpr auto unfold = &BlockOptions::unfold;
  constexpr auto fold = &BlockOptions::fold;
  constexpr auto window = &BlockOptions::fold_window;
  constexpr auto calibration = &BlockOptions::calibration;
  constexpr auto velocity = &BlockOptions::velocity;
  const struct {
    const char* line;
    BlockOptions want;
    const char* path = nullptr;  // a FILE line: its path (else a keyword line of the block)
  } cases[] = {
      {"DATA", {}},
      {"DATA format=columns skip=2 column=2", with<data>(D{DataFormat::Columns, 2, 2, 1, -1})},
      {"  data Format=SPE FIRST=3", with<data>(D{DataFormat::Spe, 0, 0, 3, -1, true})},
      {"DATA last=1023", with<data>(D{std::nullopt, 0, 0, 1, -1, false, 1023})},
      {"DATA\tsection=1  format=mpa  ", with<data>(D{DataFormat::Mpa, 0, 0, 1, 1})},
      {"DATA skip=+4", with<data>(D{std::nullopt, 4, 0, 1, -1})},
      {"FILE fe.asc", {}, "fe.asc"},
      {"file ../data/Fe2.asc", {}, "../data/Fe2.asc"},
      {"FILE 'my data/fe 1.asc' skip=2", with<data>(D{std::nullopt, 2, 0, 1, -1}),
       "my data/fe 1.asc"},
      {"FILE \"4711\" first=3", with<data>(D{std::nullopt, 0, 0, 3, -1, true}), "4711"},
      {"FILE fe.asc first=2 LAST=1023", with<data>(D{std::nullopt, 0, 0, 2, -1, true, 1023}),
       "fe.asc"},
      {"FILE 'it''s.asc'", {}, "it's.asc"},
      {"FILE a.mpa\tsection=0 format=MPA", with<data>(D{DataFormat::Mpa, 0, 0, 1, 0}), "a.mpa"},
      // BASELINE: its coefficients and which of them the fit adjusts.
      {"BASELINE", with<curve>({true, 0.0, 0.0, false, false})},
      {"baseline p1=0.01 p2=-2e-3 fit=p1,p2", with<curve>({true, 0.01, -2e-3, true, true})},
      {"BASELINE fit=P2,P1", with<curve>({true, 0.0, 0.0, true, true})},
      {"BASELINE p2=0.5 fit=p2", with<curve>({true, 0.0, 0.5, false, true})},
      {"BASELINE fit=none p1=1", with<curve>({true, 1.0, 0.0, false, false})},
      // SERIES: the blocks, the values shared or shown, the mode.
      {"SERIES blocks=20 share=CH:1,SQ:1",
       with<series>({true, 20, false, "CH:1,SQ:1", "", {}, "", ""})},
      {"series Mode=SEQUENTIAL blocks=3 show=DI:1",
       with<series>({true, 3, true, "", "DI:1", {}, "", ""})},
      {"SERIES blocks=2 mode=global share=H1:2 show=DI:1,DI:2",
       with<series>({true, 2, false, "H1:2", "DI:1,DI:2", {}, "", ""})},
      // The x value of each block, the name and unit of the quantity.
      {"SERIES blocks=3 share=CH:1 x=4.2,+10,2e1 xname=T xunit=K",
       with<series>({true, 3, false, "CH:1", "", {4.2, 10.0, 20.0}, "T", "K"})},
      {"SERIES mode=sequential blocks=2 X=-0.5,-1 XNAME='applied field'",
       with<series>({true, 2, true, "", "", {-0.5, -1.0}, "applied field", ""})},
      {"SERIES blocks=2 share=CH:1 x=300,300",
       with<series>({true, 2, false, "CH:1", "", {300.0, 300.0}, "", ""})},
      // UNFOLD: the starts of the second half's scale and which of the two
      // are fitted.
      {"UNFOLD", with<unfold>({true, 1.0, std::nullopt, true, true})},
      {"unfold ratio=1.004 offset=-0.05", with<unfold>({true, 1.004, -0.05, true, true})},
      {"UNFOLD fit=ratio", with<unfold>({true, 1.0, std::nullopt, true, false})},
      {"UNFOLD fit=offset", with<unfold>({true, 1.0, std::nullopt, false, true})},
      {"UNFOLD fit=none ratio=0.99 offset=0", with<unfold>({true, 0.99, 0.0, false, false})},
      // FOLD: the fold in pairs, at the fold point found or at the one given.
      {"FOLD", with<fold>({true, std::nullopt})},
      {"fold point=514.8", with<fold>({true, 514.8})},
      // FOLDPOINT: the window of the fold point search, every point or a
      // range, an end left out.
      {"FOLDPOINT window=all", with<window>({true, std::nullopt, std::nullopt, false})},
      {"foldpoint WINDOW=ALL", with<window>({true, std::nullopt, std::nullopt, false})},
      {"FOLDPOINT window=480:530.5", with<window>({true, 480.0, 530.5, false})},
      {"FOLDPOINT window=+480:", with<window>({true, 480.0, std::nullopt, false})},
      {"FOLDPOINT window=:530", with<window>({true, std::nullopt, 530.0, false})},
      // A calibration block and a block that takes a calibration: every key,
      // and the source given by name (its alpha-iron shift from the list) or
      // as a shift.
      {"CALIBRATION source=rh", with<calibration>({true, 330.0, 0.0, "rh", -0.11, 0, false, ""})},
      {"calibration Source=CU", with<calibration>({true, 330.0, 0.0, "cu", -0.23, 0, false, ""})},
      {"CALIBRATION source=-0.05 direction=falling field=515 shift=0.37 nonlinear=yes "
       "save='my drive.cal'",
       with<calibration>({true, 515.0, 0.37, "", -0.05, -1, true, "my drive.cal"})},
      {"CALIBRATION direction=rising nonlinear=no",
       with<calibration>({true, 330.0, 0.0, "", {}, 1, false, ""})},
      {"CALIBRATION source=rh drive=sine period=512",
       with<calibration>({true, 330.0, 0.0, "rh", -0.11, 0, false, "", true, 512.0})},
      {"VELOCITY calibration=previous", with<velocity>({true, ""})},
      {"velocity file=../cal/drive6.cal", with<velocity>({false, "../cal/drive6.cal"})},
      {"VELOCITY file=d.cal drive=sine",
       with<velocity>({false, "d.cal", false, false, "", 0, {}, {}, {}, true})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    BlockOptions o;
    const auto positional = accept(c.line, o, c.path ? kFile : block_keywords());
    if (c.path) {
      ASSERT_EQ(positional.size(), 1u);
      EXPECT_EQ(positional[0], c.path);
    } else {
      EXPECT_TRUE(positional.empty());
    }
    expect_options(o, c.want);
  }
}

// BASELINE: the fit list names p1, p2 or both.
TEST(KeywordLine, BaseLineFitList) {
  EXPECT_EQ(refusal("BASELINE fit=p1,p3").expected(), "fit=none, p1, p2, p1,p2 or p2,p1");
}

// TEXTURE: each line an entry of its own, its keys in any order; a line
// names its subspectrum. Whether the block has it, and the range of c, are
// checked with the block.
TEST(KeywordLine, TextureLinesEachAddAnEntry) {
  BlockOptions o;
  for (const char* line :
       {"TEXTURE sub=2", "texture c=0.8 fit=c sub=1", "TEXTURE c=1.5 fit=none sub=7"})
    accept(line, o);
  ASSERT_EQ(o.textures.size(), 3u);
  EXPECT_EQ(o.textures[0].sub, 2);
  EXPECT_EQ(o.textures[0].c, 1.0 / 3.0);
  EXPECT_FALSE(o.textures[0].fit);
  EXPECT_EQ(o.textures[1].sub, 1);
  EXPECT_EQ(o.textures[1].c, 0.8);
  EXPECT_TRUE(o.textures[1].fit);
  EXPECT_EQ(o.textures[2].sub, 7);
  EXPECT_EQ(o.textures[2].c, 1.5);
  EXPECT_FALSE(o.textures[2].fit);
  const Bad bad[] = {
      {"TEXTURE c=0.5 fit=c", "sub= (the subspectrum of the texture) on TEXTURE", ""},
      {"TEXTURE sub=0", "sub= an integer from 1 to 100", "sub=0"},
      {"TEXTURE sub=1 fit=yes", "fit=none or c", "fit=yes"},
  };
  expect_refused(bad, &o);
  EXPECT_EQ(o.textures.size(), 3u);
}

// SERIES: a global series must say what it shares.
TEST(KeywordLine, SeriesLine) {
  const std::string list = "a list of values NAME:SUBSPECTRUM separated by commas, as H1:1,CH:1";
  const Bad bad[] = {
      {"SERIES share=CH:1",
       "blocks= (the number of blocks of the series, this one first) on SERIES", ""},
      {"SERIES blocks=3",
       "share= (the values the blocks share, as H1:1,CH:1) on SERIES, or mode=sequential", ""},
      {"SERIES blocks=0 share=CH:1", "blocks= an integer from 1 to 1000000", "blocks=0"},
      {"SERIES blocks=3 share=", "share= " + list, "share="},
      {"SERIES blocks=3 mode=parallel", "mode=global or sequential", "mode=parallel"},
  };
  expect_refused(bad);
}

// SERIES x=: a finite number for each block, and xname=, xunit= only with it.
TEST(KeywordLine, SeriesXValues) {
  const std::string numbers =
      "x= numbers separated by commas, one for each block of the series, as 4.2,10,20";
  const Bad bad[] = {
      {"SERIES blocks=3 share=CH:1 x=4.2,10",
       "x= one number for each of the 3 blocks of the "
       "series (blocks=3), not 2",
       ""},
      {"SERIES blocks=2 share=CH:1 x=1,2,3",
       "x= one number for each of the 2 blocks of the "
       "series (blocks=2), not 3",
       ""},
      {"SERIES blocks=2 share=CH:1 x=4.2,,10", numbers, "x=4.2,,10"},
      {"SERIES blocks=2 share=CH:1 x=4.2,", numbers, "x=4.2,"},
      {"SERIES blocks=2 share=CH:1 x=,4.2", numbers, "x=,4.2"},
      {"SERIES blocks=2 share=CH:1 x=", numbers, "x="},
      {"SERIES blocks=2 share=CH:1 x=4K,10K", numbers, "x=4K,10K"},
      {"SERIES blocks=2 share=CH:1 x=4;10", numbers, "x=4;10"},
      {"SERIES blocks=2 share=CH:1 x=nan,1", numbers, "x=nan,1"},
      {"SERIES blocks=2 share=CH:1 x=1,inf", numbers, "x=1,inf"},
      {"SERIES blocks=2 share=CH:1 x=1e400,1", numbers, "x=1e400,1"},
      {"SERIES blocks=2 share=CH:1 x='1, 2'", numbers, "x='1, 2'"},
      {"SERIES blocks=2 share=CH:1 xname=T xunit=K",
       "x= (a number for each block, as 4.2,10,20) on SERIES, which xname= and xunit= describe",
       ""},
      {"SERIES blocks=2 share=CH:1 xunit=K",
       "x= (a number for each block, as 4.2,10,20) on SERIES, which xname= and xunit= describe",
       ""},
      {"SERIES blocks=2 share=CH:1 x=1,2 xname=",
       "xname= the name of the quantity of x=, as T "
       "or 'applied field'",
       "xname="},
      {"SERIES blocks=2 share=CH:1 x=1,2 xunit=", "xunit= the unit of x=, as K", "xunit="},
      {"SERIES blocks=2 share=CH:1 x=1,2 x=3,4", "each key once", "x=3,4"},
  };
  expect_refused(bad);
}

// The window of the fold point search, on a FOLDPOINT line or on the FOLD
// line: the same setting, a later line setting it again; FOLDPOINT is there
// for it.
TEST(KeywordLine, FoldPointWindow) {
  BlockOptions o;
  accept("FOLD window=480:530 point=495.5", o);
  EXPECT_TRUE(o.fold.present);
  EXPECT_EQ(o.fold.point, 495.5);
  EXPECT_TRUE(o.fold_window.wide);
  EXPECT_EQ(o.fold_window.low, 480.0);
  EXPECT_EQ(o.fold_window.high, 530.0);
  accept("FOLDPOINT window=all", o);
  EXPECT_TRUE(o.fold_window.wide);
  EXPECT_FALSE(o.fold_window.low || o.fold_window.high);
  // A FOLD line without window= after one with it keeps the window.
  accept("FOLD", o);
  EXPECT_TRUE(o.fold_window.wide);

  const std::string range =
      "window=all, or a range LOW:HIGH of fold points in raw channels, as window=480:530 or "
      "window=480: (numbers from 1 to 8192, LOW not above HIGH, either side left out)";
  const Bad bad[] = {
      {"FOLDPOINT",
       "window= on FOLDPOINT: all (every fold point within NCAN/4 of NCAN + 1) or a range "
       "LOW:HIGH of fold points in raw channels, as window=480:530",
       ""},
      {"FOLDPOINT window=wide", range, "window=wide"},
      {"FOLDPOINT window=530:480", range, "window=530:480"},
      {"FOLDPOINT window=0:530", range, "window=0:530"},
      {"FOLDPOINT window=:", range, "window=:"},
      {"FOLDPOINT window=480", range, "window=480"},
      {"FOLD window=all:", range, "window=all:"},
      {"FOLDPOINT point=495.5", "a key of FOLDPOINT (window)", "point=495.5"},
  };
  expect_refused(bad);
}

// UNFOLD: the ratio and the offset within their ranges.
TEST(KeywordLine, UnfoldLine) {
  EXPECT_EQ(refusal("UNFOLD ratio=3").expected(), "ratio= a number from 0.5 to 2");
  EXPECT_EQ(refusal("UNFOLD offset=9").expected(), "offset= a number from -5 to 5");
  EXPECT_EQ(refusal("UNFOLD fit=step").expected(), "fit=both, ratio, offset or none");
}

// The DATA line gives the defaults; a FILE line's own keys win.
TEST(KeywordLine, FileLineKeysOverTheBlockDefaults) {
  BlockOptions o;
  accept("DATA skip=2 column=2 format=columns", o);
  BlockOptions f = o;
  accept("FILE x.txt skip=0", f, kFile);
  EXPECT_EQ(f.data.skip, 0);
  EXPECT_EQ(f.data.column, 2);
  EXPECT_EQ(f.data.format, DataFormat::Columns);
  EXPECT_EQ(o.data.skip, 2);
}

TEST(KeywordLine, BadLinesAreDiagnosticsOfTheControlFile) {
  const std::string keys = "(skip, column, first, last, format or section)";
  const std::string kKeywords =
      "one of the keywords DATA, THICK, CALIBRATION, VELOCITY, BASELINE, TEXTURE, SERIES, UNFOLD, "
      "FOLD, FOLDPOINT, BOUNDS or FIT";
  const struct {
    const char* line;
    bool file;
    std::string expected;
    std::string found;
  } cases[] = {
      {"DAT skip=2", false, kKeywords, "DAT"},
      {"DATA2 skip=2", false, kKeywords, "DATA2"},
      {"FILE x.asc", false, kKeywords, "FILE"},
      {"DATA skip", false, "key=value items of DATA " + keys, "skip"},
      {"DATA skip =2", false, "key=value items of DATA " + keys, "skip"},
      {"DATA colum=2", false, "a key of DATA " + keys, "colum=2"},
      {"DATA =2", false, "key=value items of DATA " + keys, "=2"},
      {"DATA skip=-1", false, "skip= an integer from 0 to 100000000", "skip=-1"},
      {"DATA skip=2.5", false, "skip= an integer from 0 to 100000000", "skip=2.5"},
      {"DATA skip=", false, "skip= an integer from 0 to 100000000", "skip="},
      {"DATA column=0", false, "column= an integer from 1 to 1000", "column=0"},
      {"DATA first=0", false, "first= an integer from 1 to 100000000", "first=0"},
      {"DATA format=csv", false, "format=columns, spe, mca or mpa", "format=csv"},
      {"DATA skip=1 skip=2", false, "each key once", "skip=2"},
      {"DATA SKIP=1 skip=2", false, "each key once", "skip=2"},
      {"FILE", true, "the path of the data file after FILE", ""},
      {"FILE skip=2 a.asc", true, "the path of the data file before the key=value items", "skip=2"},
      {"FILE a.asc b.asc", true, "key=value items of FILE " + keys, "b.asc"},
      {"FILE my data.asc", true, "key=value items of FILE " + keys, "data.asc"},
      {"FILE a.asc format=spc", true, "format=columns, spe, mca or mpa", "format=spc"},
      {"FILE 'a.asc skip=2", true, "a closing quote", "'a.asc skip=2"},
      {"FILE 'a'b skip=2", true, "a blank after the closing quote", "'a'b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const InputError e = refusal(c.line, c.file ? kFile : block_keywords());
    EXPECT_EQ(e.file(), "a.ctl");
    EXPECT_EQ(e.line(), 12);
    EXPECT_EQ(e.record(), "block 1, keyword line");
    EXPECT_EQ(e.expected(), c.expected);
    EXPECT_EQ(e.found(), c.found);
  }
}

// CALIBRATION and VELOCITY: what each needs, the names of the sources.
TEST(KeywordLine, CalibrationAndVelocity) {
  const std::string sources = "rh, pd, cu, pt, cr or fe";
  const Bad bad[] = {
      {"CALIBRATION",
       "source= (" + sources +
           ", or the isomer shift of alpha-iron against the source in mm/s) or direction= "
           "(rising or falling) on CALIBRATION",
       ""},
      {"CALIBRATION source=ir", "source=" + sources + ", or a number from -2 to 2", "source=ir"},
      {"CALIBRATION source=rh direction=up", "direction=rising or falling", "direction=up"},
      {"CALIBRATION source=rh field=5", "field= a number from 10 to 1000", "field=5"},
      {"CALIBRATION source=rh save=", "save= a file name", "save="},
      {"VELOCITY", "calibration=previous or file= (a calibration file) after VELOCITY", ""},
      {"VELOCITY calibration=last", "calibration=previous", "calibration=last"},
      {"VELOCITY calibration=previous file=a.cal",
       "either calibration=previous or file= on VELOCITY, not both", ""},
      {"CALIBRATION source=rh period=512", "period= only with drive=sine on CALIBRATION", ""},
      {"CALIBRATION source=rh drive=cosine", "drive=sine", "drive=cosine"},
      {"VELOCITY drive=sine",
       "drive=sine with calibration=previous or file= (the calibration that fitted the sine), "
       "without table=, sine= or nonlinear=",
       ""},
      {"VELOCITY file=a.cal drive=sine nonlinear=apply",
       "drive=sine with calibration=previous or file= (the calibration that fitted the sine), "
       "without table=, sine= or nonlinear=",
       ""},
  };
  expect_refused(bad);
}

// A later option is an entry of a table: a real with its range, stored where
// the entry says (here, for the test only, into skip).
// VELOCITY's axes that are not uniform: what each stores, and the lines that
// mix them with a calibration or leave out what they need.
TEST(KeywordLine, VelocityAxes) {
  BlockOptions o;
  accept("VELOCITY table=drive.txt column=3", o);
  EXPECT_EQ(o.velocity.table, "drive.txt");
  EXPECT_EQ(o.velocity.column, 3);
  EXPECT_TRUE(o.velocity.own_axis() && !o.velocity.present());
  BlockOptions s;
  accept("VELOCITY sine=11.5 phase=-127.5 period=500", s);
  EXPECT_EQ(s.velocity.sine, 11.5);
  EXPECT_EQ(s.velocity.phase, -127.5);
  EXPECT_EQ(s.velocity.period, 500.0);
  BlockOptions n;
  accept("VELOCITY calibration=previous nonlinear=apply", n);
  EXPECT_TRUE(n.velocity.previous && n.velocity.apply_nonlinear && !n.velocity.own_axis());
  // A table scaled by the factor of a calibration made on it.
  BlockOptions t;
  accept("VELOCITY file=drive.cal table=drive.txt", t);
  EXPECT_TRUE(t.velocity.present() && t.velocity.own_axis());
  const Bad bad[] = {
      {"VELOCITY table=a.txt sine=10 phase=0",
       "either table= (a velocity table) or sine= (a sinusoidal drive) on VELOCITY, not both", ""},
      {"VELOCITY table=a.txt calibration=previous nonlinear=apply",
       "table= without nonlinear=: the table is the axis (with calibration= or file=, scaled by "
       "the factor the calibration found on the same table)",
       ""},
      {"VELOCITY sine=10 phase=1 nonlinear=apply",
       "sine= alone: the velocity axis replaces the calibration, so no calibration=, file= or "
       "nonlinear= on the same VELOCITY line",
       ""},
      {"VELOCITY sine=10",
       "phase= (the raw channel where the velocity of the drive rises through 0) with sine=", ""},
      {"VELOCITY file=a.cal column=2", "column= only with table= on VELOCITY", ""},
      {"VELOCITY table=a.txt period=512", "phase= and period= only with sine= on VELOCITY", ""},
      {"VELOCITY nonlinear=apply",
       "calibration=previous or file= (a calibration file) after VELOCITY", ""},
      {"VELOCITY calibration=previous nonlinear=yes", "nonlinear=apply or no", "nonlinear=yes"},
      {"VELOCITY sine=0 phase=1", "sine= a number from 0.001 to 1000", "sine=0"},
      {"VELOCITY sine=5 phase=1 period=1", "period= a number from 2 to 1e+05", "period=1"},
  };
  expect_refused(bad);
}

TEST(KeywordLine, ATableEntryIsAllANewKeywordNeeds) {
  static constexpr KeyRule kThickKeys[] = {
      {"fs", ValueKind::Real, 0.0, 10.0, {}, [](BlockOptions& o, const KeyValue& v) {
         o.data.skip = static_cast<int>(v.real * 10.0);
       }}};
  static constexpr KeywordRule kTable[] = {{"DATA", 0, "", {}}, {"THICK", 0, "", kThickKeys}};
  BlockOptions o;
  accept("THICK fs=0.7", o, kTable);
  EXPECT_EQ(o.data.skip, 7);
  EXPECT_EQ(refusal("THICK fs=11", kTable).expected(), "fs= a number from 0 to 10");
  EXPECT_EQ(refusal("THIN fs=1", kTable).expected(), "one of the keywords DATA or THICK");
}

TEST(KeywordLine, WhichLinesAreKeywordAndFileLines) {
  EXPECT_TRUE(is_keyword_line("DATA skip=2"));
  EXPECT_TRUE(is_keyword_line("  x"));
  EXPECT_FALSE(is_keyword_line("256 8 0 1 513"));
  EXPECT_FALSE(is_keyword_line(" /"));
  EXPECT_FALSE(is_keyword_line(""));
  EXPECT_EQ(file_line_path("FILE a.asc skip=2"), "a.asc");
  EXPECT_EQ(file_line_path("  file 'b c.asc'"), "b c.asc");
  EXPECT_EQ(file_line_path("FILEX a.asc"), "");
  EXPECT_EQ(file_line_path("   1   19951   19944"), "");
  EXPECT_EQ(file_line_path("FILE 'open"), "");
}

// The pre-scan names every data file, from the folder of the control file.
TEST(DataFilePaths, EveryFileLineResolved) {
  test::ScratchDir d;
  std::filesystem::create_directory(d / "sub");
  test::write_file(d / "sub" / "a.ctl",
                   "TITLE\nFILE x.asc\n  file 'y z.asc' skip=2\nFILE /abs/p.asc\nFILEX no\n"
                   "FILE 4711\nFILE x.asc\n   1   19951   19944\nFILE ../up.txt\n");
  const std::string control = (d / "sub" / "a.ctl").string();
  const std::string sub = (d / "sub").string() + "/";
  const std::vector<std::string> want = {sub + "x.asc", sub + "y z.asc", "/abs/p.asc", sub + "4711",
                                         d.path().string() + "/up.txt"};
  EXPECT_EQ(data_file_paths(control), want);
  EXPECT_TRUE(data_file_paths((d / "missing.ctl").string()).empty());
  EXPECT_EQ(resolve_data_path("a.ctl", "x.asc"), "x.asc");
  EXPECT_EQ(resolve_data_path("runs/a.ctl", "./x.asc"), "runs/x.asc");
}

}  // namespace
}  // namespace hf
