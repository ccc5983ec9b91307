// What the picture of a block shows (normalisation, residuals, excluded zones,
// legend, title) and that any such picture is written as a valid SVG and PNG.
#include "view/plot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/run_util.hpp"
#include "support/records_fixture.hpp"
#include "text/errors.hpp"
#include "view/picture_check.hpp"

namespace hf::view {
namespace {

constexpr double kTol = 1e-12;

// A block of 12 channels, CN = 0.5, three subspectra, base line 1000, no
// counts in channel 7, channels 3..5 and 9 excluded.
class PlotTest : public test::RecordsTest {
 protected:
  void SetUp() override {
    reset();
    block_sizes(12, 3, 4, 1000.0f, 0.5f);
    Un& u = r->un;
    for (int i = 1; i <= u.N; ++i) {
      u.YEXP(i) = i == 7 ? 0.0f : 1000.0f - 10.0f * static_cast<real>(i);
      u.YCALC(i) = 990.0f;
      r->deux.W(i) = (i >= 3 && i <= 5) || i == 9 ? 0.0f : 1.0f;
    }
    Th& t = r->th;
    for (int l = 1; l <= 3; ++l) {
      t.PSUB(1, l) = 0.25f * static_cast<real>(l);
      t.PSUB(4, l) = -0.2f;
      t.PSUB(5, l) = 330.0f;
      r->fig.PCT(l) = 10.0f * static_cast<real>(l);
    }
    t.NB(1, 1) = 1;
    r->vir.SIGP(1, 1) = 0.0042f;
    t.NB(1, 2) = 2;
    r->vir.SIGP(1, 2) = 0.0042f;
    t.NB(5, 3) = 3;
    r->vir.SIGP(5, 3) = 9.0f;  // stale: a value the fit did not adjust has none
    r->fig.QUI2 = 1.25f;
    b.number = 4;
    b.title = "TEST BLOCK" + std::string(54, ' ');
    b.layout = FitLayout(*r);
  }

  // As a run does at its end, and a picture drawn after it must still come out.
  void TearDown() override { release_drawing_caches(); }

  BlockSpectra spectra() const {
    BlockSpectra s;
    for (int i = 1; i <= r->un.N; ++i) {
      s.velocity.push_back((static_cast<real>(i) - 6.5f) * 0.5f);
      s.experimental.push_back(r->un.YEXP(i));
      s.calculated.push_back(r->un.YCALC(i));
      s.weight.push_back(r->deux.W(i));
    }
    for (int l = 1; l <= r->un.NS; ++l) s.components.emplace_back(12, 10.0f * static_cast<real>(l));
    return s;
  }

