// Fits of synthetic spectra made by the program's own model (tools/hfgen, with
// Poisson noise from a fixed start value), from shifted start values: the true
// parameters come back within three standard deviations, and the report gives
// standard deviations to what each block adjusts and to nothing else.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/run_util.hpp"
#include "support/report_columns.hpp"

namespace hf {
namespace {

using test::kBinary;
using test::kFits;
using test::lines_of;
using test::ScratchDir;

struct Value {
  double value;
  double sigma;
};

// Parameter k of the first subspectrum numbered l in the report, with its
// standard deviation.
Value parameter(const std::vector<std::string>& rep, int l, int k) {
  for (const auto& s : test::subspectrum_rows(rep)) {
    if (s.number() == l) return {s.value(k), s.sigma(k)};
  }
  ADD_FAILURE() << "no line for subspectrum " << l;
  return {0.0, 0.0};
}

// Width j of the first width block in the report, with its deviation.
Value width(const std::vector<std::string>& rep, int j) {
  for (const auto& s : test::subspectrum_rows(rep)) {
    if (!s.widths.empty()) return {s.width(j), s.width_sigma(j)};
  }
  ADD_FAILURE() << "no width block";
  return {0.0, 0.0};
}

// The report of the generated block, followed by the blocks of `more` (which
// read no counts of their own). The counts are made by hfgen from
// fits/<model>.model (the block's own name unless given), with its further
// options.
std::vector<std::string> fit(const std::string& name, int noise_start, const std::string& more = "",
                             std::string model = "", const std::string& options = "") {
  if (model.empty()) model = name;
  ScratchDir d;
  const auto g =
      d.run(kBinary + "/hfgen", "--base 1000000 --noise-start " + std::to_string(noise_start) +
                                    " " + options + " --header '" + kFits + name +
                                    ".head' -o fit.ctl '" + kFits + model + ".model'");
  EXPECT_EQ(g.status, 0) << g.err;
  test::write_file(d / "fit.ctl", d.read("fit.ctl") + more);
  const auto r = d.run(kBinary + "/hyperfit", "fit.ctl");
  EXPECT_EQ(r.status, 0) << r.err;
  return lines_of(d.read("fit.doc"));
}

void expect_within(const Value& v, double truth, const std::string& what) {
  EXPECT_GT(v.sigma, 0.0) << what;
  EXPECT_LE(std::fabs(v.value - truth), 3.0 * v.sigma)
      << what << ": " << v.value << " +- " << v.sigma << ", true " << truth;
}

// The alpha-iron sextet of the models: DI 0, GA 0.12, CH 330 and the height.
void expect_iron(const std::vector<std::string>& rep, double H1) {
  expect_within(parameter(rep, 1, 1), 0.0, "DI");
  expect_within(parameter(rep, 1, 2), 0.12, "GA");
  expect_within(parameter(rep, 1, 3), H1, "H1");
  expect_within(parameter(rep, 1, 5), 330.0, "CH");
}

TEST(FitAcceptance, AlphaIronSextet) { expect_iron(fit("iron", 21), 400000.0); }

TEST(FitAcceptance, TwoSextetsWithATiedWidth) {
  const auto rep = fit("tied_sextets", 22);
  const double truth[2][6] = {{0, 0.30, 0.14, 200000.0, -0.10, 500.0},
                              {0, 0.65, 0.14, 150000.0, 0.05, 450.0}};
  for (int l = 1; l <= 2; ++l) {
    for (int k = 1; k <= 5; ++k)
      expect_within(parameter(rep, l, k), truth[l - 1][k],
                    "subspectrum " + std::to_string(l) + " parameter " + std::to_string(k));
  }
  // The tie: one width, one standard deviation.
  EXPECT_EQ(parameter(rep, 1, 2).value, parameter(rep, 2, 2).value);
  EXPECT_EQ(parameter(rep, 1, 2).sigma, parameter(rep, 2, 2).sigma);
}

TEST(FitAcceptance, SextetWithOneWidthPerLinePair) {
  const auto rep = fit("pair_widths", 23);
  expect_within(parameter(rep, 1, 1), 0.20, "DI");
  expect_within(parameter(rep, 1, 5), 330.0, "CH");
  // GA (0.14, not adjusted) is the reference of the line areas: the height
  // comes back as the true area over GA.
  expect_within(parameter(rep, 1, 3), 400000.0 * 0.12 / 0.14, "H1");
  for (int j : {2, 3, 4}) expect_within(width(rep, j), 0.12, "GVT(" + std::to_string(j) + ")");
  // Ties of mode 2: 7 = 2, 6 = 3, 5 = 4.
  EXPECT_EQ(width(rep, 7).value, width(rep, 2).value);
  EXPECT_EQ(width(rep, 6).value, width(rep, 3).value);
  EXPECT_EQ(width(rep, 5).value, width(rep, 4).value);
}

// The report's sections, one per fitted block, each from its parameter table on.
std::vector<std::vector<std::string>> sections(const std::vector<std::string>& rep) {
  std::vector<std::vector<std::string>> out;
  for (const auto& line : rep) {
    if (line.find("CARACTERISTIQUES DES SPECTRES") != std::string::npos) out.emplace_back();
    if (!out.empty()) out.back().push_back(line);
  }
  return out;
}

// A refit that fixes SQ, which the block before adjusted, and frees another
// set of line widths: every value it does not adjust shows a deviation of 0,
// not what the block before left. Widths copied by the ties of mode 1 show the
// deviation of their leading line.
TEST(ReportDeviations, OnlyWhatTheBlockAdjustsHasOne) {
  const std::string refit =
      "SAME SPECTRUM, SQ FIXED, ONLY LINE 3 WITH A WIDTH OF ITS OWN (IOGV=3)\n"
      "256 8 0 1 513\n0.03125 1 0 0 0.0\n0 0 0 0 0 0 0 0 0 2 10*0\n10*0\n"
      "0.30 0.14 250000 0.72 0 0 0 0 0 0 1\n1 0 1 0 0 0 0 0 0 0 3\n0 0 1 0 0 0 0 0 8*0.14\n";
  const auto blocks = sections(fit("refit_widths", 24, refit));
  ASSERT_EQ(blocks.size(), 2u);

  // Block 1, IOGV = 1: GVT(1) leads 2, 5, 6 and GVT(3) leads 4, 7, 8. The two
  // lines of the single crystal differ in depth, and so do their deviations.
  const auto& one = blocks[0];
  EXPECT_GT(parameter(one, 1, 4).sigma, 0.0);
  EXPECT_GT(width(one, 1).sigma, 0.0);
  EXPECT_GT(width(one, 3).sigma, 0.0);
  EXPECT_NE(width(one, 1).sigma, width(one, 3).sigma);
  const int lead[9] = {0, 1, 1, 3, 3, 1, 1, 3, 3};
  for (int j = 1; j <= 8; ++j)
    EXPECT_EQ(width(one, j).sigma, width(one, lead[j]).sigma) << "GVT(" << j << ")";

  // Block 2: DI and H1 adjusted, SQ and GA fixed, line 3 alone adjusted.
  const auto& two = blocks[1];
  for (int k = 1; k <= 10; ++k) {
    const bool adjusted = k == 1 || k == 3;
    EXPECT_EQ(parameter(two, 1, k).sigma > 0.0, adjusted) << "parameter " << k;
  }
  for (int j = 1; j <= 8; ++j) EXPECT_EQ(width(two, j).sigma > 0.0, j == 3) << "GVT(" << j << ")";
}

// The largest working spectrum: 2048 channels of 0.0098 mm/s, lines of
// twelve channels.
TEST(FitAcceptance, SextetOnTheMostWorkingChannels) { expect_iron(fit("iron_2048", 24), 400000.0); }

// The longest recording: the 2048 channels above recorded mirror-wise over
// 4096, about a fold point 20.37 channels beyond NCAN (outside the window of
// shorter recordings). The fold finds it, and the summed halves give twice
// the height.
TEST(FitAcceptance, LongestMirrorRecordingFolded) {
  const auto rep = fit("iron_mirror_4096", 25, "", "iron_2048", "--mirror 4116.37");
  bool found = false;
  for (const auto& line : rep) {
    if (line.rfind(" PLI=", 0) != 0) continue;
    found = true;
    // The first estimate, from the nearest candidates, is the sharpest.
    EXPECT_NEAR(std::atof(line.substr(29, 8).c_str()), 4116.37, 0.05) << line;
    EXPECT_EQ(line.size(), 29u + 7u * 8u) << line;
  }
  EXPECT_TRUE(found);
  expect_iron(rep, 800000.0);
}

}  // namespace
}  // namespace hf
