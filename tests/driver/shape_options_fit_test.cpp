// The curved base line and the texture on whole runs: synthetic spectra made
// by hfgen with known values, fitted from other starts, give the values back
// within three standard deviations, in the thin and the thick models.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "driver/generated_fit.hpp"
#include "driver/run_util.hpp"

namespace hf {
namespace {

using nlohmann::json;
using test::ScratchDir;

// An iron sextet over 256 channels of 0.05 mm/s: keyword lines, start values,
// flags, and the options record's IOPT(10).
std::string sextet_block(const std::string& keywords, const std::string& sub,
                         const std::string& flags, int iopt10) {
  return "SEXTET\n" + keywords + "256 8 0 1 513\n0.05 1 0 0 0.0\n0 0 0 0 0 0 0 0 0 " +
         std::to_string(iopt10) + " 10*0\n10*0\n" + sub + "\n" + flags + "\n";
}

// The first block of the JSON of a fit of `head` to the counts hfgen makes
// from `model`.
json fit_block(const std::string& model, const std::string& head, int noise_start) {
  ScratchDir d;
  test::fit_generated(d, model, head, noise_start, "--json");
  return json::parse(d.read("fit.json"))["blocks"].at(0);
}

void expect_within(const json& v, double truth, const std::string& what) {
  const double value = v.at("value").get<double>();
  const double sd = v.at("sd").get<double>();
  EXPECT_GT(sd, 0.0) << what;
  EXPECT_LE(std::fabs(value - truth), 3.0 * sd)
      << what << ": " << value << " +- " << sd << ", true " << truth;
}

TEST(ShapeOptionsFit, CurvedBaseLineRecoversItsCoefficients) {
  struct Case {
    const char* name;
    std::string thick;  // THICK line, or none
    const char* height;
    const char* start;
  };
  const Case cases[] = {{"thin", "", "200000", "150000"}, {"thick", "THICK fs=0.7\n", "5", "4"}};
  int draw = 51;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json b = fit_block(
        sextet_block(c.thick + "BASELINE p1=0.004 p2=-0.006\n",
                     std::string("0.05 0.12 ") + c.height + " 0 330 6*0", "11*0", 1),
        sextet_block(c.thick + "BASELINE fit=p1,p2\n",
                     std::string("0.07 0.14 ") + c.start + " 0 326 6*0", "1 1 1 0 1 6*0", 0),
        draw++);
    const json& curve = b.at("base_line").at("curve");
    expect_within(curve.at("P1"), 0.004, "P1");
    expect_within(curve.at("P2"), -0.006, "P2");
    expect_within(b.at("subspectra").at(0).at("parameters").at("CH"), 330.0, "CH");
  }
}

// A foil whose field lies mostly across the gamma ray (c = 0.15), fitted from
// the powder's c = 1/3, and one close to the ray (c = 0.8), in both models.
TEST(ShapeOptionsFit, TextureRecoversItsValue) {
  struct Case {
    const char* name;
    std::string thick;
    const char* height;
    const char* start;
    double c;
  };
  const Case cases[] = {{"thin", "", "200000", "150000", 0.15},
                        {"thin, near the ray", "", "200000", "150000", 0.8},
                        {"thick", "THICK fs=0.7\n", "5", "4", 0.15}};
  int draw = 61;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json b = fit_block(
        sextet_block(c.thick + "TEXTURE sub=1 c=" + std::to_string(c.c) + "\n",
                     std::string("0.05 0.12 ") + c.height + " 0 330 6*0", "11*0", 1),
        sextet_block(c.thick + "TEXTURE fit=c sub=1\n",
                     std::string("0.07 0.14 ") + c.start + " 0 326 6*0", "1 1 1 0 1 6*0", 0),
        draw++);
    const json& sub = b.at("subspectra").at(0);
    expect_within(sub.at("texture"), c.c, "texture");
    EXPECT_TRUE(sub.at("texture").at("held_at").is_null());
    expect_within(sub.at("parameters").at("H1"), c.thick.empty() ? 200000.0 : 5.0, "H1");
  }
}

// The refits of --starts and --bootstrap run the block's own model: with a
// texture, a curved base line and the transmission integral every start fits,
// and the best one has the block's values.
TEST(ShapeOptionsFit, RefitsKeepTheBlockModel) {
  const std::string keywords = "THICK fs=0.7\nBASELINE p1=0.004\nTEXTURE sub=1 c=0.2\n";
  ScratchDir d;
  test::fit_generated(d, sextet_block(keywords, "0.05 0.12 5 0 330 6*0", "11*0", 1),
                      sextet_block("THICK fs=0.7\nBASELINE fit=p1\nTEXTURE sub=1 fit=c\n",
                                   "0.07 0.14 4 0 326 6*0", "1 1 1 0 1 6*0", 0),
                      71, "--json --starts 3 --bootstrap 3");
  const json b = json::parse(d.read("fit.json"))["blocks"].at(0);
  const json& m = b.at("multistart");
  EXPECT_EQ(m.at("failed"), 0);
  EXPECT_NEAR(m.at("best").at("values").at("texture of subspectrum 1").get<double>(),
              b.at("subspectra").at(0).at("texture").at("value").get<double>(), 1e-3);
  EXPECT_EQ(b.at("bootstrap").at("failed"), 0);
}

// The starts of --starts run on the block read again from its description:
// whatever records a keyword line sets for the fit, the fit of the start
// chosen ends where the block's own fit from that start ends, to the bit, and
// the bootstrap's refits centre on the block's values.
TEST(ShapeOptionsFit, RefitsSeeEveryRecordAKeywordLineSets) {
  struct Case {
    const char* name;
    std::string keywords;
    const char* height;
  };
  const Case cases[] = {
      {"texture", "TEXTURE sub=1 c=0.25 fit=c\n", "150000"},
      {"curved base line", "BASELINE p1=0.003 p2=-0.004 fit=p1\n", "150000"},
      {"transmission integral", "THICK fs=0.7\n", "4"},
      {"sine drive", "VELOCITY sine=6.5 phase=-320 period=1280\n", "150000"},
  };
  int draw = 81;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir d;
    test::fit_generated(
        d, sextet_block("", "0.05 0.12 200000 0 330 6*0", "11*0", 1),
        sextet_block(c.keywords, std::string("0.07 0.14 ") + c.height + " 0 326 6*0",
                     "1 1 1 0 1 6*0", 0),
        draw++, "--json --starts 3 --bootstrap 8");
    const json b = json::parse(d.read("fit.json"))["blocks"].at(0);
    ASSERT_EQ(b.at("status"), "fitted");
    const json& m = b.at("multistart");
    ASSERT_LT(m.at("failed").get<int>(), 3);
    EXPECT_EQ(m.at("best").at("SSQ").get<double>(),
              b.at("model_comparison").at("SSQ").get<double>());
    for (const json& v : b.at("bootstrap").at("values")) {
      const double sd = v.at("sd").get<double>();
      EXPECT_LE(std::fabs(v.at("mean").get<double>() - v.at("fitted").get<double>()), 2.0 * sd)
          << v.at("name");
    }
  }
}

}  // namespace
}  // namespace hf