  BlockResult b;
};

TEST_F(PlotTest, SpectraAreNormalisedByTheFittedBaseLine) {
  const PlotData d = plot_data(*r, b, spectra());
  ASSERT_EQ(d.velocity.size(), 12u);
  EXPECT_EQ(d.y_label, "transmission (counts / base line)");
  for (std::size_t i = 0; i < 12; ++i) {
    const double y = 1000.0 - 10.0 * static_cast<double>(i + 1);
    if (i == 6) {  // no counts: no bar and no residual
      EXPECT_EQ(d.experimental[i], 0.0);
      EXPECT_TRUE(std::isnan(d.error[i]));
      EXPECT_TRUE(std::isnan(d.residual[i]));
      continue;
    }
    EXPECT_NEAR(d.experimental[i], y / 1000.0, kTol);
    EXPECT_NEAR(d.error[i], std::sqrt(y) / 1000.0, kTol);
    EXPECT_NEAR(d.calculated[i], 0.99, kTol);
    EXPECT_NEAR(d.residual[i], (y - 990.0) / std::sqrt(y), kTol);
  }
  ASSERT_EQ(d.components.size(), 3u);
  EXPECT_NEAR(d.components[1][5], 0.98, kTol);  // base line minus 20 counts
}

TEST_F(PlotTest, ExcludedChannelsBecomeVelocityZones) {
  const PlotData d = plot_data(*r, b, spectra());
  // Channel i lies at (i - 6.5) * 0.5 and spans a quarter either side.
  ASSERT_EQ(d.excluded.size(), 2u);
  EXPECT_DOUBLE_EQ(d.excluded[0].first, -1.75 - 0.25);
  EXPECT_DOUBLE_EQ(d.excluded[0].second, -0.75 + 0.25);
  EXPECT_DOUBLE_EQ(d.excluded[1].first, 1.25 - 0.25);
  EXPECT_DOUBLE_EQ(d.excluded[1].second, 1.25 + 0.25);
}

TEST_F(PlotTest, WithoutBaseLineTheCountsAreShown) {
  r->un.B(4) = 0.0f;
  const PlotData d = plot_data(*r, b, spectra());
  EXPECT_EQ(d.y_label, "counts");
  EXPECT_NEAR(d.experimental[0], 990.0, kTol);
}

TEST_F(PlotTest, LegendGivesDeviationsOfFittedValuesOnly) {
  Th& t = r->th;
  t.PSUB(2, 3) = 0.131f;
  t.NB(2, 3) = 1;
  r->vir.SIGP(2, 3) = 0.00123f;
  const PlotData d = plot_data(*r, b, spectra());
  ASSERT_EQ(d.legend.size(), 3u);
  EXPECT_EQ(d.legend[0].heading, "Subspectrum 1   10.0 %");
  const std::vector<std::string> first = {"DI  0.2500 \u00b1 0.0042 mm/s",  // adjusted
                                          "GA  0.000 mm/s  (fixed)", "SQ  -0.200 mm/s  (fixed)",
                                          "CH  330.0 kOe  (fixed)"};
  EXPECT_EQ(d.legend[0].lines, first);
  EXPECT_EQ(d.legend[1].lines[0], "DI  0.5000 \u00b1 0.0042 mm/s");  // tied
  EXPECT_EQ(d.legend[2].lines[0], "DI  0.750 mm/s  (fixed)");
  EXPECT_EQ(d.legend[2].lines[1], "GA  0.1310 \u00b1 0.0012 mm/s");
  EXPECT_EQ(d.legend[2].lines[3], "CH  330.0 kOe  (spin structure)");
  EXPECT_EQ(d.title, "TEST BLOCK");
  EXPECT_NE(d.subtitle.find("Block 4"), std::string::npos) << d.subtitle;
  EXPECT_NE(d.subtitle.find("QUI2 = 1.25000"), std::string::npos) << d.subtitle;

  r->un.NP = 12;  // no degree of freedom left
  EXPECT_NE(plot_data(*r, b, spectra()).subtitle.find("QUI2 not defined"), std::string::npos);
}

// Under GA, one line for each adjusted width with the lines tied to it; widths
// that are not adjusted (mode 3 lines without a flag, lines 1 and 8 of mode 2)
// are not shown.
TEST_F(PlotTest, LegendShowsTheAdjustedLineWidths) {
  struct Case {
    int mode;
    std::vector<int> adjusted;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {0, {}, {}},
      {1,
       {1, 3},
       {"GVT(1,2,5,6)  0.1010 \u00b1 0.0021 mm/s", "GVT(3,4,7,8)  0.1030 \u00b1 0.0023 mm/s"}},
      {2,
       {2, 3, 4},
       {"GVT(2,7)  0.1020 \u00b1 0.0022 mm/s", "GVT(3,6)  0.1030 \u00b1 0.0023 mm/s",
        "GVT(4,5)  0.1040 \u00b1 0.0024 mm/s"}},
      {3, {8}, {"GVT(8)  0.1080 \u00b1 0.0028 mm/s"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    SetUp();
    Th& t = r->th;
    t.IOGV(1) = c.mode;
    for (int j = 1; j <= 8; ++j) {
      t.GVT(j, 1) = 0.1f + 0.001f * static_cast<real>(j);
      r->vir.SIGG(j, 1) = 0.002f + 0.0001f * static_cast<real>(j);
    }
    for (int j : c.adjusted) t.NBG(j, 1) = 1;
    const PlotData d = plot_data(*r, b, spectra());
    const auto& lines = d.legend[0].lines;
    ASSERT_EQ(lines.size(), 4 + c.lines.size());
    EXPECT_EQ(lines[1].substr(0, 2), "GA");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end() - 2), c.lines);
  }
}

TEST_F(PlotTest, DistributionSeriesHasOneLegendEntry) {
  r->comp.NS1 = 2;
  r->comp.NS2 = 3;
  r->th.PSUB(2, 2) = 0.12f;
  r->th.PSUB(2, 3) = 0.12f;
  r->th.PSUB(5, 3) = 340.0f;
  const PlotData d = plot_data(*r, b, spectra());
  ASSERT_EQ(d.legend.size(), 2u);
  EXPECT_EQ(d.legend[1].first, 1u);
  EXPECT_EQ(d.legend[1].count, 2u);
  EXPECT_EQ(d.legend[1].heading, "Subspectra 2-3   50.0 %");
  const std::vector<std::string> lines = {"DI  0.500 to 0.750 mm/s", "GA  0.120 mm/s",
                                          "SQ  -0.200 mm/s", "CH  330.0 to 340.0 kOe"};
  EXPECT_EQ(d.legend[1].lines, lines);
}

// A thick absorber: each subspectrum's effective thickness t after GA (with
// its deviation when adjusted), in a distribution series its range, and the
// source's GS and FS among the notes.
TEST_F(PlotTest, ThickAbsorberShowsThicknessAndSource) {
  Blockv& v = r->blockv;
  v.thick = true;
  v.V(kGS) = 0.1093f;
  v.NBV(kGS) = 1;
  v.SIGV(kGS) = 0.0039f;
  v.V(kFS) = 0.7f;
  Th& t = r->th;
  t.PSUB(3, 1) = 8.996f;
  t.NB(3, 1) = 1;
  r->vir.SIGP(3, 1) = 0.034f;
  t.PSUB(3, 2) = 5.0f;
  t.PSUB(3, 3) = 6.0f;
  const PlotData d = plot_data(*r, b, spectra());
  ASSERT_EQ(d.legend.size(), 3u);
  EXPECT_EQ(d.legend[0].lines[2], "t  8.996 \u00b1 0.034");
  EXPECT_EQ(d.legend[1].lines[2], "t  5.000  (fixed)");
  EXPECT_EQ(d.legend[1].lines[3].substr(0, 2), "SQ");
  ASSERT_EQ(d.notes.size(), 3u);
  EXPECT_EQ(d.notes[0], "transmission integral, t = thickness");
  EXPECT_EQ(d.notes[1], "  source GS  0.1093 \u00b1 0.0039 mm/s");
  EXPECT_EQ(d.notes[2], "  source FS  0.700  (fixed)");

  r->comp.NS1 = 2;
  r->comp.NS2 = 3;
  const PlotData series = plot_data(*r, b, spectra());
  ASSERT_EQ(series.legend.size(), 2u);
  EXPECT_EQ(series.legend[1].lines[2], "t  5.000 to 6.000");

  // A thin absorber's legend has no t and no source.
  v.thick = false;
  const PlotData thin = plot_data(*r, b, spectra());
  EXPECT_TRUE(thin.notes.empty());
  for (const auto& e : thin.legend) {
    for (const auto& line : e.lines) EXPECT_NE(line.substr(0, 3), "t  ") << line;
  }
}

// A calibration block: the step with its deviation, the direction and what
// told it, the fold point, the alpha-iron zero and the non-linearity.
TEST_F(PlotTest, CalibrationBlockShowsWhatItFound) {
  VelocityCalibration c;
  c.CN = -0.0800015f;
  c.CN_sd = 7.4e-6;
  c.folded = true;
  c.PLI = 513.11f;
  c.PLI_sd = 0.057;
  c.PLI_estimates = 6;
  c.alpha_zero = -0.10959;
  c.alpha_zero_sd = 0.00042;
  b.calibration = c;
  const std::vector<std::string> notes = {
      "velocity calibration", "  step  -0.0800015 \u00b1 0.0000074 mm/s",
      "  direction  falling (from the source)", "  fold point  513.110 \u00b1 0.057  (mean of 6)",
      "  \u03b1-iron zero  -0.10959 \u00b1 0.00042 mm/s"};
  EXPECT_EQ(plot_data(*r, b, spectra()).notes, notes);

  // Rising and given; a fold point of a single estimate; not folded; the
  // non-linearity at the ends.
  c.CN = 0.08f;
  c.direction_given = true;
  c.PLI_estimates = 1;
  b.calibration = c;
  std::vector<std::string> got = plot_data(*r, b, spectra()).notes;
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[2], "  direction  rising (given)");
  EXPECT_EQ(got[3], "  fold point  513.11");
  c.folded = false;
  c.nonlinearity = Nonlinearity{1e-7, 2e-8, 0.08, 1e-5, 0.0021, 0.0004};
  b.calibration = c;
  got = plot_data(*r, b, spectra()).notes;
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[3].substr(0, 14), "  \u03b1-iron zero");
  EXPECT_EQ(got[4], "  non-linearity at the ends  0.00210 \u00b1 0.00040 mm/s");
}

