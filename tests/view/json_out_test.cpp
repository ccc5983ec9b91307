// The JSON record of a block against the report's distribution summary, the
// keys that are null where the fit gives nothing, the numbers as written, and
// the document written whole.
#include "view/json_out.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <vector>

#include "driver/run_util.hpp"
#include "report/distribution.hpp"
#include "support/records_fixture.hpp"
#include "support/report_columns.hpp"
#include "text/errors.hpp"

namespace hf::view {
namespace {

using nlohmann::ordered_json;

std::string fixed3(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(v));
  return buf;
}

class JsonTest : public test::RecordsTest {
 protected:
  void SetUp() override {
    reset();
    r->un.N = 16;
    r->un.NS = 4;
    r->un.NP = 3;
    b.number = 2;
    b.title = "JSON";
  }
  BlockResult b;
  BlockSpectra s;
};

// The means over the subspectra weighted by their shares, which the report
// prints as "(' MOYENNE',5X,2F7.3,F12.3,4F12.3)" and "(' QUADRATIQUE',...)".
TEST_F(JsonTest, DistributionSummaryAsTheReportGivesIt) {
  const real share[4] = {12.5f, 40.0f, 33.3f, 14.2f};
  for (int form = 0; form <= 1; ++form) {
    SCOPED_TRACE(form);
    SetUp();
    r->opt.IOPT(13) = 1;
    r->opt.IOPT(14) = form;
    real pcum = 0.0f;
    for (int l = 1; l <= 4; ++l) {
      const real x = static_cast<real>(l);
      r->th.PSUB(1, l) = 0.1f * x;
      r->th.PSUB(3, l) = 1000.0f * x;
      r->th.PSUB(4, l) = -0.35f + 0.01f * x;
      r->th.PSUB(5, l) = 480.0f + 10.0f * x;
      r->th.PSUB(7, l) = 30.0f;
      r->fig.PCT(l) = share[l - 1];
      r->th.PPC(l + 2) = share[l - 1];
      pcum = pcum + share[l - 1];
    }
    distribution(*r, pcum);
    b.layout = FitLayout(*r);
    const ordered_json j = fitted_block_json(*r, b, s)["distribution"];

    std::string moyenne, quad;
    for (const std::string& line : lines(12)) {
      if (line.rfind(" MOYENNE", 0) == 0) moyenne = line;
      if (line.rfind(" QUADRATIQUE", 0) == 0) quad = line;
    }
    ASSERT_FALSE(moyenne.empty()) << text(12);
    // Columns of DI, SQ, CH and TETA in the first line; the second begins one
    // column earlier.
    const struct {
      const char* name;
      std::size_t at, width;
    } cols[4] = {{"DI", 13, 7}, {"SQ", 39, 12}, {"CH", 51, 12}, {"TETA", 75, 12}};
    for (const auto& c : cols) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(fixed3(j["mean"][c.name].get<float>()), test::field(moyenne, c.at, c.width));
      EXPECT_EQ(fixed3(j["mean_of_squares"][c.name].get<float>()),
                test::field(quad, c.at - 1, c.width));
    }
    EXPECT_EQ(j["of"], "field");
    EXPECT_EQ(j["form"], form == 0 ? "table" : "histogram");
    ASSERT_EQ(j["shares"].size(), 4u);
    EXPECT_EQ(j["shares"][1].get<float>(), 40.0f);
    // Smoothed share of subspectrum 2: (12.5 + 2 x 40 + 33.3) / 4.
    EXPECT_EQ(j["smoothed"][1].get<float>(), r->th.PLIS(3));
    EXPECT_NEAR(j["smoothed"][1].get<double>(), 31.45, 1e-5);
    EXPECT_EQ(j["smoothed_heights"].is_null(), form == 0);
  }
}

