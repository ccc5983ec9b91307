// Velocity calibration in whole runs on spectra hfgen makes from the
// program's own model: the calibration block finds the true step from a
// nominal step far off and the direction from the source's shift, a sample
// block reports its shift against alpha-iron, a saved calibration gives the
// same results read back, and each failure says why.
#include "analysis/calibration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/block.hpp"
#include "driver/run_util.hpp"
#include "support/records_fixture.hpp"
#include "text/errors.hpp"

namespace hf {
namespace {

using nlohmann::json;
using test::lines_of;
using test::ScratchDir;

const std::string kBinary = HF_BINARY_DIR;

constexpr double kStep = 0.08;  // mm/s per channel, the true step
// An alpha-iron foil against a 57Co-in-Rh source, and a hematite-like sample
// whose shift against alpha-iron is 0.37 mm/s (0.26 against the source).
const std::string kIron = "-0.11 0.12 150000 0 330 0 0 0 0 0 0";
const std::string kSample = "0.26 0.13 200000 -0.21 516 0 0 0 0 0 0";
constexpr double kSampleAgainstIron = 0.37;

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// A model of 256 channels recorded with the step `CN` (negative: the velocity
// falls with the channel).
std::string model(double CN, const std::string& sub) {
  return "MODEL\n256 8 0 1 513\n" + number(CN) + " 1 0 0 0.0\n0 0 0 0 0 0 0 0 0 1 10*0\n10*0\n" +
         sub + "\n11*0\n";
}

struct Head {
  std::string title;
  std::string keywords;  // lines after the title
  std::string layout = "512 8 2 1 513";
  double nominal = kStep;
  bool sextet = true;  // the sample's start values; none for a calibration
};

std::string head_text(const Head& h) {
  std::string s = h.title + "\n" + h.keywords + h.layout + "\n" + number(h.nominal) +
                  (h.sextet ? " 1" : " 0") + " 0 0 0.0\n20*0\n10*0\n";
  if (h.sextet) s += "0.3 0.15 150000 -0.2 510 0 0 0 0 0 0\n1 1 1 1 1 0 0 0 0 0 0\n";
  return s;
}

// A block: its head and the counts hfgen makes of the model, recorded
// mirror-wise about `fold_point` when the layout folds.
std::string block(const ScratchDir& d, const Head& h, const std::string& m, int noise = 1,
                  double fold_point = 513.4) {
  test::write_file(d / "gen.head", head_text(h));
  test::write_file(d / "gen.model", m);
  const std::string mirror =
      h.layout.find(" 2 1 ") != std::string::npos ? "--mirror " + number(fold_point) + " " : "";
  const auto g = d.run(kBinary + "/hfgen", "--base 100000 " + mirror + "--noise-start " +
                                               std::to_string(noise) +
                                               " --header gen.head -o gen.ctl gen.model");
  EXPECT_EQ(g.status, 0) << g.err;
  return d.read("gen.ctl");
}

// `lines`: keyword lines after the CALIBRATION line.
std::string calibration(const ScratchDir& d, const std::string& keywords, double nominal,
                        double true_step = kStep, const std::string& layout = "512 8 2 1 513",
                        const std::string& lines = "") {
  Head h{"IRON FOIL CALIBRATION", "CALIBRATION " + keywords + "\n" + lines, layout, nominal, false};
  return block(d, h, model(true_step, kIron));
}

std::string sample(const ScratchDir& d, const std::string& title, const std::string& keywords,
                   int noise = 2, double fold_point = 513.4) {
  return block(d, {title, keywords, "512 8 2 1 513", kStep * 0.7, true}, model(kStep, kSample),
               noise, fold_point);
}

// The console's lines go to `console` when given.
json run_json(const ScratchDir& d, const std::string& control, const std::string& text,
              const std::string& args = "", std::string* console = nullptr) {
  test::write_file(d / (control + ".ctl"), text);
  const auto r = d.run(kBinary + "/hyperfit", "--json " + args + " " + control + ".ctl");
  EXPECT_EQ(r.status, 0) << r.err;
  if (console != nullptr) *console = r.out;
  return json::parse(d.read(control + ".json"));
}

bool within(const json& v, double truth, double k = 3.0) {
  return std::fabs(v["value"].get<double>() - truth) <= k * v["sd"].get<double>();
}

// The step comes back within three deviations from a nominal step 30 % low
// or high: the six lines are found whatever the scale, and the fit runs from
// them. The fold point found is kept, with its deviation.
TEST(Calibration, TrueStepFromANominalStepThirtyPercentOff) {
  for (const double nominal : {0.7 * kStep, 1.3 * kStep}) {
    SCOPED_TRACE(nominal);
    ScratchDir d;
    const json doc = run_json(d, "cal", calibration(d, "source=rh", nominal));
    const json& c = doc["blocks"][0]["velocity_calibration"];
    ASSERT_TRUE(c.is_object()) << doc["blocks"][0].dump();
    EXPECT_GT(c["step"]["sd"].get<double>(), 0.0);
    EXPECT_TRUE(within(c["step"], kStep)) << c["step"];
    EXPECT_EQ(c["direction"], "rising");
    EXPECT_NEAR(c["nominal_step"].get<double>(), nominal, 1e-9);
    EXPECT_NEAR(c["fold_point"]["value"].get<double>(), 513.4, 0.5);
    EXPECT_GT(c["fold_point"]["sd"].get<double>(), 0.0);
    const std::string doc_text = d.read("cal.doc");
    EXPECT_EQ(doc_text.find("COUPURE"), std::string::npos);
    EXPECT_NE(doc_text.find("   SIX LINES AT CHANNELS"), std::string::npos);
  }
}

// A thick alpha-iron foil (effective thickness 10, the usual standard)
// calibrates from a nominal step 30 % off in the thick model, with a texture
// or a curved base line fitted alongside: the thickness starts from the
// depths of the lines, and the step, direction, zero, fold point and the
// foil's own values come back within three deviations of the truth.
TEST(Calibration, ThickFoilWithTextureOrBaseLine) {
  const std::string thick = "THICK fs=0.7 gs=0.11\n";
  const struct {
    std::string name;
    std::string truth;     // keyword lines of the true model, after THICK
    std::string keywords;  // those of the calibration block, after THICK
    double nominal;
    std::string value;  // the values the case adds: "texture", or "curve" (P1 and P2)
    std::array<double, 2> truth_of_value;
  } cases[] = {
      {"thick", "", "", 0.7 * kStep, "", {}},
      {"texture",
       "TEXTURE sub=1 c=0.6\n",
       "TEXTURE sub=1 fit=c\n",
       1.3 * kStep,
       "texture",
       {0.6, 0.0}},
      {"base line",
       "BASELINE p1=0.02 p2=-0.015\n",
       "BASELINE fit=p1,p2\n",
       0.7 * kStep,
       "curve",
       {0.02, -0.015}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir d;
    const std::string foil = "-0.11 0.12 10 0 330 0 0 0 0 0 0";
    const std::string m = "MODEL\n" + thick + c.truth + model(kStep, foil).substr(6);
    const Head h{"THICK IRON FOIL", "CALIBRATION source=rh\n" + thick + c.keywords, "512 8 2 1 513",
                 c.nominal, false};
    const json doc = run_json(d, "cal", block(d, h, m));
    const json& b = doc["blocks"][0];
    const json& cal = b["velocity_calibration"];
    ASSERT_TRUE(cal.is_object()) << b.dump();
    EXPECT_TRUE(within(cal["step"], kStep)) << cal["step"];
    EXPECT_EQ(cal["direction"], "rising");
    EXPECT_TRUE(within(cal["alpha_iron_zero"], -0.11)) << cal["alpha_iron_zero"];
    EXPECT_NEAR(cal["fold_point"]["value"].get<double>(), 513.4, 0.5);
    // The field the fit found on its step is the true one on that step.
    const double field = 330.0 * cal["fit_step"].get<double>() / kStep;
    EXPECT_TRUE(within(cal["fitted_field"], field)) << cal["fitted_field"];
    const json& p = b["subspectra"][0]["parameters"];
    EXPECT_TRUE(within(p["H1"], 10.0)) << p["H1"];
    EXPECT_LT(b["QUI2"].get<double>(), 1.2);
    if (c.value == "texture") {
      EXPECT_TRUE(within(b["subspectra"][0]["texture"], c.truth_of_value[0]))
          << b["subspectra"][0]["texture"];
    } else if (c.value == "curve") {
      const json& curve = b["base_line"]["curve"];
      EXPECT_TRUE(within(curve["P1"], c.truth_of_value[0])) << curve;
      EXPECT_TRUE(within(curve["P2"], c.truth_of_value[1])) << curve;
    }
    EXPECT_NE(
        d.read("cal.doc").find("   THICK FOIL FROM THE DEPTHS AND WIDTHS OF THE LINES: START T="),
        std::string::npos);
  }
}

// With nonlinear=yes a quadratic term is fitted to the six lines and
// reported; nothing else changes. A linear drive gives a term within three
// deviations of 0 and a linear term that is the step.
TEST(Calibration, NonlinearityIsReportedOnly) {
  ScratchDir d;
  const json plain = run_json(d, "a", calibration(d, "source=rh", kStep));
  const json with = run_json(d, "b", calibration(d, "source=rh nonlinear=yes", kStep));
  const json& a = plain["blocks"][0]["velocity_calibration"];
  const json& b = with["blocks"][0]["velocity_calibration"];
  EXPECT_TRUE(a["nonlinearity"].is_null());
  ASSERT_TRUE(b["nonlinearity"].is_object());
  EXPECT_TRUE(within(b["nonlinearity"]["quadratic"], 0.0)) << b["nonlinearity"];
  EXPECT_TRUE(within(b["nonlinearity"]["step"], kStep)) << b["nonlinearity"];
  for (const char* key : {"step", "alpha_iron_zero", "fold_point"}) EXPECT_EQ(a[key], b[key]);
  EXPECT_NE(d.read("b.doc").find("\n NONLINEAR   QUADRATIC TERM"), std::string::npos);
}

// The mirror image of a spectrum fits as well as the spectrum: the sign of
// the shift against a Co-in-Rh-like source tells the direction, for either
// direction recorded. A source whose shift is 0 cannot tell it: the block
// asks for it, and takes it when given. A direction given against the shift
// is taken, with a warning. Unfolded spectra keep the alpha-iron zero exact.
TEST(Calibration, DirectionFromTheShiftOrGiven) {
  const struct {
    double true_step;
    std::string keywords;
    double CN_sign;  // 0: abandoned
    bool warned;
  } cases[] = {
      {kStep, "source=rh", 1.0, false},
      {-kStep, "source=rh", -1.0, false},
      {-kStep, "source=-0.11", -1.0, false},
      {-kStep, "source=fe", 0.0, false},
      {-kStep, "source=fe direction=falling", -1.0, false},
      {kStep, "source=rh direction=falling", -1.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keywords + " true step " + number(c.true_step));
    ScratchDir d;
    const json doc =
        run_json(d, "cal", calibration(d, c.keywords, 0.9 * kStep, c.true_step, "256 8 0 1 513"));
    const json& b = doc["blocks"][0];
    const std::string report = d.read("cal.doc");
    if (c.CN_sign == 0.0) {
      EXPECT_EQ(b["status"], "abandoned");
      EXPECT_EQ(b["message"],
                "calibration: the direction of the velocity cannot be told: the standard's shift "
                "against the source, 0.000 mm/s, lies within three standard deviations "
                "(0.00046 mm/s) of 0; give direction=rising or direction=falling on the "
                "CALIBRATION line");
      continue;
    }
    const json& cal = b["velocity_calibration"];
    ASSERT_TRUE(cal.is_object()) << b.dump();
    EXPECT_EQ(cal["step"]["value"].get<double>() * c.CN_sign > 0.0, true);
    EXPECT_TRUE(within(cal["step"], c.CN_sign * std::fabs(c.true_step))) << cal["step"];
    if (!c.warned) {
      EXPECT_TRUE(within(cal["alpha_iron_zero"], -0.11)) << cal["alpha_iron_zero"];
    }
    EXPECT_EQ(report.find("POINTS TO THE OTHER DIRECTION") != std::string::npos, c.warned);
  }
}

// A sample after the calibration takes its step and fold point, and its shift
// against alpha-iron is the true one within three deviations: in the report
// under the parameter table, in the companion table and in the JSON.
TEST(Calibration, SampleShiftAgainstAlphaIron) {
  ScratchDir d;
  const json doc = run_json(d, "run",
                            calibration(d, "source=rh", 0.7 * kStep) +
                                sample(d, "SAMPLE", "VELOCITY calibration=previous\n"),
                            "--table");
  const json& cal = doc["blocks"][0]["velocity_calibration"];
  const json& s = doc["blocks"][1];
  ASSERT_EQ(s["status"], "fitted");
  EXPECT_EQ(s["CN"], cal["step"]["value"]);
  EXPECT_EQ(s["fold"]["point"], cal["fold_point"]["value"]);
  EXPECT_EQ(s["alpha_iron_zero"]["value"], cal["alpha_iron_zero"]["value"]);
  EXPECT_EQ(s["alpha_iron_zero"]["origin"], "calibration block 1 (IRON FOIL CALIBRATION)");
  const json& fe = s["subspectra"][0]["DI_alpha_iron"];
  EXPECT_TRUE(within(fe, kSampleAgainstIron)) << fe;
  // The deviations of the sample and of the zero combined.
  const double own = s["subspectra"][0]["parameters"]["DI"]["sd"].get<double>();
  const double zero = cal["alpha_iron_zero"]["sd"].get<double>();
  EXPECT_NEAR(fe["sd"].get<double>(), std::sqrt(own * own + zero * zero), 1e-9);
  EXPECT_TRUE(s["velocity_scale"]["warnings"].empty());

  const auto report = lines_of(d.read("run.doc"));
  const auto pli = std::find_if(report.begin(), report.end(), [](const std::string& l) {
    return l.rfind(" PLI=", 0) == 0 && l.find("GIVEN BY CALIBRATION BLOCK 1") != std::string::npos;
  });
  EXPECT_NE(pli, report.end());
  const auto row = std::find_if(report.begin(), report.end(),
                                [](const std::string& l) { return l.rfind("DI/FE    1", 0) == 0; });
  ASSERT_NE(row, report.end());
  EXPECT_NEAR(std::atof(row->c_str() + 12), fe["value"].get<double>(), 5e-4);
  const auto shifts = lines_of(d.read("run_fe.par"));
  ASSERT_EQ(shifts.size(), 5u);
  EXPECT_EQ(shifts[0].substr(0, 17), " Block   2  SAMPL");
  EXPECT_NEAR(std::atof(shifts[4].c_str() + 11), fe["value"].get<double>(), 5e-5);
  // The results table has its own file: a header and a row for each block.
  EXPECT_EQ(lines_of(d.read("run.tsv")).size(), 3u);
}

// A calibration saved to a file and named by a later run gives that run the
// same results, to the last digit, as the calibration block before it gave;
// only the lines naming where the calibration came from differ. The file
// reads back into the same text.
TEST(Calibration, SavedCalibrationReadsBackIdentically) {
  ScratchDir d;
  const std::string smp = sample(d, "SAMPLE", "VELOCITY calibration=previous\n", 5);
  const json a = run_json(d, "a", calibration(d, "source=rh save=drive.cal", 0.8 * kStep) + smp);
  std::string from_file = smp;
  const std::string previous = "calibration=previous";
  from_file.replace(from_file.find(previous), previous.size(), "file=drive.cal");
  const json b = run_json(d, "b", from_file);

  const std::string file = d.read("drive.cal");
  EXPECT_EQ(file.rfind("hyperfit velocity calibration, format 1\n", 0), 0u);
  EXPECT_EQ(calibration_file_text(read_calibration_file((d / "drive.cal").string())), file);

  EXPECT_EQ(a["blocks"][1]["subspectra"], b["blocks"][0]["subspectra"]);
  EXPECT_EQ(a["blocks"][1]["velocity_scale"]["calibration"],
            b["blocks"][0]["velocity_scale"]["calibration"]);
  // The sample's report: the same from its title on, but for its origin.
  const auto section = [](std::string text, const std::string& origin) {
    text = text.substr(text.find("SAMPLE"));
    for (std::size_t at; (at = text.find(origin)) != std::string::npos;)
      text.replace(at, origin.size(), "ORIGIN");
    return text;
  };
  EXPECT_EQ(section(d.read("a.doc"), "CALIBRATION BLOCK 1"),
            section(d.read("b.doc"), "CALIBRATION FILE drive.cal"));
}

// What the run says, in the report and the JSON, when a calibration cannot be
// made or taken; the run goes on with the next block.
TEST(Calibration, FailuresAbandonTheBlockAndSayWhy) {
  ScratchDir d;
  const std::string doublet_model = model(kStep, "0.35 0.14 300000 0.72 0 0 0 0 0 0 0");
  const std::string no_lines = block(
      d, {"DOUBLET", "CALIBRATION source=rh\n", "512 8 2 1 513", kStep, false}, doublet_model);
  const std::string plain =
      block(d, {"PLAIN", "", "512 8 2 1 513", kStep, true}, model(kStep, kSample));
  test::write_file(d / "bad.cal", "hyperfit velocity calibration, format 1\nstep 0.08 x\n");
  std::string text = no_lines + sample(d, "SAMPLE", "VELOCITY calibration=previous\n") + plain;
  text += sample(d, "SAMPLE", "VELOCITY file=bad.cal\n");
  const json doc = run_json(d, "run", text);
  const json& blocks = doc["blocks"];
  ASSERT_EQ(blocks.size(), 4u);
  const std::string lines_message =
      "calibration: no six lines of the standard's sextet found (absorption lines above the "
      "noise: 2); "
      "check the nominal step CN (the outer lines must lie within the spectrum), the fold (ISYM, "
      "NPLI) and that the block holds the standard's spectrum";
  const std::string messages[] = {
      lines_message,
      "VELOCITY calibration=previous: calibration block 1 (DOUBLET) was abandoned, so this block "
      "has no velocity scale: " +
          lines_message,
      "",
      "bad.cal:2: calibration file: expected step followed by 2 values, found \"step 0.08 x\"",
  };
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    if (messages[k].empty()) {
      EXPECT_EQ(blocks[k]["status"], "fitted");
      continue;
    }
    EXPECT_EQ(blocks[k]["status"], "abandoned");
    EXPECT_EQ(blocks[k]["message"], messages[k]);
  }
  EXPECT_NE(d.read("run.doc").find("\n " + lines_message + "\n"), std::string::npos);

  // A fit stopped at the pass limit.
  const json cut = run_json(d, "cut", calibration(d, "source=rh", kStep), "--max-passes 1");
  EXPECT_EQ(cut["blocks"][0]["message"],
            "calibration: the fit of the standard's sextet stopped at the pass limit (NMAX = 1); "
            "check the nominal step CN, the fold (ISYM, NPLI) and the source, or give the fit "
            "more passes (--max-passes)");
}

// A calibration file whose values are out of their range is refused when it is
// read, naming the line and the range: before, an edited fold point of -5 or
// 1e30, a step of 1e30, NCAN -7, ISYM 99, N -3 and negative deviations were
// taken, and the blocks on them reported fits at their start values.
TEST(CalibrationFile, ValuesOutOfRangeAreRefusedNamingTheLine) {
  const std::vector<std::string> good = {
      "hyperfit velocity calibration, format 1",
      "block 1",
      "data_sha256 " + std::string(64, 'a'),
      "standard_field 330",
      "standard_shift 0",
      "source_shift -0.11",
      "NCAN 512",
      "ISYM 2",
      "N 256",
      "first 1",
      "nominal_step 0.07",
      "fit_step -0.0800129",
      "fitted_field 330.04715 0.030453598",
      "fitted_shift -0.10960325 0.0004207555",
      "step -0.08000147 7.381771622794106e-06",
      "direction from_shift",
      "fold_point 513.10846 0.05653083728227018 6",
      "alpha_zero -0.10958759090793642 0.00042081689814098727",
      "nonlinearity 0.001 0.0005 -0.08 0.00001 0.002 0.001",
      "nonlinearity_zero 0.11 0.003",
      "table_scale 1.03 0.0004",
      "table drive 2.txt",
      "sine_drive 10 0.001 128.5 0.003 512 -0.11 0",
  };
  const auto key_of = [](const std::string& line) { return line.substr(0, line.find(' ')); };
  // The file with the line of the key of `line` replaced by it.
  const auto text_with = [&](const std::string& line) {
    std::string out;
    for (const std::string& g : good) out += (key_of(g) == key_of(line) ? line : g) + "\n";
    return out;
  };
  // The line number of a key, and the good line there.
  const auto place_of = [&](const std::string& key) {
    for (std::size_t k = 0; k < good.size(); ++k)
      if (key_of(good[k]) == key) return std::pair{static_cast<int>(k) + 1, good[k]};
    return std::pair{0, std::string()};
  };
  const std::string steps = "a normal number of magnitude 1e-06 to 100 mm/s";
  const std::string fold =
      "fold_point within NCAN/2 to 3*NCAN/2 (256 to 768 for NCAN = 512), a standard deviation of "
      "at least 0 and 0 to 7 estimates";
  const std::string n_of_512 = "N, the working channels of NCAN = 512 and ISYM = ";
  struct Case {
    std::string line;
    std::string expected;
    std::string at_key = {};  // the key of the line named, when another
  };
  const Case cases[] = {
      {"block 0", "block followed by a block number of at least 1"},
      {"data_sha256 c0ffee", "data_sha256 followed by 64 hexadecimal digits"},
      {"standard_field 5", "standard_field from 10 to 1000 kOe"},
      {"standard_field 1e30", "standard_field from 10 to 1000 kOe"},
      {"standard_shift -9", "standard_shift from -3 to 3 mm/s"},
      {"source_shift 7", "source_shift from -2 to 2 mm/s"},
      {"NCAN -7", "NCAN from 1 to 4096"},
      {"NCAN 5000", "NCAN from 1 to 4096"},
      {"NCAN 600",
       "N, the working channels of NCAN = 600 and ISYM = 2, 300 (at least 10, at most "
       "2048)",
       "N"},
      {"ISYM 0", n_of_512 + "0, 512 (at least 10, at most 2048)", "N"},
      {"ISYM 99", "fold_point only in a calibration of ISYM = 2 (folded)", "fold_point"},
      {"N -3", n_of_512 + "2, 256 (at least 10, at most 2048)"},
      {"first 0", "first followed by a position of at least 1"},
      {"nominal_step 1e-40", "nominal_step " + steps},
      {"fit_step 0", "fit_step " + steps},
      {"fitted_field 330 -1", "fitted_field with a standard deviation of at least 0"},
      {"fitted_shift -0.1 -0.001", "fitted_shift with a standard deviation of at least 0"},
      {"step 0 0", "step " + steps + ", with a standard deviation of at least 0"},
      {"step 1e30 0", "step " + steps + ", with a standard deviation of at least 0"},
      {"step 1e-40 0", "step " + steps + ", with a standard deviation of at least 0"},
      {"step -5e-7 0", "step " + steps + ", with a standard deviation of at least 0"},
      {"step -0.08 -1e-6", "step " + steps + ", with a standard deviation of at least 0"},
      {"direction sideways", "direction given or from_shift"},
      {"fold_point -5 0.05 6", fold},
      {"fold_point 1e30 0.05 6", fold},
      {"fold_point 513.1 -0.05 6", fold},
      {"fold_point 513.1 0.05 -1", fold},
      {"fold_point 513.1 0.05 8", fold},
      {"alpha_zero 50 0.0004",
       "alpha_zero within the velocity range of the spectrum, |step| * N / 2 = 10.2402 mm/s, with "
       "a standard deviation of at least 0"},
      {"alpha_zero -0.11 -0.0004",
       "alpha_zero within the velocity range of the spectrum, |step| * N / 2 = 10.2402 mm/s, with "
       "a standard deviation of at least 0"},
      {"nonlinearity 0.001 -0.0005 -0.08 0.00001 0.002 0.001",
       "nonlinearity with standard deviations of at least 0"},
      {"nonlinearity_zero 0.11 -0.003",
       "nonlinearity_zero only beside a nonlinearity line, with a standard deviation of at least "
       "0"},
      {"table_scale 0 0.0004",
       "table_scale with a factor above 0 and a standard deviation of at least 0"},
      {"table_scale 1.03 -1",
       "table_scale with a factor above 0 and a standard deviation of at least 0"},
      {"sine_drive -10 0.001 128.5 0.003 512 -0.11 0",
       "sine_drive with an amplitude above 0, a period of at least 2 channels and standard "
       "deviations of at least 0"},
      {"sine_drive 10 0.001 128.5 0.003 1 -0.11 0",
       "sine_drive with an amplitude above 0, a period of at least 2 channels and standard "
       "deviations of at least 0"},
  };
  // A message quotes the first 40 characters of a line.
  const auto quoted = [](const std::string& line) {
    return line.size() > 40 ? line.substr(0, 40) + "..." : line;
  };
  ScratchDir d;
  const std::string path = (d / "f.cal").string();
  test::write_file(d / "f.cal", text_with("block 1"));
  const VelocityCalibration c = read_calibration_file(path);
  EXPECT_EQ(c.PLI, 513.10846f);
  EXPECT_EQ(c.NCAN, 512);
  // Without a fold_pairs line, as written before the fold in pairs: folded by
  // interpolation.
  EXPECT_EQ(c.pair_point, 0);
  ASSERT_TRUE(c.nonlinearity && c.nonlinearity->zero);
  EXPECT_EQ(*c.nonlinearity->zero, 0.11);
  EXPECT_EQ(c.nonlinearity->zero_sd, 0.003);
  ASSERT_TRUE(c.table_scale);
  EXPECT_EQ(c.table_scale->factor, 1.03);
  EXPECT_EQ(c.table_scale->table, "drive 2.txt");
  ASSERT_TRUE(c.sine_drive);
  EXPECT_EQ(c.sine_drive->phase, 128.5);
  EXPECT_EQ(c.sine_drive->period, 512.0);
  EXPECT_TRUE(c.sine_drive->zero_held);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    test::write_file(d / "f.cal", text_with(k.line));
    // The line named: the one changed, or the line of the value it makes
    // wrong (as written).
    const auto [at, line] = place_of(k.at_key.empty() ? key_of(k.line) : k.at_key);
    ASSERT_GT(at, 0);
    try {
      read_calibration_file(path);
      ADD_FAILURE() << "read";
    } catch (const BlockAbandoned& e) {
      EXPECT_EQ(std::string(e.what()),
                path + ":" + std::to_string(at) + ": calibration file: expected " + k.expected +
                    ", found \"" + quoted(k.at_key.empty() ? k.line : line) + "\"");
    }
  }
}

// The line of a calibration folded in pairs, after the others: its whole
// point lies within one channel of the fold point (513.10846).
TEST(CalibrationFile, FoldPairsLine) {
  const std::string file =
      "hyperfit velocity calibration, format 1\nstandard_field 330\nstandard_shift 0\n"
      "NCAN 512\nISYM 2\nN 256\nstep -0.08 7e-06\nalpha_zero -0.07 0.0004\n";
  const std::string fold = "fold_point 513.10846 0.01 0\n";
  const std::string range =
      "fold_pairs only after a fold_point line, a whole point within one channel of it";
  const struct {
    std::string lines;
    int pair_point;  // 0: refused
    std::string expected;
    std::string found;
  } cases[] = {
      {fold + "fold_pairs 513\n", 513, "", ""},
      {fold + "fold_pairs 514\n", 514, "", ""},
      {fold + "fold_pairs 515\n", 0, range, "fold_pairs 515"},
      {"fold_pairs 513\n", 0, range, "fold_pairs 513"},
      {fold + "fold_pairs 513.5\n", 0, "fold_pairs followed by 1 value", "fold_pairs 513.5"},
  };
  ScratchDir d;
  const std::string path = (d / "f.cal").string();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.lines);
    test::write_file(d / "f.cal", file + k.lines);
    const int line = static_cast<int>(std::count(file.begin(), file.end(), '\n') +
                                      std::count(k.lines.begin(), k.lines.end(), '\n'));
    try {
      const VelocityCalibration c = read_calibration_file(path);
      EXPECT_EQ(c.pair_point, k.pair_point);
    } catch (const BlockAbandoned& e) {
      EXPECT_EQ(k.pair_point, 0);
      EXPECT_EQ(std::string(e.what()), path + ":" + std::to_string(line) +
                                           ": calibration file: expected " + k.expected +
                                           ", found \"" + k.found + "\"");
    }
  }
}