// An unfolded fit: the second half's step, ratio and offset with their
// deviations (a value held by fit= has none), each half's QUI2.
TEST_F(PlotTest, UnfoldedFitShowsTheSecondHalfsScale) {
  UnfoldResult u;
  u.PLI = 1025.9f;
  u.first_CN = 0.036f;
  u.ratio = 1.0046802f;
  u.ratio_sd = 0.00043f;
  u.offset = 0.02451f;
  u.offset_sd = 0.0020f;
  u.QUI2_first = 0.99329f;
  u.QUI2_second = 0.966f;
  b.unfold = u;
  const std::vector<std::string> notes = {
      "unfolded halves, fold point 1025.90",          "  first step  0.0360000 mm/s",
      "  second step  0.036168 \u00b1 0.000015 mm/s", "  ratio  1.00468 \u00b1 0.00043",
      "  offset  0.0245 \u00b1 0.0020 mm/s",          "  QUI2 of the halves  0.99329, 0.96600"};
  EXPECT_EQ(plot_data(*r, b, spectra()).notes, notes);
  u.ratio = 1.0f;
  u.ratio_sd = 0.0f;
  b.unfold = u;
  const auto held = plot_data(*r, b, spectra()).notes;
  EXPECT_EQ(held[2], "  second step  0.0360000 mm/s  (fixed)");
  EXPECT_EQ(held[3], "  ratio  1.00000  (fixed)");
}

