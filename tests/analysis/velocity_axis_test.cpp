// Velocity axes that are not uniform: the table reader with its errors, and
// whole runs on spectra hfgen makes on a curved drive, a measured table and a
// sinusoidal drive, fitted with the matching axis and with a linear one.
#include "analysis/velocity_axis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run_util.hpp"
#include "text/errors.hpp"

namespace hf {
namespace {

using nlohmann::json;
using test::ScratchDir;

const std::string kBinary = HF_BINARY_DIR;

// The lines of a table, the column read and the raw channels: the
// velocities, or the error naming the line and what was expected there.
TEST(VelocityTable, ReadsOneVelocityForEachRawChannel) {
  struct Case {
    const char* text;
    int column, NCAN;
    std::vector<double> want;
    const char* error;
  } const cases[] = {
      {"-1.5\n0\n1.5\n", 1, 3, {-1.5, 0.0, 1.5}, ""},
      {"channel,velocity\n# drive 3\n1, -2.25\n\n2,0.5e-1\n3;+2\n", 2, 3, {-2.25, 0.05, 2.0}, ""},
      {"1\n2\n",
       1,
       3,
       {},
       "t.txt: end of file: velocity table: expected NCAN = 3 velocities, one for each raw "
       "channel of the block, found 2"},
      {"1\n2\n3\n4\n",
       1,
       3,
       {},
       "t.txt:4: velocity table: expected no more than NCAN = 3 velocities, one for each raw "
       "channel of the block, found \"4\""},
      {"1\n2,x\n3\n", 1, 3, {}, ""},
      {"1 4\n2,x\n3 5\n",
       2,
       3,
       {},
       "t.txt:2: velocity table: expected a velocity in mm/s in column 2, found \"2,x\""},
      {"1 4\n2\n3 5\n",
       2,
       3,
       {},
       "t.txt:2: velocity table: expected a velocity in mm/s in column 2 (the line has fewer "
       "fields), found \"2\""},
      {"1\nnan\n3\n",
       1,
       3,
       {},
       "t.txt:2: velocity table: expected a velocity in mm/s, found \"nan\""},
      {"1\n-1e300\n3\n",
       1,
       3,
       {},
       "t.txt:2: velocity table: expected a velocity in mm/s of magnitude at most 1000, found "
       "\"-1e300\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (*c.error == '\0' && !c.want.empty()) {
      EXPECT_EQ(parse_velocity_table("t.txt", c.text, c.column, c.NCAN), c.want);
    } else if (*c.error == '\0') {
      EXPECT_EQ(parse_velocity_table("t.txt", c.text, c.column, c.NCAN).size(), 3u);
    } else {
      try {
        parse_velocity_table("t.txt", c.text, c.column, c.NCAN);
        ADD_FAILURE() << "read";
      } catch (const BlockAbandoned& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
    }
  }
}

// A uniform axis gives its own step and the coordinates 1..n; a sine its
// values, zero where the phase says.
TEST(VelocityTable, StepCoordinatesAndSine) {
  const std::vector<double> uniform = {-0.3, -0.1, 0.1, 0.3};
  EXPECT_DOUBLE_EQ(axis_step(uniform), 0.2);
  EXPECT_EQ(axis_coordinates(uniform, 0.2f), (std::vector<real>{1.0f, 2.0f, 3.0f, 4.0f}));
  const std::vector<double> falling = {0.3, 0.1, -0.1, -0.3};
  EXPECT_DOUBLE_EQ(axis_step(falling), -0.2);
  const std::vector<double> s = sine_velocities(10.0, 2.0, 8.0, 8);
  EXPECT_NEAR(s[1], 0.0, 1e-12);   // channel 2: the phase
  EXPECT_NEAR(s[3], 10.0, 1e-12);  // a quarter period later
  EXPECT_NEAR(s[7], -10.0, 1e-12);
}

// The pairs of a mirror recording on an axis: those of its turning point,
// wherever it lies in the window, the first of equals; an axis that does not
// turn leaves its closest pairs far apart.
TEST(VelocityTable, AxisPairsAtTheTurningPoint) {
  struct Case {
    std::vector<double> v;
    int lo, hi;
    int P;
    double rms;
  } const cases[] = {
      {{-3, -1, 1, 3, 3, 1, -1, -3}, 7, 11, 9, 0.0},
      {{-3, -1, 1, 3, 5, 3, 1, -1}, 7, 11, 10, 0.0},    // turning at channel 5
      {{-3, -1, 1, 3, 3, 1, -1, -3}, 10, 11, 10, 2.0},  // the window misses it
      {{-3, -2, -1, 0, 1, 2, 3, 4}, 7, 11, 7, 3.0},     // no turn: 5² 3² 1² 1²
  };
  for (const Case& c : cases) {
    const AxisPairs p = axis_pairs(c.v, c.lo, c.hi);
    EXPECT_EQ(p.P, c.P);
    EXPECT_NEAR(p.rms, c.rms, 1e-12) << p.P;
  }
}

// The positions of six lines on a known sine give back its amplitude, phase
// and the lines' centroid, rising or falling, from a start some way off; the
// deviations follow those of the positions.
TEST(VelocityTable, SineDriveFittedToLinePositions) {
  const double lines[6] = {-5.312, -3.076, -0.840, 0.840, 3.076, 5.312};
  struct Case {
    double A, phase, zero;
  } const cases[] = {{10.0, 128.5, 0.1}, {12.0, 128.5 + 256.0, -0.2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    const bool falling = c.phase > 256.0;
    std::vector<double> at, sd, v;
    for (int k = 0; k < 6; ++k) {
      // Channel order: the lines against the velocity when it falls.
      const double w = falling ? lines[5 - k] : lines[k];
      const double turn = std::asin((w + c.zero) / c.A) * 512.0 / (2.0 * std::numbers::pi);
      at.push_back(falling ? c.phase - 256.0 - turn : c.phase + turn);
      sd.push_back(0.01);
      v.push_back(w);
    }
    const double start_phase = falling ? 384.0 + 3.0 : 125.0;
    const auto f = fit_sine_drive(at, sd, v, 512.0, SineFit{8.0, 0.0, start_phase, 0.0, 0.0});
    ASSERT_TRUE(f.has_value());
    EXPECT_NEAR(f->A, c.A, 1e-6);
    EXPECT_NEAR(std::remainder(f->phase - c.phase, 512.0), 0.0, 1e-5);
    EXPECT_NEAR(f->zero, c.zero, 1e-7);
    EXPECT_GT(f->A_sd, 0.0);
    EXPECT_GT(f->phase_sd, 0.0);
    EXPECT_GT(f->zero_sd, 0.0);
    const auto twice = fit_sine_drive(at, std::vector<double>(6, 0.02), v, 512.0, *f);
    ASSERT_TRUE(twice.has_value());
    EXPECT_NEAR(twice->A_sd, 2.0 * f->A_sd, 1e-3 * f->A_sd);
  }
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.8g", v);
  return buf;
}

constexpr double kStep = 0.08;
constexpr double kQuadratic = -1.6e-5;  // mm/s per channel²: 0.26 mm/s at the ends
// The sample's truth (DI GA H1 SQ CH) and its start values.
const std::string kSample = "0.26 0.13 200000 -0.21 516 0 0 0 0 0 0";
const double kTruth[5] = {0.26, 0.13, 200000.0, -0.21, 516.0};
const char* const kNames[5] = {"DI", "GA", "H1", "SQ", "CH"};

std::string model(const std::string& sub) {
  return "MODEL\n256 8 0 1 513\n" + number(kStep) + " 1 0 0 0.0\n0 0 0 0 0 0 0 0 0 1 10*0\n10*0\n" +
         sub + "\n11*0\n";
}

std::string head(const std::string& keywords, const std::string& layout = "256 8 0 1 513",
                 double step = kStep) {
  return "SAMPLE\n" + keywords + layout + "\n" + number(step) +
         " 1 0 0 0.0\n20*0\n10*0\n0.3 0.15 150000 -0.2 510 0 0 0 0 0 0\n1 1 1 1 1 0 0 0 0 0 0\n";
}

// The counts of `m` on the axis of `axis` (hfgen options) after `h`.
std::string generated(const ScratchDir& d, const std::string& h, const std::string& m,
                      const std::string& axis, int noise) {
  test::write_file(d / "gen.head", h);
  test::write_file(d / "gen.model", m);
  const auto g =
      d.run(kBinary + "/hfgen", "--base 1000000 --noise-start " + std::to_string(noise) + " " +
                                    axis + " --header gen.head -o gen.ctl gen.model");
  EXPECT_EQ(g.status, 0) << g.err;
  return d.read("gen.ctl");
}

json run_json(const ScratchDir& d, const std::string& text) {
  test::write_file(d / "fit.ctl", text);
  const auto r = d.run(kBinary + "/hyperfit", "--json fit.ctl");
  EXPECT_EQ(r.status, 0) << r.err;
  return json::parse(d.read("fit.json"));
}

// How far each value of the sample's subspectrum lies from the truth, in its
// standard deviations; the largest. A block folded in pairs sums two raw
// channels: its height is twice the truth's.
double worst_deviation(const json& block) {
  const double height = block.contains("folded_in_pairs") ? 2.0 : 1.0;
  const json& p = block["subspectra"][0]["parameters"];
  double worst = 0.0;
  for (int k = 0; k < 5; ++k) {
    const double truth = k == 2 ? height * kTruth[k] : kTruth[k];
    const double dev =
        std::fabs(p[kNames[k]]["value"].get<double>() - truth) / p[kNames[k]]["sd"].get<double>();
    worst = std::max(worst, dev);
  }
  return worst;
}

// Spectra made on a known non-linear axis: fitted on the matching axis every
// value lies within 3 deviations of the truth; on the linear axis of the
// scale record some value lies far outside. The table and the sine cover the
// ISYM = 0 block and the unfolded mirror recording; the quadratic comes from
// a calibration made on the same drive.
TEST(VelocityAxisFit, MatchingAxisWithinThreeDeviationsLinearAxisBiased) {
  struct Case {
    const char* name;
    std::string axis;         // hfgen's options
    std::string keywords;     // the fit's VELOCITY (and UNFOLD) lines
    std::string layout;       // of the fitted block
    bool calibrated = false;  // a calibration block on the same drive before it
    bool mirror = false;      // a sine: the linear fit folds its halves at 257
    std::string linear = "";  // the linear fit's keyword lines
  } const cases[] = {
      {"table", "--velocity-quadratic " + number(kQuadratic) + " --velocity-table drive.txt",
       "VELOCITY table=drive.txt\n", "256 8 0 1 513"},
      {"sine", "--velocity-sine 11,-63.5", "VELOCITY sine=11 phase=-63.5\n", "256 8 0 1 513", false,
       true},
      {"unfolded table", "--velocity-sine 11,-63.5 --velocity-table sine.txt",
       "VELOCITY table=sine.txt\nUNFOLD fit=none\n", "256 8 2 1 257", false, true},
      {"calibration's quadratic", "--velocity-quadratic " + number(kQuadratic),
       "VELOCITY calibration=previous nonlinear=apply\n", "256 8 0 1 513", true},
      // A drive that rises over the first half and falls back over the
      // second, read as a mirror recording and folded in pairs on the axis;
      // the linear fit folds it in pairs too.
      {"table folded in pairs", "--velocity-sine 11,64.5 --velocity-table up-down.txt",
       "VELOCITY table=up-down.txt\nFOLD\n", "256 8 2 1 257", false, true, "FOLD\n"},
      {"sine folded in pairs", "--velocity-sine 11,64.5", "VELOCITY sine=11 phase=64.5\nFOLD\n",
       "256 8 2 1 257", false, true, "FOLD\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir d;
    std::string before;
    if (c.calibrated) {
      const std::string cal = "IRON FOIL\nCALIBRATION source=rh nonlinear=yes\n256 8 0 1 513\n" +
                              number(kStep) + " 0 0 0 0.0\n20*0\n10*0\n";
      before = generated(d, cal, model("-0.11 0.12 150000 0 330 0 0 0 0 0 0"), c.axis, 3);
    }
    // The scale record's step: the linear drive's, or the sine's mean step.
    const double step = c.mirror ? 44.0 / 256.0 : kStep;
    const std::string matched =
        generated(d, head(c.keywords, c.layout, step), model(kSample), c.axis, 2);
    const json m = run_json(d, before + matched);
    const json& mb = m["blocks"][c.calibrated ? 1 : 0];
    ASSERT_TRUE(mb.contains("subspectra")) << mb.dump().substr(0, 400);
    const double matched_worst = worst_deviation(mb);
    EXPECT_LE(matched_worst, 3.0) << mb["subspectra"][0]["parameters"].dump();
    if (!c.linear.empty()) {
      // Paired at the drive's turning point, held there.
      EXPECT_EQ(mb["folded_in_pairs"]["pair_point"], 257);
      EXPECT_EQ(mb["folded_in_pairs"]["pairs_from_axis"], true);
    }

    // The same counts on the scale record's linear axis.
    std::string linear = before + matched;
    const std::size_t at = linear.find(c.keywords);
    ASSERT_NE(at, std::string::npos);
    const std::string plain = c.calibrated ? "VELOCITY calibration=previous\n" : c.linear;
    linear.replace(at, c.keywords.size(), plain);
    if (c.mirror && c.layout != "256 8 2 1 257") {
      // A sine drive on the linear axis: its halves folded at their mirror point.
      const std::size_t lay = linear.find("SAMPLE\n" + c.layout) + 7;
      linear.replace(lay, c.layout.size(), "256 8 2 1 257");
    }
    const json l = run_json(d, linear);
    const json& lb = l["blocks"][c.calibrated ? 1 : 0];
    ASSERT_TRUE(lb.contains("subspectra")) << lb.dump().substr(0, 400);
    EXPECT_GT(worst_deviation(lb), 10.0) << lb["subspectra"][0]["parameters"].dump();
    std::printf("[ %s ] worst deviation: matching axis %.2f, linear axis %.1f\n", c.name,
                matched_worst, worst_deviation(lb));
  }
}

// A block on a table is drawn and written where its model is evaluated: the
// velocities of the JSON spectra and the first column of the velocity table
// file are the table's, each channel's own, not a uniform scale.
TEST(VelocityAxisFit, JsonAndVelocityFileAtTheTableVelocities) {
  ScratchDir d;
  const std::string text =
      generated(d, head("VELOCITY table=drive.txt\n"), model(kSample),
                "--velocity-quadratic " + number(kQuadratic) + " --velocity-table drive.txt", 2);
  const json j = run_json(d, text);
  const json& v = j["blocks"][0]["spectra"]["velocity"];
  std::vector<double> table;
  std::istringstream in(d.read("drive.txt"));
  for (double x = 0.0; in >> x;) table.push_back(x);
  ASSERT_EQ(table.size(), 256u);
  ASSERT_EQ(v.size(), 256u);
  // The velocity file: a heading, then velocity, spectrum and model a line.
  std::istringstream dat(d.read("fit.dat"));
  std::string heading;
  std::getline(dat, heading);
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(i);
    // The coordinates are single precision: 2e-5 mm/s over 10 mm/s.
    EXPECT_NEAR(v[i].get<double>(), table[i], 2e-5);
    double at = 0.0, e = 0.0, c = 0.0;
    ASSERT_TRUE(dat >> at >> e >> c);
    EXPECT_NEAR(at, table[i], 2e-5);
  }
  // The drive bends: the ends lie 0.26 mm/s inside the uniform scale.
  EXPECT_NEAR(table.front(), -127.5 * kStep + kQuadratic * 127.5 * 127.5, 1e-4);
}

// The quadratic term saved in a calibration file and applied from it gives
// the sample the results it has from the calibration block itself.
TEST(VelocityAxisFit, QuadraticFromASavedCalibrationFileAsFromTheBlock) {
  ScratchDir d;
  const std::string axis = "--velocity-quadratic " + number(kQuadratic);
  const std::string cal = "IRON FOIL\nCALIBRATION source=rh nonlinear=yes save=bent.cal\n" +
                          std::string("256 8 0 1 513\n") + number(kStep) +
                          " 0 0 0 0.0\n20*0\n10*0\n";
  const std::string foil = generated(d, cal, model("-0.11 0.12 150000 0 330 0 0 0 0 0 0"), axis, 3);
  const std::string from_block = generated(
      d, head("VELOCITY calibration=previous nonlinear=apply\n"), model(kSample), axis, 2);
  const json a = run_json(d, foil + from_block);
  ASSERT_NE(d.read("bent.cal").find("\nnonlinearity_zero "), std::string::npos);
  std::string from_file = from_block;
  const std::string line = "VELOCITY calibration=previous";
  from_file.replace(from_file.find(line), line.size(), "VELOCITY file=bent.cal");
  test::write_file(d / "sample.ctl", from_file);
  const auto r = d.run(kBinary + "/hyperfit", "--json sample.ctl");
  ASSERT_EQ(r.status, 0) << r.err;
  const json b = json::parse(d.read("sample.json"));
  EXPECT_EQ(a["blocks"][1]["subspectra"], b["blocks"][0]["subspectra"]);
  EXPECT_EQ(a["blocks"][1]["QUI2"], b["blocks"][0]["QUI2"]);
  // Alpha-iron where the quadratic term puts it, the same both ways.
  const json& zero = a["blocks"][1]["alpha_iron_zero"];
  EXPECT_EQ(zero["value"], b["blocks"][0]["alpha_iron_zero"]["value"]);
  EXPECT_NEAR(zero["value"].get<double>(), -0.11, 3.0 * zero["sd"].get<double>()) << zero;
}

// A measured table whose scale is off by 3 % (the drive moves 1.03 times the
// table's velocities): a calibration foil fitted on the table finds the factor,
// saves it, and the sample on the same table takes it from the run and from
// the file alike, every value within 3 deviations; on the table unscaled the
// sample's shift and splitting are biased.
TEST(VelocityAxisFit, TableScaledByTheFactorACalibrationFindsOnIt) {
  ScratchDir d;
  const std::string axis =
      "--velocity-quadratic " + number(kQuadratic) + " --velocity-table true.txt";
  const std::string cal =
      "IRON FOIL\nCALIBRATION source=rh save=iron.cal\n"
      "VELOCITY table=drive.txt\n256 8 0 1 513\n" +
      number(kStep) + " 0 0 0 0.0\n20*0\n10*0\n";
  const std::string foil = generated(d, cal, model("-0.11 0.12 150000 0 330 0 0 0 0 0 0"), axis, 3);
  const std::string sample = generated(d, head("VELOCITY calibration=previous table=drive.txt\n"),
                                       model(kSample), axis, 2);
  // The table as measured: the true velocities over 1.03.
  std::istringstream in(d.read("true.txt"));
  std::string table;
  for (double v = 0.0; in >> v;) table += number(v / 1.03) + "\n";
  test::write_file(d / "drive.txt", table);

  const json a = run_json(d, foil + sample);
  const json& scale = a["blocks"][0]["velocity_calibration"]["table_scale"];
  ASSERT_TRUE(scale.is_object()) << a["blocks"][0].dump().substr(0, 400);
  EXPECT_EQ(scale["table"], "drive.txt");
  const double sd = scale["factor"]["sd"].get<double>();
  EXPECT_GT(sd, 0.0);
  EXPECT_NEAR(scale["factor"]["value"].get<double>(), 1.03, 3.0 * sd) << scale;
  const json& sb = a["blocks"][1];
  ASSERT_TRUE(sb.contains("subspectra")) << sb.dump().substr(0, 400);
  EXPECT_LE(worst_deviation(sb), 3.0) << sb["subspectra"][0]["parameters"].dump();
  const json& zero = sb["alpha_iron_zero"];
  EXPECT_NEAR(zero["value"].get<double>(), -0.11, 3.0 * zero["sd"].get<double>()) << zero;

  // From the file: the same factor, the same results.
  EXPECT_NE(d.read("iron.cal").find("\ntable_scale "), std::string::npos);
  std::string from_file = sample;
  const std::string line = "VELOCITY calibration=previous";
  from_file.replace(from_file.find(line), line.size(), "VELOCITY file=iron.cal");
  const json b = run_json(d, from_file);
  EXPECT_EQ(a["blocks"][1]["subspectra"], b["blocks"][0]["subspectra"]);

  // The table as it is: 3 % short.
  std::string unscaled = sample;
  unscaled.replace(unscaled.find(line), line.size() + 1, "VELOCITY ");
  const json u = run_json(d, unscaled);
  EXPECT_GT(worst_deviation(u["blocks"][0]), 5.0) << u["blocks"][0]["subspectra"][0].dump();
  std::printf("[ table x1.03 ] factor %.5f +- %.5f, worst deviation %.2f scaled, %.1f unscaled\n",
              scale["factor"]["value"].get<double>(), sd, worst_deviation(sb),
              worst_deviation(u["blocks"][0]));
}

// A foil and a sample recorded on a sinusoidal drive: the calibration fits
// the drive's amplitude and phase to the foil's six lines, each within 3
// deviations, and the sample on that sine (from the run and from the saved
// file alike) has every value within 3 deviations and alpha-iron where the
// foil put it.
TEST(VelocityAxisFit, SineDriveFittedByTheCalibration) {
  ScratchDir d;
  const double A = 10.0, phase = 128.5, period = 512.0;
  const std::string axis = "--velocity-sine 10,128.5,512";
  const std::string step = number(2.0 * A / 256.0);
  const std::string cal =
      "IRON FOIL\nCALIBRATION source=rh drive=sine period=512 save=sine.cal\n"
      "256 8 0 1 513\n" +
      step + " 0 0 0 0.0\n20*0\n10*0\n";
  // A standard counted 9 times longer than the sample, its lines deep: six
  // lines tell the amplitude less well than a whole sextet tells a field.
  const std::string foil =
      generated(d, cal, model("-0.11 0.12 5000000 0 330 0 0 0 0 0 0"), axis + " --base 9000000", 3);
  const std::string sample = generated(
      d, head("VELOCITY calibration=previous drive=sine\n", "256 8 0 1 513", 2.0 * A / 256.0),
      model(kSample), axis, 2);
  const json a = run_json(d, foil + sample);
  const json& sine = a["blocks"][0]["velocity_calibration"]["sine_drive"];
  ASSERT_TRUE(sine.is_object()) << a["blocks"][0].dump().substr(0, 600);
  for (const auto& [key, truth] : {std::pair{"amplitude", A}, std::pair{"phase", phase}}) {
    const json& x = sine[key];
    EXPECT_GT(x["sd"].get<double>(), 0.0) << key;
    EXPECT_NEAR(x["value"].get<double>(), truth, 3.0 * x["sd"].get<double>()) << key << x;
  }
  EXPECT_EQ(sine["period"], period);
  // The sample: DI against alpha-iron (0.26 + 0.11), its other values as made.
  // Its DI against the source carries the error of the phase, which the
  // zero shares.
  const json& sb = a["blocks"][1];
  ASSERT_TRUE(sb.contains("subspectra")) << sb.dump().substr(0, 400);
  const json& p = sb["subspectra"][0]["parameters"];
  double worst = 0.0;
  for (int k = 1; k < 5; ++k) {
    worst = std::max(worst, std::fabs(p[kNames[k]]["value"].get<double>() - kTruth[k]) /
                                p[kNames[k]]["sd"].get<double>());
  }
  const json& alpha = sb["subspectra"][0]["DI_alpha_iron"];
  worst =
      std::max(worst, std::fabs(alpha["value"].get<double>() - 0.37) / alpha["sd"].get<double>());
  EXPECT_LE(worst, 3.0) << p.dump() << alpha;
  EXPECT_LT(alpha["sd"].get<double>(), 0.01) << alpha;

  std::string from_file = sample;
  const std::string line = "VELOCITY calibration=previous";
  from_file.replace(from_file.find(line), line.size(), "VELOCITY file=sine.cal");
  const json b = run_json(d, from_file);
  EXPECT_EQ(sb["subspectra"], b["blocks"][0]["subspectra"]);
  std::printf("[ sine drive ] A %.4f +- %.4f, phase %.3f +- %.3f, sample worst deviation %.2f\n",
              sine["amplitude"]["value"].get<double>(), sine["amplitude"]["sd"].get<double>(),
              sine["phase"]["value"].get<double>(), sine["phase"]["sd"].get<double>(), worst);
}

// What a non-uniform axis refuses: a table beside the defined fold, a table
// that does not turn folded in pairs, a table that does not read, a calibration
// without a quadratic term, a scale or a sine the calibration does not hold.
TEST(VelocityAxisFit, RefusalsSayWhyAndWhere) {
  ScratchDir d;
  test::write_file(d / "short.txt", "0.1\n0.2\n");
  std::string table;
  for (int i = 1; i <= 256; ++i) table += number(0.08 * (i - 128.5)) + "\n";
  test::write_file(d / "drive.txt", table);
  const std::string cal = "IRON FOIL\nCALIBRATION source=rh\n256 8 0 1 513\n" + number(kStep) +
                          " 0 0 0 0.0\n20*0\n10*0\n";
  const std::string text =
      generated(d, head("VELOCITY table=drive.txt\n", "256 8 2 1 257"), model(kSample), "", 1) +
      generated(d, head("VELOCITY table=drive.txt\nFOLD\n", "256 8 2 1 257"), model(kSample), "",
                1) +
      generated(d, head("VELOCITY table=short.txt\n"), model(kSample), "", 1) +
      generated(d, cal, model("-0.11 0.12 150000 0 330 0 0 0 0 0 0"), "", 3) +
      generated(d, head("VELOCITY calibration=previous nonlinear=apply\n"), model(kSample), "", 1) +
      generated(d, head("VELOCITY calibration=previous table=drive.txt\n"), model(kSample), "", 1) +
      generated(d, head("VELOCITY calibration=previous drive=sine\n"), model(kSample), "", 1);
  test::write_file(d / "fit.ctl", text);
  const auto r = d.run(kBinary + "/hyperfit", "fit.ctl");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string doc = d.read("fit.doc");
  for (const std::string& want : {
           std::string("VELOCITY table=: ISYM = 2 folds the mirror recording by interpolation in "
                       "channel space, where the velocities of the raw channels do not follow "
                       "the counts; fit it unfolded (UNFOLD) or as one spectrum (ISYM = 0)"),
           std::string("FOLD: the velocity axis does not turn back on itself: its closest pairs "
                       "(raw channel c with 193 - c) differ by"),
           std::string("short.txt: end of file: velocity table: expected NCAN = 256 velocities, "
                       "one for each raw channel of the block, found 2"),
           std::string("VELOCITY nonlinear=apply: calibration block 4 has no quadratic term; "
                       "make it with CALIBRATION ... nonlinear=yes"),
           std::string("VELOCITY table=drive.txt: calibration block 4 was not fitted on a velocity "
                       "table, so it holds no scale for one; give the calibration block the line "
                       "VELOCITY table=drive.txt"),
           std::string("VELOCITY drive=sine: calibration block 4 has no sinusoidal drive; make "
                       "it with CALIBRATION ... drive=sine"),
       }) {
    EXPECT_NE(doc.find(want), std::string::npos) << want;
  }
}

}  // namespace
}  // namespace hf