// A block whose layout differs from its calibration's is fitted, with a
// warning line in the report and in the JSON for each difference.
TEST(Calibration, LayoutOtherThanTheCalibrationsIsWarnedOf) {
  ScratchDir d;
  const std::string other =
      block(d, {"SAMPLE", "VELOCITY calibration=previous\n", "256 8 0 1 513", kStep, true},
            model(kStep, kSample));
  const json doc = run_json(d, "run", calibration(d, "source=rh", kStep) + other);
  const json& s = doc["blocks"][1];
  ASSERT_EQ(s["status"], "fitted");
  const std::vector<std::string> warnings = {
      "NCAN = 256 here, 512 in the calibration: its step and fold point belong to another "
      "channel count",
      "ISYM = 0 here, 2 in the calibration: the velocity zero, and with it every shift against "
      "alpha-iron, may differ"};
  EXPECT_EQ(s["velocity_scale"]["warnings"], warnings);
  const std::string report = d.read("run.doc");
  for (const auto& w : warnings)
    EXPECT_NE(report.find("\n   WARNING: " + w + "\n"), std::string::npos) << w;
}

// A calibration block folded in pairs (FOLD) fits its fold point to the
// differences of the pairs and carries it, with its pairing, to the blocks
// that take it: a sample folded in pairs folds at it (held, not fitted), from
// the run and from the saved file alike, and so does a sample folded by
// interpolation; both give the true shift against alpha-iron, each on its own
// fold's scale.
TEST(Calibration, FoldedInPairsCarriesItsFoldPoint) {
  ScratchDir d;
  const std::string cal =
      calibration(d, "source=rh save=drive.cal", 0.8 * kStep, kStep, "512 8 2 1 513", "FOLD\n");
  const std::string paired = sample(d, "PAIRED", "VELOCITY calibration=previous\nFOLD\n", 5);
  const std::string interpolated = sample(d, "INTERPOLATED", "VELOCITY calibration=previous\n", 6);
  const json a = run_json(d, "a", cal + paired + interpolated);
  const json& c = a["blocks"][0]["velocity_calibration"];
  ASSERT_TRUE(c.is_object()) << a["blocks"][0].dump();
  EXPECT_TRUE(within(c["step"], kStep)) << c["step"];
  const json& fold = c["fold_point"];
  EXPECT_EQ(fold["made_by"], "pairs");
  EXPECT_EQ(fold["pair_point"], 513);
  EXPECT_EQ(fold["estimates"], 0);
  EXPECT_TRUE(within(fold, 513.4)) << fold;
  EXPECT_GT(fold["sd"].get<double>(), 0.0);
  EXPECT_LT(fold["sd"].get<double>(), 0.05);
  // The same single-precision point (the fold's JSON widens it to double).
  EXPECT_EQ(a["blocks"][0]["folded_in_pairs"]["fold_point"].get<float>(),
            fold["value"].get<float>());
  EXPECT_NE(d.read("a.doc").find("\n FOLD POINT  PLI=  513."), std::string::npos);

  const std::string file = d.read("drive.cal");
  EXPECT_NE(file.find("\nfold_pairs 513\n"), std::string::npos) << file;
  const VelocityCalibration back = read_calibration_file((d / "drive.cal").string());
  EXPECT_EQ(back.pair_point, 513);
  EXPECT_EQ(calibration_file_text(back), file);

  for (const std::size_t k : {std::size_t{1}, std::size_t{2}}) {
    const json& s = a["blocks"][k];
    SCOPED_TRACE(s["title"].get<std::string>());
    ASSERT_EQ(s["status"], "fitted") << s.dump();
    EXPECT_TRUE(within(s["subspectra"][0]["DI_alpha_iron"], kSampleAgainstIron))
        << s["subspectra"][0]["DI_alpha_iron"];
    EXPECT_TRUE(s["velocity_scale"]["warnings"].empty()) << s["velocity_scale"]["warnings"];
    const json& check = s["velocity_scale"]["fold_point"];
    EXPECT_EQ(check["taken"], "calibration");
    EXPECT_EQ(check["calibration"]["value"], fold["value"]);
    EXPECT_FALSE(check["differs"].get<bool>());
  }
  const json& p = a["blocks"][1]["folded_in_pairs"];
  EXPECT_EQ(p["fold_point"].get<float>(), fold["value"].get<float>());
  EXPECT_EQ(p["fold_point_sd"], 0.0);
  EXPECT_TRUE(p["fold_point_given"].get<bool>());
  // The sample's own point, fitted to its pairs, beside the one it took.
  const json& own = a["blocks"][1]["velocity_scale"]["fold_point"]["own"];
  EXPECT_TRUE(within(own, 513.4)) << own;
  EXPECT_EQ(a["blocks"][2]["fold"]["point"], fold["value"]);

  // The same sample on the saved calibration: the same results.
  std::string from_file = paired;
  const std::string previous = "calibration=previous";
  from_file.replace(from_file.find(previous), previous.size(), "file=drive.cal");
  const json b = run_json(d, "b", from_file);
  EXPECT_EQ(a["blocks"][1]["subspectra"], b["blocks"][0]["subspectra"]);
  EXPECT_EQ(a["blocks"][1]["folded_in_pairs"], b["blocks"][0]["folded_in_pairs"]);
}