// A fold in pairs shows its pairing, the fold point it fitted (or was given)
// and the channels it left without a pair.
TEST_F(PlotTest, FoldInPairsShowsItsFoldPoint) {
  PairedFoldResult f;
  f.P = 515;
  f.PLI = 514.8013f;
  f.PLI_sd = 0.0091f;
  f.searched = 514.92f;
  f.unpaired = 2;
  b.paired_fold = f;
  const std::vector<std::string> notes = {"folded in pairs, channel i with 515 - i",
                                          "  fold point  514.8013 \u00b1 0.0091  (search 514.92)",
                                          "  2 channels without a pair, not fitted"};
  EXPECT_EQ(plot_data(*r, b, spectra()).notes, notes);
  f.given = true;
  f.PLI = 510.0f;
  f.PLI_sd = 0.0f;
  f.unpaired = 0;
  b.paired_fold = f;
  const auto given = plot_data(*r, b, spectra()).notes;
  ASSERT_EQ(given.size(), 2u);
  EXPECT_EQ(given[1], "  fold point  510.000  (fixed)  (search 514.92)");
  // Taken from a calibration: the block's own beside it, when it was found.
  f.carried = true;
  f.own = 514.8863f;
  f.own_sd = 0.0066f;
  b.paired_fold = f;
  const auto carried = plot_data(*r, b, spectra()).notes;
  ASSERT_EQ(carried.size(), 3u);
  EXPECT_EQ(carried[1], "  fold point  510.000  (fixed)  (calibration's)");
  EXPECT_EQ(carried[2], "  own fold point  514.8863 \u00b1 0.0066");
  f.own_sd = 0.0f;
  b.paired_fold = f;
  const auto unknown = plot_data(*r, b, spectra()).notes;
  ASSERT_EQ(unknown.size(), 2u);
  EXPECT_EQ(unknown[1], "  fold point  510.000  (fixed)  (calibration's)");
}

// The picture's title is the whole title line; the 64 characters of the
// report when no line was kept.
TEST_F(PlotTest, TitleIsTheWholeTitleLine) {
  const std::string line = std::string(70, 'A') + " AT 4.2 K";
  b.title_line = line;
  EXPECT_EQ(plot_data(*r, b, spectra()).title, line);
  b.title_line.clear();
  EXPECT_EQ(plot_data(*r, b, spectra()).title, "TEST BLOCK");
}

