// Every example control file runs, and its fitted values agree with the true
// values the generator used, within three standard deviations. The examples
// themselves are regenerated from their sources and must come out unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/run_util.hpp"
#include "support/report_columns.hpp"

namespace hf::test {
namespace {

// The last QUI2 of the report, -1 without any.
double qui2(const std::string& report) {
  const auto q = test::qui2_texts(lines_of(report));
  return q.empty() ? -1.0 : std::atof(q.back().c_str());
}

struct Truth {
  int l;         // subspectrum
  int k;         // parameter 1..10
  double value;  // what the generator used
};

struct Example {
  const char* name;
  std::vector<Truth> truth;
  double max_qui2;
  const char* args = "";  // fit options the example is run with
};

const char* const kParam[11] = {"",    "DI",   "GA",   "H1",   "SQ",  "CH",
                                "ETA", "TETA", "GAMA", "BETA", "ALFA"};

ScratchDir run_example(const std::string& name, const std::string& args = "") {
  ScratchDir d;
  // The control file and the data files beside it that bear its name.
  for (const auto& e : std::filesystem::directory_iterator(kSource + "/examples")) {
    const std::string file = e.path().filename().string();
    if (e.is_regular_file() && file.rfind(name + ".", 0) == 0)
      test::write_file(d / file, test::read_file(e.path()));
  }
  const auto r = d.run(kBinary + "/hyperfit", args + " " + name + ".ctl");
  EXPECT_EQ(r.status, 0) << name << ": " << r.err;
  return d;
}

TEST(Examples, FittedValuesWithinThreeStandardDeviations) {
  const Example examples[] = {
      // Folded from 512 channels: the field and the shift are what a
      // calibration reads. The interpolation at the fold point found a few
      // tenths of a channel from the true one broadens the lines, so the width
      // is checked loosely below.
      {"iron_calibration", {{1, 1, -0.11}, {1, 5, 330.0}}, 2.0},
      {"doublet", {{1, 1, 0.35}, {1, 2, 0.14}, {1, 3, 300000.0}, {1, 4, 0.72}}, 1.3},
      {"two_sites",
       {{1, 1, 0.37},
        {1, 2, 0.13},
        {1, 3, 200000.0},
        {1, 4, -0.20},
        {1, 5, 515.0},
        {2, 1, 0.33},
        {2, 2, 0.13},
        {2, 3, 120000.0},
        {2, 4, 0.90}},
       1.3},
      {"single_crystal",
       {{1, 1, 0.25}, {1, 2, 0.13}, {1, 3, 250000.0}, {1, 4, 1.60}, {1, 5, 220.0}},
       1.3},
      {"background", {{1, 1, 0.30}, {1, 2, 0.13}, {1, 3, 150000.0}, {1, 4, 0.80}}, 1.3},
      {"spin_structure", {{1, 1, 0.40}, {1, 2, 0.13}, {1, 3, 40000.0}}, 1.3},
      // Both run to the pass limit with the defaults (below).
      {"iron_matrix_source",
       {{1, 1, 0.0}, {1, 2, 0.13}, {1, 3, 250000.0}, {1, 5, 330.0}},
       1.3,
       "--stop sigma"},
      {"sextet_distribution",
       {{1, 1, 0.25}, {1, 2, 0.13}, {1, 3, 120000.0}},
       1.3,
       "--max-passes 50"},
      // Read from a two-column data file and folded; the step is negative.
      {"lab_two_column", {{1, 1, 0.37}, {1, 4, -0.20}, {1, 5, 516.0}}, 1.3},
      // A calibration block and two samples, the velocity falling with the
      // channel: every block on the calibrated axis. The samples fold at the
      // foil's fold point, whose interpolation broadens the sextet's lines.
      {"velocity_calibration",
       {{1, 1, -0.11},
        {1, 5, 330.0},
        {2, 1, 0.26},
        {2, 4, -0.21},
        {2, 5, 516.0},
        {3, 1, 1.14},
        {3, 4, 1.73}},
       2.0},
      // 1024 channels from a one-column file, folded to 512.
      {"mirror_1024", {{1, 1, -0.11}, {1, 5, 330.0}}, 1.3},
      // The same foil recorded with two steps, fitted unfolded: the shift on
      // the first half's scale (0.8 channel of 0.036 mm/s from the fold's zero), the height
      // of one half.
      {"unfolded_mirror", {{1, 1, -0.11 + 0.0288}, {1, 2, 0.13}, {1, 5, 330.0}}, 1.3},
      // The foil recorded about 514.79 and folded in pairs about 515: the true
      // width, the shift on the pairs' scale (1.5 channels of 0.078125 mm/s
      // above the fold's zero).
      {"folded_in_pairs", {{1, 1, -0.11 + 0.1171875}, {1, 2, 0.12}, {1, 5, 330.0}}, 1.3},
      // The transmission integral: H1 is the effective thickness.
      {"thick_foil", {{1, 1, 0.0}, {1, 2, 0.12}, {1, 3, 9.0}, {1, 5, 330.0}}, 1.3},
      // The base line curved by 1 + 0.003 u - 0.005 u²: the coefficients are fitted too.
      {"curved_base_line", {{1, 1, -0.11}, {1, 2, 0.13}, {1, 3, 200000.0}, {1, 5, 330.0}}, 1.3},
      // A texture of <cos²θ> = 0.12, fitted from the powder's 1/3.
      {"textured_foil", {{1, 1, -0.11}, {1, 2, 0.13}, {1, 3, 250000.0}, {1, 5, 330.0}}, 1.3},
      // Four blocks fitted together, a sextet and a doublet each (rows 1..8 in
      // block order): shifts, field and splitting shared, the areas their own.
      {"series",
       {{1, 1, -0.11},
        {1, 5, 330.0},
        {2, 1, 0.35},
        {2, 4, 0.70},
        {1, 3, 400000.0},
        {2, 3, 40000.0},
        {3, 3, 340000.0},
        {4, 3, 100000.0},
        {5, 3, 280000.0},
        {6, 3, 160000.0},
        {7, 3, 220000.0},
        {8, 3, 220000.0}},
       1.3},
  };
  for (const auto& ex : examples) {
    const ScratchDir d = run_example(ex.name, ex.args);
    const std::string report = d.read(std::string(ex.name) + ".doc");
    const auto fit = test::subspectrum_rows(lines_of(report));
    ASSERT_FALSE(fit.empty()) << ex.name;
    for (const auto& t : ex.truth) {
      ASSERT_LE(static_cast<std::size_t>(t.l), fit.size()) << ex.name;
      const test::SubspectrumRows& f = fit[static_cast<std::size_t>(t.l - 1)];
      EXPECT_GT(f.sigma(t.k), 0.0) << ex.name << " " << kParam[t.k];
      EXPECT_LE(std::fabs(f.value(t.k) - t.value), 3.0 * f.sigma(t.k))
          << ex.name << " subspectrum " << t.l << " " << kParam[t.k] << ": " << f.value(t.k)
          << " +- " << f.sigma(t.k) << ", true " << t.value;
    }
    EXPECT_GT(qui2(report), 0.5) << ex.name;
    EXPECT_LT(qui2(report), ex.max_qui2) << ex.name;
    EXPECT_EQ(report.find("COUPURE"), std::string::npos) << ex.name << " did not converge";
  }
}

// What the fit options are for: with the defaults, the shift converging near
// 0 and the distribution's heights near 0 keep changing by more than TOL of
// themselves, and both fits are cut at pass 20.
TEST(Examples, CutAtThePassLimitWithoutTheirOptions) {
  for (const char* name : {"iron_matrix_source", "sextet_distribution"}) {
    const ScratchDir d = run_example(name);
    const std::string report = d.read(std::string(name) + ".doc");
    EXPECT_NE(report.find(" COUPURE   PAR    NMAX "), std::string::npos) << name;
    EXPECT_NE(report.find("NUMERO DU PASSAGE     20"), std::string::npos) << name;
  }
}

TEST(Examples, IronCalibrationFoldsAndReadsTheField) {
  const ScratchDir d = run_example("iron_calibration");
  const std::string report = d.read("iron_calibration.doc");
  // Generated with the fold point 513.37; the found point leans toward 513.
  const std::size_t at = report.find(" PLI=");
  ASSERT_NE(at, std::string::npos);
  const double pli = std::atof(report.c_str() + at + 5);
  EXPECT_GT(pli, 513.0);
  EXPECT_LT(pli, 513.37);
  const auto fit = test::subspectrum_rows(lines_of(report));
  EXPECT_NEAR(fit[0].value(2), 0.12, 0.02);
  // The velocity table of the folded spectrum: 256 lines from -20 mm/s.
  const auto dat = lines_of(d.read("iron_calibration.dat"));
  ASSERT_EQ(dat.size(), 257u);
  EXPECT_NEAR(std::atof(dat[1].c_str()), -20.0, 1e-6);
}

// The calibration block finds the true step and its sign from a nominal step
// 12 % off; the samples report their shifts against alpha-iron, the true ones
// within three deviations.
TEST(Examples, VelocityCalibrationGivesShiftsAgainstAlphaIron) {
  const ScratchDir d = run_example("velocity_calibration");
  const auto report = lines_of(d.read("velocity_calibration.doc"));
  const auto starting = [&](const std::string& head) {
    std::vector<std::string> found;
    for (const auto& l : report)
      if (l.rfind(head, 0) == 0) found.push_back(l.substr(head.size()));
    return found;
  };
  // " STEP        CN=-0.0800015 +- 0.74E-05 MM/S"
  const auto step = starting(" STEP        CN=");
  ASSERT_EQ(step.size(), 1u);
  const double CN = std::atof(step[0].c_str());
  const double CN_sd = std::atof(step[0].c_str() + step[0].find("+-") + 2);
  EXPECT_LE(std::fabs(CN + 0.08), 3.0 * CN_sd) << step[0];
  // "DI/FE    1    0.370   ECART TYPE 0.58E-03"
  const auto shifts = starting("DI/FE    1");
  ASSERT_EQ(shifts.size(), 2u);
  const double truth[2] = {0.37, 1.25};
  for (std::size_t k = 0; k < 2; ++k) {
    const double v = std::atof(shifts[k].c_str());
    const double sd = std::atof(shifts[k].c_str() + shifts[k].find("TYPE") + 4);
    EXPECT_GT(sd, 0.0);
    // The report's three decimals round by up to 0.0005.
    EXPECT_LE(std::fabs(v - truth[k]), 3.0 * sd + 0.0005) << shifts[k];
  }
}

TEST(Examples, DistributionHeightsAndSummary) {
  const ScratchDir d = run_example("distribution");
  const std::string report = d.read("distribution.doc");
  const auto fit = test::subspectrum_rows(lines_of(report));
  ASSERT_EQ(fit.size(), 30u);
  for (int l = 1; l <= 30; ++l) {
    const double truth = 60000.0 * std::exp(-((l - 18) * (l - 18)) / (2.0 * 16.0));
    const test::SubspectrumRows& f = fit[static_cast<std::size_t>(l - 1)];
    EXPECT_EQ(f.value(5), 130.0 + 15.0 * (l - 1)) << l;
    EXPECT_LE(std::fabs(f.value(3) - truth), 3.0 * f.sigma(3))
        << "height " << l << ": " << f.value(3) << " +- " << f.sigma(3) << ", true " << truth;
  }
  EXPECT_NE(report.find("DIAGRAMME EN CARTOUCHES"), std::string::npos);
  // The distribution file: fields in tesla, one line per member.
  const auto dis = lines_of(d.read("distribution.dis"));
  ASSERT_EQ(dis.size(), 31u);
  EXPECT_EQ(dis[0].substr(0, 9), "Bhf(T)   ");
  EXPECT_EQ(dis[1].substr(0, 6), " 13.00");
}

TEST(Examples, SpinStructureAnglesInTheParameterTable) {
  const ScratchDir d = run_example("spin_structure");
  const auto par = lines_of(d.read("spin_structure.par"));
  ASSERT_EQ(par.size(), 2u + 9u);
  // Kind 11 over nine positions: the field turns by 45 degrees a position.
  const double theta[9] = {0, 45, 90, 135, 180, 135, 90, 45, 0};
  for (int l = 1; l <= 9; ++l) {
    const std::string& row = par[static_cast<std::size_t>(l + 1)];
    EXPECT_NEAR(std::atof(row.substr(63, 11).c_str()), theta[l - 1], 1e-3) << row;
  }
}

TEST(Examples, RegeneratedFromTheirSources) {
  ScratchDir d;
  const std::string cmd = "cd '" + kSource + "' && sh tools/make_examples.sh '" + kBinary + "' '" +
                          d.path().string() + "' > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (const char* name :
       {"iron_calibration.ctl", "doublet.ctl", "two_sites.ctl", "single_crystal.ctl",
        "distribution.ctl", "background.ctl", "spin_structure.ctl", "iron_matrix_source.ctl",
        "sextet_distribution.ctl", "lab_two_column.ctl", "lab_two_column.txt", "mirror_1024.ctl",
        "thick_foil.ctl", "curved_base_line.ctl", "textured_foil.ctl", "mirror_1024.asc",
        "hematite_1024.asc", "unfolded_mirror.ctl", "folded_in_pairs.ctl"}) {
    const std::string file = name;
    EXPECT_EQ(d.read(file), test::read_file(kSource + "/examples/" + file)) << file;
  }
}

// The same mirror recording summed about NPLI = 513 instead of folded.
TEST(Examples, MirrorSumOfTheIronRecording) {
  ScratchDir d;
  std::string text = test::read_file(kSource + "/examples/iron_calibration.ctl");
  const std::string folded = "\n512 8 2 1 513\n";
  const std::size_t at = text.find(folded);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, folded.size(), "\n512 8 1 1 513\n");
  test::write_file(d / "sum.ctl", text);
  const auto r = d.run(kBinary + "/hyperfit", "sum.ctl");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string report = d.read("sum.doc");
  EXPECT_EQ(report.find(" PLI="), std::string::npos);
  const auto fit = test::subspectrum_rows(lines_of(report));
  ASSERT_EQ(fit.size(), 1u);
  // Summed about 513 instead of 513.37: the field is still read right.
  EXPECT_NEAR(fit[0].value(5), 330.0, 0.5);
  EXPECT_EQ(lines_of(d.read("sum.dat")).size(), 257u);
}

}  // namespace
}  // namespace hf::test
