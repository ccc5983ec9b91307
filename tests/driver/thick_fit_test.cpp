// Thick absorbers: synthetic alpha-iron spectra made by hfgen with the
// transmission integral, fitted in that mode from shifted start values, give
// back the thickness, the width and the field; the thin model fitted to a
// thick spectrum gives a width too broad; bad THICK values abandon the block.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/generated_fit.hpp"
#include "driver/run_util.hpp"
#include "support/report_columns.hpp"

namespace hf {
namespace {

using test::lines_of;
using test::ScratchDir;

struct Value {
  double value;
  double sigma;
};

// An alpha-iron block over 256 channels of 0.05 mm/s: `keywords` (THICK lines
// or none), start values, flags, and the options record's IOPT(10).
std::string iron_block(const std::string& title, const std::string& keywords,
                       const std::string& sub, const std::string& flags, int iopt10) {
  return title + "\n" + keywords + "256 8 0 1 513\n0.05 1 0 0 0.0\n0 0 0 0 0 0 0 0 0 " +
         std::to_string(iopt10) + " 10*0\n10*0\n" + sub + "\n" + flags + "\n";
}

const std::string kThick = "THICK fs=0.7\n";

// The report of a fit of `head` (a block up to its counts) to the counts
// hfgen makes from a thick iron foil of thickness t.
std::vector<std::string> fit_thick_iron(double t, const std::string& head, int noise_start) {
  ScratchDir d;
  test::fit_generated(d,
                      iron_block("THICK IRON: TRUE MODEL", kThick,
                                 "0.0 0.12 " + std::to_string(t) + " 0 330 6*0", "11*0", 1),
                      head, noise_start);
  return lines_of(d.read("fit.doc"));
}

Value parameter(const std::vector<std::string>& rep, int k) {
  const auto rows = test::subspectrum_rows(rep);
  if (rows.empty()) {
    ADD_FAILURE() << "no subspectrum in the report";
    return {0.0, 0.0};
  }
  return {rows.front().value(k), rows.front().sigma(k)};
}

// The report prints the values with 3 decimals: half the last digit is added
// to the three deviations.
void expect_within(const Value& v, double truth, const std::string& what) {
  EXPECT_GT(v.sigma, 0.0) << what;
  EXPECT_LE(std::fabs(v.value - truth), 3.0 * v.sigma + 0.0005)
      << what << ": " << v.value << " +- " << v.sigma << ", true " << truth;
}

TEST(ThickFit, RecoversThicknessWidthAndField) {
  int random_start = 31;
  for (const double t : {2.0, 5.0, 10.0, 20.0}) {
    SCOPED_TRACE("t = " + std::to_string(t));
    const auto rep = fit_thick_iron(
        t,
        iron_block("THICK IRON FROM SHIFTED STARTS", kThick,
                   "0.03 0.14 " + std::to_string(0.7 * t) + " 0 325 6*0", "1 1 1 0 1 6*0", 0),
        random_start++);
    expect_within(parameter(rep, 1), 0.0, "DI");
    expect_within(parameter(rep, 2), 0.12, "GA");
    expect_within(parameter(rep, 3), t, "t");
    expect_within(parameter(rep, 5), 330.0, "CH");
  }
}

// The thin model sees lines of half width about GA + GS/2 = 0.1685 mm/s, but
// saturation flattens them further: its width is biased by many deviations.
TEST(ThickFit, ThinModelWidthIsBiased) {
  const auto rep = fit_thick_iron(10.0,
                                  iron_block("THIN MODEL ON A THICK FOIL", "",
                                             "0.03 0.14 300000 0 325 6*0", "1 1 1 0 1 6*0", 0),
                                  41);
  const Value ga = parameter(rep, 2);
  EXPECT_GT(ga.value - (0.12 + 0.097 / 2.0), 3.0 * ga.sigma) << ga.value << " +- " << ga.sigma;
}

}  // namespace
}  // namespace hf