TEST_F(JsonTest, NullWhereTheFitGivesNothing) {
  struct Case {
    const char* name;
    int np, background, isym;
    bool qui2, background_sd;
    const char* fold;  // expected "fold" record
  };
  const Case cases[] = {
      {"degrees of freedom, no background, not folded", 3, 0, 0, true, false, "null"},
      {"no degree of freedom", 16, 0, 0, false, false, "null"},
      {"fixed background, mirror-summed", 3, 1, 1, true, false, "{\"ISYM\":1,\"point\":513}"},
      {"fitted background, folded", 3, 2, 2, true, true, "{\"ISYM\":2,\"point\":512.5}"},
      // Fitted, though the report neither copies the height back nor prints it.
      {"fitted background, not reported", 3, 3, 0, true, true, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    r->un.NP = c.np;
    r->opt.IOPT(4) = c.background;
    r->lect.ISYM = c.isym;
    r->fig.PLI = 512.5f;
    r->fig.QUI2 = 1.5f;
    r->vir.SSQ = 4.0f;
    r->vir.ANORM(c.np - 1, c.np - 1) = 0.25f;
    r->th.NB(1, 1) = 1;
    r->th.NB(5, 1) = 3;
    r->vir.SIGP(5, 1) = 7.0f;
    r->un.HBRUIT = 0.5f;        // as read
    r->un.B(c.np - 1) = 0.75f;  // as fitted, when fitted
    b.layout = FitLayout(*r);
    const ordered_json j = fitted_block_json(*r, b, s);
    EXPECT_EQ(j["QUI2"].is_null(), !c.qui2);
    EXPECT_EQ(j["fold"].dump(), c.fold);
    if (c.background == 0) {
      EXPECT_TRUE(j["background"].is_null());
    } else {
      EXPECT_EQ(j["background"]["sd"].is_null(), !c.background_sd);
      EXPECT_EQ(j["background"]["fitted"], c.background_sd);
      EXPECT_EQ(j["background"]["height"].get<float>(), c.background_sd ? 0.75f : 0.5f);
    }
    if (c.background_sd) {
      // sqrt(|ANORM(m,m)| SSQ / (N - NP)) = sqrt(0.25 x 4 / 13)
      EXPECT_NEAR(j["background"]["sd"].get<double>(), std::sqrt(1.0 / 13.0), 1e-6);
    }
    const ordered_json& p = j["subspectra"][0]["parameters"];
    EXPECT_TRUE(p["DI"]["sd"].is_number());
    EXPECT_TRUE(p["CH"]["sd"].is_null());  // computed by the spin structure
    EXPECT_EQ(p["CH"]["flag"], 3);
  }
}

// A width has a deviation when it is adjusted or copied from an adjusted
// leading line by the ties of modes 1 and 2, as in the report; its flag stays
// its own NBG.
TEST_F(JsonTest, WidthDeviationsFollowTheTies) {
  struct Case {
    int mode;
    std::vector<int> adjusted;
    const char* with_sd;  // lines 1..8
  };
  const Case cases[] = {
      {0, {}, "00000000"},
      {1, {1, 3}, "11111111"},
      {2, {2, 3, 4}, "01111110"},
      {3, {3, 8}, "00100001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    SetUp();
    r->th.IOGV(1) = c.mode;
    for (int j : c.adjusted) r->th.NBG(j, 1) = 1;
    for (int j = 1; j <= 8; ++j) r->vir.SIGG(j, 1) = 0.5f;
    const ordered_json j = fitted_block_json(*r, b, s);
    const ordered_json& w = j["subspectra"][0]["line_widths"];
    std::string with_sd;
    for (int k = 0; k < 8; ++k) {
      with_sd += w[static_cast<std::size_t>(k)]["sd"].is_null() ? '0' : '1';
      EXPECT_EQ(w[static_cast<std::size_t>(k)]["flag"], r->th.NBG(k + 1, 1));
    }
    EXPECT_EQ(with_sd, c.with_sd);
  }
}

TEST(JsonReal, ShortestTextThatReadsBackAsTheSameValue) {
  struct Case {
    float v;
    const char* text;
  };
  const Case cases[] = {
      {0.1f, "0.1"},
      {0.078125f, "0.078125"},
      {330.0f, "330.0"},
      {-273669.34f, "-273669.34"},
      {1e-7f, "1e-07"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    const ordered_json j = json_real(c.v);
    EXPECT_EQ(j.dump(), c.text);
    if (std::isfinite(c.v)) {
      EXPECT_EQ(ordered_json::parse(j.dump()).get<float>(), c.v);
    }
  }
}

// The general rule: the shortest text of to_chars, read back as a double.
double shortest_text_value(float v) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  double d = 0.0;
  std::from_chars(buf, end, d);
  return d;
}

TEST(JsonReal, SameValueAsTheShortestTextReadBack) {
  // Both ends of every binade from 2^-13 to 2^25, a few floats on each side
  // of every power of ten from 10^-5 to 10^8 (ties and the shortest forms
  // cluster there), and random floats of that range; both signs.
  std::vector<float> values;
  for (int b = -13; b <= 25; ++b) {
    for (float x = std::ldexp(1.0f, b), k = 0; k < 4; ++k, x = std::nextafter(x, 0.0f))
      values.push_back(x);
    for (float x = std::ldexp(1.0f, b), k = 0; k < 4; ++k, x = std::nextafter(x, 1e30f))
      values.push_back(x);
  }
  for (float t = 1e-5f; t < 1e9f; t *= 10.0f) {
    float x = t;
    for (int k = 0; k < 6; ++k) x = std::nextafter(x, 0.0f);
    for (int k = 0; k < 12; ++k, x = std::nextafter(x, 1e30f)) values.push_back(x);
  }
  std::uint32_t state = 12345;
  for (int k = 0; k < 200000; ++k) {
    state = state * 1664525u + 1013904223u;
    values.push_back(std::ldexp(1.0f + static_cast<float>(state >> 8) * 0x1p-24f,
                                static_cast<int>(state % 39) - 13));
  }
  for (const float v : values) {
    for (const float x : {v, -v}) {
      const double expected = x == std::trunc(x) && std::fabs(x) < 16777216.0f
                                  ? static_cast<double>(x)
                                  : shortest_text_value(x);
      ASSERT_EQ(json_real(x), expected) << x;
    }
  }
}

TEST(WriteJson, DocumentIsReplacedWhole) {
  test::ScratchDir d;
  const std::string path = (d / "run.json").string();
  ordered_json doc = run_json("run.ctl");
  write_json(doc, path);
  EXPECT_EQ(ordered_json::parse(d.read("run.json"))["blocks"].size(), 0u);
  BlockResult b;
  b.number = 1;
  b.title = "GONE";
  b.abandoned = "why";
  doc["blocks"].push_back(abandoned_block_json(b));
  write_json(doc, path);
  const ordered_json back = ordered_json::parse(d.read("run.json"));
  EXPECT_EQ(back, doc);
  EXPECT_EQ(back["blocks"][0]["message"], "why");
  EXPECT_FALSE(d.exists("run.json.part"));
  EXPECT_THROW(write_json(doc, (d / "missing" / "run.json").string()), OutputError);
  // A document that cannot be written whole leaves the last one in place.
  if (std::filesystem::exists("/dev/full")) {
    std::filesystem::create_symlink("/dev/full", d / "run.json.part");
    doc["blocks"].push_back(abandoned_block_json(b));
    try {
      write_json(doc, path);
      ADD_FAILURE() << "no failure";
    } catch (const OutputError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot write \"" + path + "\": No space left on device");
    }
    EXPECT_EQ(ordered_json::parse(d.read("run.json")), back);
    EXPECT_FALSE(std::filesystem::is_symlink(d / "run.json.part"));
  }
}

TEST(WriteJson, TitleThatIsNotUtf8IsWrittenWithReplacementCharacters) {
  test::ScratchDir d;
  ordered_json doc = run_json("run.ctl");
  BlockResult b;
  b.number = 1;
  b.title =
      "FER \xE9"
      "CHANTILLON";  // Latin-1
  b.abandoned = "why";
  doc["blocks"].push_back(abandoned_block_json(b));
  write_json(doc, (d / "run.json").string());
  const ordered_json back = ordered_json::parse(d.read("run.json"));
  EXPECT_EQ(back["blocks"][0]["title"],
            "FER \xEF\xBF\xBD"
            "CHANTILLON");
}

}  // namespace
}  // namespace hf::view