// A block that takes its calibration's fold point finds its own too (in its
// pairs with FOLD, by the search without) and is warned, in the report, on
// the console and in the JSON, when the two lie farther apart than max(3
// sigma, 0.3 channel): a sample mirrored 1.5 channels from the calibration's
// foil is, one 0.15 channel from it folded in pairs is not (the search of the
// fold by interpolation is biased by some 0.3 channel, one way on the foil and
// the other on the sample: it tells only larger gaps). With fold=own the block
// folds at its own point and is not warned.
TEST(Calibration, OwnFoldPointComparedWithTheCalibrations) {
  const struct Case {
    const char* name;
    std::string lines;  // the sample's keyword lines
    double fold_point;  // the sample's
    bool warned;
  } cases[] = {
      {"in pairs, 1.5 off", "VELOCITY calibration=previous\nFOLD\n", 514.9, true},
      {"in pairs, 0.15 off", "VELOCITY calibration=previous\nFOLD\n", 513.55, false},
      {"interpolated, 1.5 off", "VELOCITY calibration=previous\n", 514.9, true},
      {"in pairs at its own", "VELOCITY calibration=previous fold=own\nFOLD\n", 514.9, false},
      {"interpolated at its own", "VELOCITY calibration=previous fold=own\n", 514.9, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ScratchDir d;
    const bool pairs = k.lines.find("FOLD") != std::string::npos;
    const bool own = k.lines.find("fold=own") != std::string::npos;
    // Like with like: the search's point against a calibration folded by
    // interpolation, the pairs' against one folded in pairs.
    const std::string cal =
        calibration(d, "source=rh", kStep, kStep, "512 8 2 1 513", pairs ? "FOLD\n" : "");
    std::string console;
    const json doc =
        run_json(d, "run", cal + sample(d, "SAMPLE", k.lines, 7, k.fold_point), "", &console);
    const json& s = doc["blocks"][1];
    ASSERT_EQ(s["status"], "fitted") << s.dump();
    const json& v = s["velocity_scale"];
    const json& check = v["fold_point"];
    const double carried = check["calibration"]["value"].get<double>();
    ASSERT_TRUE(check["own"].is_object()) << check;
    const double found = check["own"]["value"].get<double>();
    EXPECT_NEAR(found, k.fold_point, 0.3) << check;
    EXPECT_EQ(check["differs"].get<bool>(), std::fabs(k.fold_point - 513.4) > 1.0) << check;
    EXPECT_EQ(check["taken"], own ? "own" : "calibration");
    // The point the block folds at.
    const float at =
        pairs ? s["folded_in_pairs"]["fold_point"].get<float>() : s["fold"]["point"].get<float>();
    EXPECT_EQ(at, static_cast<float>(own ? found : carried));

    const std::string doc_text = d.read("run.doc");
    if (!k.warned) {
      EXPECT_TRUE(v["warnings"].empty()) << v["warnings"];
      EXPECT_EQ(doc_text.find("WARNING: the block's own fold point"), std::string::npos);
      continue;
    }
    ASSERT_EQ(v["warnings"].size(), 1u) << v["warnings"];
    const std::string w = v["warnings"][0].get<std::string>();
    char both[96];
    std::snprintf(both, sizeof both, "the block's own fold point, %.2f", found);
    EXPECT_EQ(w.rfind(both, 0), 0u) << w;
    std::snprintf(both, sizeof both,
                  "from the fold point of the calibration block 1 "
                  "(IRON FOIL CALIBRATION), %.2f",
                  carried);
    EXPECT_NE(w.find(both), std::string::npos) << w;
    EXPECT_NE(w.find("more than max(3 sigma, 0.3 channel) = 0.30"), std::string::npos) << w;
    EXPECT_NE(doc_text.find("\n   WARNING: " + w + "\n"), std::string::npos);
    EXPECT_NE(console.find("WARNING: " + w), std::string::npos);
  }
}

// A fit that converges on a field far from the reference has not found the
// standard: the calibration is refused.
TEST(Calibration, FieldFarFromTheReferenceIsRefused) {
  test::RecordsOnStrings s("");
  Records& r = *s.r;
  Block b;
  b.options.calibration.present = true;
  b.options.calibration.source_shift = -0.11;
  r.un.NS = 1;
  r.un.N = 256;
  r.gra.CN = 0.08f;
  r.th.PSUB(1, 1) = -0.11f;
  r.vir.SIGP(1, 1) = 0.001f;
  r.th.PSUB(5, 1) = 245.0f;
  r.vir.SIGP(5, 1) = 0.1f;
  try {
    calibration_finish(r, b, 0.08f);
    ADD_FAILURE() << "calibrated";
  } catch (const BlockAbandoned& e) {
    EXPECT_EQ(std::string(e.what()),
              "calibration: the fitted field 245.000 kOe lies more than 25 % from the reference "
              "330.000 kOe: the fit did not find the standard's sextet; check the nominal step "
              "CN, the fold (ISYM, NPLI) and the source");
  }
  EXPECT_FALSE(b.calibration);
  r.th.PSUB(5, 1) = 250.0f;
  calibration_finish(r, b, 0.08f);
  ASSERT_TRUE(b.calibration);
  EXPECT_NEAR(b.calibration->CN, 0.08f * 330.0f / 250.0f, 1e-6f);
}

}  // namespace
}  // namespace hf
