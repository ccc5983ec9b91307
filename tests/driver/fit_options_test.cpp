// The fit options of the command line: their values read and refused, the
// line the report gives them, and how each fit ended in the JSON document,
// with the report what it is without --json.
#include "driver/fit_options.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "driver/run_util.hpp"

namespace hf {
namespace {

using nlohmann::json;
using test::kExe;
using test::kSource;
using test::lines_of;
using test::ScratchDir;

// Reads the arguments as main_entry does, fit options only.
struct Parsed {
  FitOptions options;
  std::string message;  // empty when every argument was read
  int next = 0;         // the argument after the last one read
};
Parsed parse(std::vector<std::string> args) {
  std::vector<char*> argv{nullptr};
  for (auto& a : args) argv.push_back(a.data());
  Parsed p;
  int i = 1;
  for (; i < static_cast<int>(argv.size()); ++i) {
    const auto m = parse_fit_option(static_cast<int>(argv.size()), argv.data(), i, p.options);
    if (!m) break;
    if (!m->empty()) {
      p.message = *m;
      break;
    }
  }
  p.next = i;
  return p;
}

TEST(FitOptionValues, ReadInEitherFormAndKeptOtherwise) {
  Parsed p = parse({"--max-passes", "50", "--tolerance=1e-4", "--stop", "sigma", "run.ctl"});
  EXPECT_EQ(p.message, "");
  EXPECT_EQ(p.options.max_passes, 50);
  EXPECT_EQ(p.options.tolerance, 1e-4f);
  EXPECT_EQ(p.options.stop, StopRule::sigma);
  EXPECT_EQ(p.next, 6);  // run.ctl is no fit option
  EXPECT_FALSE(p.options.defaults());

  p = parse({"--max-passes=20", "--tolerance", "0.001", "--stop=relative"});
  EXPECT_EQ(p.message, "");
  EXPECT_TRUE(p.options.defaults());
}

TEST(FitOptionValues, BadValuesNameTheOptionAndWhatItExpects) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::string passes =
      "--max-passes: expected the pass limit, a whole number from 1 to 999999, ";
  const std::string tolerance =
      "--tolerance: expected the relative tolerance, a number above 0 (such as 0.001), ";
  const std::string stop = "--stop: expected the stop rule, \"relative\" or \"sigma\", ";
  const Case cases[] = {
      {{"--max-passes", "0"}, "found \"0\""},
      {{"--max-passes", "-3"}, "found \"-3\""},
      {{"--max-passes", "2.5"}, "found \"2.5\""},
      {{"--max-passes", "1000000"}, "found \"1000000\""},
      {{"--max-passes="}, "found \"\""},
      {{"--max-passes"}, "found nothing"},
      {{"--tolerance", "0"}, "found \"0\""},
      {{"--tolerance", "-0.001"}, "found \"-0.001\""},
      {{"--tolerance", "nan"}, "found \"nan\""},
      {{"--tolerance", "inf"}, "found \"inf\""},
      {{"--tolerance", "1e40"}, "found \"1e40\""},  // beyond a single-precision real
      {{"--tolerance", "0.001x"}, "found \"0.001x\""},
      {{"--stop", "fast"}, "found \"fast\""},
      {{"--stop"}, "found nothing"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    const std::string& name = c.args[0];
    const std::string& expect = name.rfind("--max", 0) == 0   ? passes
                                : name.rfind("--tol", 0) == 0 ? tolerance
                                                              : stop;
    EXPECT_EQ(p.message, expect + c.message) << c.args[0];
    EXPECT_TRUE(p.options.defaults()) << c.args[0];
  }
}

TEST(FitOptionValues, ABadValueEndsTheCommandBeforeAnyFile) {
  ScratchDir d;
  test::write_file(d / "run.ctl", test::read_file(kSource + "/examples/doublet.ctl"));
  const auto r = d.run(kExe, "--tolerance 0 run.ctl");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(lines_of(r.err).at(0),
            "hyperfit: --tolerance: expected the relative tolerance, a number above 0 (such as "
            "0.001), found \"0\"");
  EXPECT_NE(r.err.find("usage: hyperfit"), std::string::npos);
  EXPECT_FALSE(d.exists("run.doc"));
}

// The iron foil against an iron-matrix source: its shift converges near 0.
const std::string kIron = kSource + "/examples/iron_matrix_source.ctl";

// Runs `control` with the arguments, with and without --json: the report must
// be the same; returns the JSON record of the block and the report.
struct BothRuns {
  json block;
  std::string report;
};
BothRuns run_both(const std::string& control, const std::string& args) {
  ScratchDir d;
  test::write_file(d / "run.ctl", control);
  auto r = d.run(kExe, args + " run.ctl");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string plain = d.read("run.doc");
  r = d.run(kExe, args + " --json run.ctl");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.read("run.doc"), plain) << args;
  return {json::parse(d.read("run.json"))["blocks"].at(0), plain};
}

TEST(FitOptionsEcho, OneLineAfterTheZonesWhenAnOptionIsNotItsDefault) {
  const std::string control = test::read_file(kIron);
  struct Case {
    const char* args;
    const char* line;  // "" for none
  };
  const Case cases[] = {
      {"", ""},
      {"--max-passes 20 --tolerance 0.001 --stop relative", ""},
      {"--max-passes 50", "        FIT NMAX=    50 TOL= 0.10000E-02 STOP=RELATIVE"},
      {"--tolerance 1e-5 --stop sigma", "        FIT NMAX=    20 TOL= 0.10000E-04 STOP=SIGMA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const BothRuns run = run_both(control, c.args);
    const auto lines = lines_of(run.report);
    std::size_t iz = 0;
    while (iz < lines.size() && lines[iz].rfind("         IZ", 0) != 0) ++iz;
    ASSERT_LT(iz + 3, lines.size());
    EXPECT_EQ(lines[iz + 1], "");
    const json& o = run.block["fit_options"];
    if (std::string(c.line).empty()) {
      EXPECT_EQ(lines[iz + 2].find("FIT"), std::string::npos) << lines[iz + 2];
      EXPECT_TRUE(o.is_null());
    } else {
      EXPECT_EQ(lines[iz + 2], c.line);
      EXPECT_EQ(lines[iz + 3], "");
      EXPECT_EQ(o["max_passes"]["default"], 20);
      EXPECT_EQ(o["tolerance"]["default"].get<float>(), 0.001f);
      EXPECT_EQ(o["stop"]["default"], "relative");
    }
  }
  EXPECT_EQ(run_both(control, "--max-passes 50").block["fit_options"]["max_passes"]["value"], 50);
}

// The block of the iron example with other records for its subspectra.
std::string iron_with(const std::string& title, const std::string& ns,
                      const std::string& subspectra) {
  auto lines = lines_of(test::read_file(kIron));
  std::string text = title + "\n" + lines[1] + "\n0.078125 " + ns + " 0 0 0.0\n" + lines[3] + "\n" +
                     lines[4] + "\n" + subspectra;
  for (std::size_t k = 7; k < lines.size(); ++k) text += lines[k] + "\n";
  return text;
}

TEST(FitStop, EachWayOutIsInTheJson) {
  const std::string sextet = "0.0 0.13 125000 0 330 0 0 0 0 0 0\n";
  struct Case {
    const char* name;
    std::string control;
    const char* args;
    const char* reason;
    int passes;  // 0: fewer than the limit
    const char* parameter;
  };
  const Case cases[] = {
      // The defined test: the shift near 0 keeps changing by more than TOL of
      // itself, and the fit runs to the pass limit.
      {"pass limit", test::read_file(kIron), "", "pass_limit", 21, nullptr},
      {"sigma rule", test::read_file(kIron), "--stop sigma", "converged", 0, nullptr},
      {"no effect",
       iron_with("ETA WITHOUT A QUADRUPOLE INTERACTION", "1",
                 "0.0 0.13 250000 0 330 0 0 0 0 0 0\n1 1 1 0 1 1 0 0 0 0 0\n"),
       "", "no_effect", 1, "ETA of subspectrum 1"},
      // Two sextets alike, each with its height: the heights are not fixed
      // apart, and the normal matrix cannot be inverted.
      {"singular",
       iron_with("TWO SEXTETS ALIKE", "2",
                 sextet + "1 1 1 0 1 0 0 0 0 0 0\n" + sextet + "2 2 1 0 2 0 0 0 0 0 0\n"),
       "--max-passes 2", "singular", 3, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BothRuns run = run_both(c.control, c.args);
    const json& stop = run.block["stop"];
    EXPECT_EQ(stop["reason"], c.reason);
    const bool cut = std::string(c.reason) == "pass_limit" || std::string(c.reason) == "singular";
    EXPECT_EQ(run.block["cut_by_pass_limit"], cut);
    EXPECT_EQ(run.report.find("COUPURE") != std::string::npos, cut);
    if (c.passes != 0) {
      EXPECT_EQ(run.block["passes"], c.passes);
    } else {
      EXPECT_LT(run.block["passes"].get<int>(), 21);
    }
    if (c.parameter != nullptr) {
      EXPECT_EQ(stop["parameter"]["name"], c.parameter);
      EXPECT_EQ(stop["last_solve"], nullptr);
    } else {
      EXPECT_TRUE(stop["parameter"].is_null());
      EXPECT_EQ(stop["last_solve"], "solved");
    }
  }
}

}  // namespace
}  // namespace hf
