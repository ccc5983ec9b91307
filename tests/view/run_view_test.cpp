// --plot and --json end to end: the pictures of fitted blocks, the JSON
// document against the report, abandoned blocks, runs cut short, and the other
// output files left exactly as they are without the options.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "driver/run_util.hpp"
#include "support/report_columns.hpp"
#include "support/tolerance.hpp"
#include "view/picture_check.hpp"

namespace hf {
namespace {

using nlohmann::json;
using test::kEps;
using test::kExe;
using test::lines_of;
using test::RunResult;
using test::ScratchDir;

struct Line {
  double velocity, depth;  // mm/s, counts below the base line
};

// Count lines "(I4,8I8)" of 256 channels of CN mm/s: a base line of 500000
// less Lorentzian lines of half width 0.15 mm/s, with noise of about sqrt(N)
// from a fixed start value of a small generator.
std::string counts(double cn, const std::vector<Line>& lines, std::uint32_t start) {
  std::uint32_t state = start;
  auto uniform = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 16777216.0;
  };
  std::string text;
  char buf[16];
  for (int i = 1; i <= 256; ++i) {
    const double v = (i - 128.5) * cn;
    double y = 500000.0;
    for (const Line& l : lines)
      y -= l.depth * 0.0225 / ((v - l.velocity) * (v - l.velocity) + 0.0225);
    const double g = (uniform() + uniform() + uniform() + uniform() - 2.0) * std::sqrt(3.0);
    if (i % 8 == 1) {
      std::snprintf(buf, sizeof buf, "%4d", i);
      text += buf;
    }
    std::snprintf(buf, sizeof buf, "%8d", static_cast<int>(y + g * std::sqrt(y)));
    text += buf;
    if (i % 8 == 0) text += "\n";
  }
  return text;
}

// A doublet, channels 20..30 excluded.
std::string doublet_block() {
  return "DOUBLET\n256 8 0 1 513\n0.0625 1 0 0 0.0\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
         "20 30 0 0 0 0 0 0 0 0\n0.30 0.15 40000 0.80 0 0 0 0 0 0 0\n1 1 1 1 0 0 0 0 0 0 0\n" +
         counts(0.0625, {{-0.1, 20000.0}, {0.7, 20000.0}}, 7u);
}

// An iron sextet, field and width adjusted.
std::string sextet_block() {
  std::vector<Line> lines;
  const double pos[3] = {5.312, 3.076, 0.840};
  const double depth[3] = {30000.0, 20000.0, 10000.0};
  for (int k = 0; k < 3; ++k) {
    lines.push_back({pos[k], depth[k]});
    lines.push_back({-pos[k], depth[k]});
  }
  return "SEXTET\n256 8 0 1 513\n0.078125 1 0 0 0.0\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
         "0 0 0 0 0 0 0 0 0 0\n0.0 0.14 120000 0 330 0 0 0 0 0 0\n1 1 1 0 1 0 0 0 0 0 0\n" +
         counts(0.078125, lines, 11u);
}

// A block without counts (IOPT(10) = 1) whose subspectrum carries the given flags.
std::string calc_block(const std::string& title, const std::string& flags) {
  return title + "\n64 8 0 1 513\n0.078125 1 0 0 0.0\n0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n" +
         "0 0 0 0 0 0 0 0 0 0\n0.0 0.12 50000 0 330 0 0 0 0 0 0\n" + flags + "\n";
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

const char* const kNames[10] = {"DI",  "GA",   "H1",   "SQ",   "CH",
                                "ETA", "TETA", "GAMA", "BETA", "ALFA"};

TEST(ViewRun, PicturesAndResultsOfEveryBlock) {
  ScratchDir d;
  test::write_file(d / "two.ctl", doublet_block() + sextet_block() +
                                      calc_block("FLAG", "9 0 1 0 1 0 0 0 0 0 0") +
                                      calc_block("NO COUNTS", "1 0 1 0 1 0 0 0 0 0 0"));
  const RunResult run = d.run(kExe, "--plot --json two.ctl");
  ASSERT_EQ(run.status, 0) << run.err;

  // Pictures of the two fitted blocks with counts only.
  for (int k = 1; k <= 4; ++k) {
    const std::string stem = "two_" + std::to_string(k);
    SCOPED_TRACE(stem);
    if (k > 2) {
      EXPECT_FALSE(d.exists(stem + ".svg"));
      EXPECT_FALSE(d.exists(stem + ".png"));
      continue;
    }
    const auto size = test::png_size(d.read(stem + ".png"));
    ASSERT_TRUE(size);
    EXPECT_GE(size->first, 1200u);
    EXPECT_GE(size->second, 800u);
    EXPECT_EQ(test::xml_root(d.read(stem + ".svg")), "svg");
  }

  const json doc = json::parse(d.read("two.json"));
  EXPECT_EQ(doc["version"], 1);
  EXPECT_EQ(doc["control_file"], "two.ctl");
  const json& blocks = doc["blocks"];
  ASSERT_EQ(blocks.size(), 4u);
  const std::string report = d.read("two.doc");

  // The abandoned block: its message as the report gives it.
  EXPECT_EQ(blocks[2]["block"], 3);
  EXPECT_EQ(blocks[2]["status"], "abandoned");
  const std::string message = blocks[2]["message"];
  EXPECT_NE(message.find("NB(1) = 9"), std::string::npos) << message;
  EXPECT_NE(report.find("\n " + message + "\n"), std::string::npos);
  EXPECT_FALSE(blocks[2].contains("subspectra"));
  EXPECT_EQ(blocks[3]["status"], "fitted");
  EXPECT_EQ(blocks[3]["counts"], false);

  // Parameters, deviations and QUI2 of every fitted block as in the report.
  const auto rows = test::subspectrum_rows(lines_of(report));
  const auto qui2 = test::qui2_texts(lines_of(report));
  std::vector<const json*> fitted;
  for (const auto& b : blocks) {
    if (b["status"] == "fitted") fitted.push_back(&b);
  }
  ASSERT_EQ(rows.size(), fitted.size());
  ASSERT_EQ(qui2.size(), fitted.size());
  for (std::size_t n = 0; n < fitted.size(); ++n) {
    const json& b = *fitted[n];
    SCOPED_TRACE(b["title"].get<std::string>());
    ASSERT_EQ(b["subspectra"].size(), 1u);
    ASSERT_FALSE(rows[n].sigmas.empty());
    const json& p = b["subspectra"][0]["parameters"];
    for (int k = 0; k < 10; ++k) {
      SCOPED_TRACE(kNames[k]);
      const json& e = p[kNames[k]];
      // The value reads back as the single-precision value the report printed.
      EXPECT_EQ(fixed(e["value"].get<float>(), 3), rows[n].value_text(k + 1));
      const int flag = e["flag"];
      if (flag == 1 || flag == 2) {
        const std::string rep = rows[n].sigma_text(k + 1);
        const int exponent = std::stoi(rep.substr(rep.find('E') + 1));
        EXPECT_NEAR(e["sd"].get<double>(), std::stod(rep), 0.51 * std::pow(10.0, exponent - 2));
      } else {
        EXPECT_TRUE(e["sd"].is_null());
      }
    }
    EXPECT_EQ(fixed(b["QUI2"].get<float>(), 8), qui2[n]);
  }

  // The arrays of the sextet: the velocity of channel i, and a calculated
  // spectrum that is the fitted base line less the subspectrum's component.
  const json& sx = blocks[1];
  const json& s = sx["spectra"];
  const int N = sx["N"];
  ASSERT_EQ(N, 256);
  ASSERT_EQ(s["velocity"].size(), 256u);
  ASSERT_EQ(s["components"].size(), 1u);
  const float base = sx["base_line"]["fitted"];
  for (int i = 0; i < N; ++i) {
    const auto u = static_cast<std::size_t>(i);
    EXPECT_EQ(s["velocity"][u].get<float>(),
              (static_cast<float>(i + 1) - 257.0f / 2.0f) * 0.078125f);
    EXPECT_NEAR(s["calculated"][u].get<float>(), base - s["components"][0][u].get<float>(),
                8.0f * kEps * base);
  }
  // The excluded zone of the doublet has weight 0.
  const json& w = blocks[0]["spectra"]["weight"];
  EXPECT_EQ(w[18], 1.0);
  EXPECT_EQ(w[19], 0.0);
  EXPECT_EQ(w[29], 0.0);
  EXPECT_EQ(w[30], 1.0);
}

// Without the options nothing else is written, and with them every other
// file is the same, byte for byte; the options work with fichier.tmp too.
TEST(ViewRun, OtherOutputUnchanged) {
  const std::string ctl = doublet_block() + sextet_block();
  ScratchDir plain, both, tmp;
  test::write_file(plain / "x.ctl", ctl);
  test::write_file(both / "x.ctl", ctl);
  test::write_file(tmp / "x.ctl", ctl);
  test::write_file(tmp / "fichier.tmp", "'x.ctl'\n");
  const RunResult a = plain.run(kExe, "x.ctl");
  const RunResult b = both.run(kExe, "--json x.ctl --plot");
  const RunResult c = tmp.run(kExe, "--json");
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(a.out, b.out);
  for (const char* f : {"x.doc", "x.fit", "x.dat", "x.par", "fort.7"}) {
    EXPECT_EQ(plain.read(f), both.read(f)) << f;
  }
  for (const char* f : {"x.json", "x_1.svg", "x_1.png", "x_2.svg"}) {
    EXPECT_FALSE(plain.exists(f)) << f;
    EXPECT_TRUE(both.exists(f)) << f;
  }
  EXPECT_EQ(json::parse(tmp.read("x.json"))["blocks"].size(), 2u);
  EXPECT_FALSE(tmp.exists("x_1.png"));
}

// A series against its x values: each block's JSON record holds its x value
// with the name and unit, and the whole title line beside the report's 64
// characters; the series picture is drawn. A block without a SERIES line has
// no x.
TEST(ViewRun, SeriesXValuesAndWholeTitlesInTheJson) {
  const std::string sextet = sextet_block();
  const std::string body = sextet.substr(sextet.find('\n'));
  const std::string long_title = "IRON FOIL AT 4.2 K IN THE CRYOSTAT, SOURCE RH, " +
                                 std::string(30, 'X') + " END OF THE TITLE";
  const std::string ctl = long_title +
                          "\nSERIES blocks=2 mode=sequential show=CH:1 x=4.2,295 xname=T "
                          "xunit=K" +
                          body + "IRON FOIL AT 295 K" + body + doublet_block();
  ScratchDir d;
  test::write_file(d / "s.ctl", ctl);
  const RunResult r = d.run(kExe, "--json --plot s.ctl");
  ASSERT_EQ(r.status, 0) << r.err;
  const json doc = json::parse(d.read("s.json"));
  ASSERT_EQ(doc["blocks"].size(), 3u);
  const json& first = doc["blocks"][0];
  EXPECT_EQ(first["title_line"], long_title);
  EXPECT_EQ(first["title"], long_title.substr(0, 64));
  EXPECT_EQ(first["series"]["x"], 4.2);
  EXPECT_EQ(first["series"]["x_name"], "T");
  EXPECT_EQ(first["series"]["x_unit"], "K");
  EXPECT_EQ(doc["blocks"][1]["title_line"], "IRON FOIL AT 295 K");
  EXPECT_EQ(doc["blocks"][1]["series"]["x"], 295.0);
  EXPECT_FALSE(doc["blocks"][2].contains("series"));
  // The report keeps the title's 64 columns.
  EXPECT_NE(d.read("s.doc").find(long_title.substr(0, 64)), std::string::npos);
  EXPECT_EQ(d.read("s.doc").find(long_title), std::string::npos);
  EXPECT_TRUE(test::png_size(d.read("s_series_1.png")));
}

// A run that ends on unreadable input still leaves a whole document with the
// blocks done.
TEST(ViewRun, JsonHoldsTheBlocksDoneWhenTheRunStops) {
  ScratchDir d;
  test::write_file(d / "cut.ctl",
                   doublet_block() + "BAD\n16 8 0 1 513\n0.078125 0 0 0 0.0\n0 0 x 0\n");
  const RunResult r = d.run(kExe, "--json cut.ctl");
  EXPECT_EQ(r.status, 2);
  const json doc = json::parse(d.read("cut.json"));
  ASSERT_EQ(doc["blocks"].size(), 1u);
  EXPECT_EQ(doc["blocks"][0]["status"], "fitted");
  EXPECT_FALSE(d.exists("cut.json.part"));
}

}  // namespace
}  // namespace hf