// The picture of a series: against the block numbers (whole ticks) or against
// the x values with their name and unit.
TEST(SeriesPicture, AgainstBlocksOrXValues) {
  SeriesPicture p;
  p.first = 3;
  p.last = 5;
  p.value_name = "CH of subspectrum 1";
  p.value = "CH";
  p.points = {{3, std::nullopt, 330.0, 0.1}, {5, std::nullopt, 331.0, 0.1}};
  PlotData d = series_plot_data(p);
  EXPECT_EQ(d.title, "Series of blocks 3 to 5: CH of subspectrum 1");
  EXPECT_TRUE(d.x_whole);
  EXPECT_EQ(d.x_label, "block");
  EXPECT_EQ(d.y_label, "CH");
  EXPECT_EQ(d.velocity, (std::vector<double>{3.0, 5.0}));
  EXPECT_EQ(d.calculated, (std::vector<double>{330.5, 330.5}));
  EXPECT_NEAR(d.residual[0], -5.0, 1e-9);

  p.points[0].x = 300.0;
  p.points[1].x = 4.2;
  p.x_name = "T";
  p.x_unit = "K";
  d = series_plot_data(p);
  EXPECT_FALSE(d.x_whole);
  EXPECT_EQ(d.x_label, "T (K)");
  EXPECT_EQ(d.velocity, (std::vector<double>{300.0, 4.2}));
  EXPECT_EQ(x_axis_label("", ""), "x");
  EXPECT_EQ(x_axis_label("applied field", ""), "applied field");
  EXPECT_EQ(x_axis_label("", "T"), "x (T)");
}

// Titles the picture must still draw: bytes that are not UTF-8 (a Latin-1
// title, or a character cut at the report's 64 columns), and a line too long
// for the width of the picture.
TEST_F(PlotTest, AnyTitleLineIsDrawn) {
  const std::string titles[] = {"FER \xe9TAIN \xff\xfe", std::string(63, 'A') + "\xc3",
                                "\xe2\x82 \xed\xa0\x80 \xf4\x90\x80\x80 \xc0\xaf",
                                std::string(400, 'W') + " \u00e9"};
  test::ScratchDir dir;
  for (const std::string& t : titles) {
    SCOPED_TRACE(t.size());
    b.title_line = t;
    draw_plot(plot_data(*r, b, spectra()), (dir / "t.svg").string(), (dir / "t.png").string());
    EXPECT_TRUE(test::png_size(dir.read("t.png")));
    EXPECT_EQ(test::xml_root(dir.read("t.svg")), "svg");
  }
}

// Any picture, however odd its data, is a PNG of at least 1200 x 800 pixels
// and a well-formed SVG.
TEST_F(PlotTest, PicturesOfAnyDataAreWritten) {
  struct Case {
    const char* name;
    void (*change)(Records&, BlockSpectra&);
  };
  const Case cases[] = {
      {"ordinary", [](Records&, BlockSpectra&) {}},
      {"flat spectrum",
       [](Records&, BlockSpectra& s) {
         s.experimental.assign(12, 1000.0f);
         s.calculated.assign(12, 1000.0f);
         for (auto& c : s.components) c.assign(12, 0.0f);
       }},
      {"no counts and no base line",
       [](Records& rec, BlockSpectra& s) {
         rec.un.B(rec.un.NP) = 0.0f;
         s.experimental.assign(12, 0.0f);
         s.calculated.assign(12, 0.0f);
       }},
      {"values that are not finite",
       [](Records&, BlockSpectra& s) {
         s.calculated[3] = std::numeric_limits<real>::quiet_NaN();
         s.experimental[4] = std::numeric_limits<real>::infinity();
       }},
      {"more subspectra than the legend holds",
       [](Records& rec, BlockSpectra& s) {
         rec.un.NS = 40;
         s.components.assign(40, std::vector<real>(12, 5.0f));
       }},
  };
  test::ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BlockSpectra s = spectra();
    c.change(*r, s);
    const PlotData d = plot_data(*r, b, s);
    draw_plot(d, (dir / "p.svg").string(), (dir / "p.png").string());
    const auto size = test::png_size(dir.read("p.png"));
    ASSERT_TRUE(size);
    EXPECT_GE(size->first, 1200u);
    EXPECT_GE(size->second, 800u);
    EXPECT_EQ(test::xml_root(dir.read("p.svg")), "svg");
  }
}

TEST_F(PlotTest, UnwritablePictureIsReported) {
  test::ScratchDir dir;
  const std::string missing = (dir / "no" / "such" / "folder.svg").string();
  const PlotData d = plot_data(*r, b, spectra());
  try {
    draw_plot(d, missing, (dir / "p.png").string());
    FAIL() << "no error for " << missing;
  } catch (const OutputError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot open \"" + missing + "\" for writing: No such file or directory");
  }
}

}  // namespace
}  // namespace hf::view
