// Velocity calibration in whole runs on spectra hfgen makes from the
// program's own model: the calibration block finds the true step from a
// nominal step far off and the direction from the source's shift, a sample
// block reports its shift against alpha-iron, a saved calibration gives the
// same results read back, and each failure says why.
#include "driver/calibration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "driver/block.hpp"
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
// mirror-wise about 513.4 when the layout folds.
std::string block(const ScratchDir& d, const Head& h, const std::string& m, int noise = 1) {
  test::write_file(d / "gen.head", head_text(h));
  test::write_file(d / "gen.model", m);
  const std::string mirror = h.layout.find(" 2 1 ") != std::string::npos ? "--mirror 513.4 " : "";
  const auto g = d.run(kBinary + "/hfgen", "--base 100000 " + mirror + "--noise-start " +
                                               std::to_string(noise) +
                                               " --header gen.head -o gen.ctl gen.model");
  EXPECT_EQ(g.status, 0) << g.err;
  return d.read("gen.ctl");
}

std::string calibration(const ScratchDir& d, const std::string& keywords, double nominal,
                        double true_step = kStep, const std::string& layout = "512 8 2 1 513") {
  Head h{"IRON FOIL CALIBRATION", "CALIBRATION " + keywords + "\n", layout, nominal, false};
  return block(d, h, model(true_step, kIron));
}

std::string sample(const ScratchDir& d, const std::string& title, const std::string& keywords,
                   int noise = 2) {
  return block(d, {title, keywords, "512 8 2 1 513", kStep * 0.7, true}, model(kStep, kSample),
               noise);
}

json run_json(const ScratchDir& d, const std::string& control, const std::string& text,
              const std::string& args = "") {
  test::write_file(d / (control + ".ctl"), text);
  const auto r = d.run(kBinary + "/hyperfit", "--json " + args + " " + control + ".ctl");
  EXPECT_EQ(r.status, 0) << r.err;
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
  ASSERT_TRUE(c.nonlinearity && c.nonlinearity->zero);
  EXPECT_EQ(*c.nonlinearity->zero, 0.11);
  EXPECT_EQ(c.nonlinearity->zero_sd, 0.003);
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
