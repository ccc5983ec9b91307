// The bootstrap (--bootstrap N, --seed S) and the multistart (--starts K):
// their bad values, what they add to the JSON and the summary file, that they
// leave every defined output as it was, and that their figures do not depend
// on the number of threads.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/run.hpp"
#include "driver/run_util.hpp"

namespace hf {
namespace {

using nlohmann::json;
using test::kBinary;
using test::kExe;
using test::kFits;
using test::lines_of;
using test::ScratchDir;

// The model file `name`.model with the records of `name`.head, as fit.ctl.
void generate(const ScratchDir& d, const std::string& name, int noise_start = 3) {
  const auto g = d.run(kBinary + "/hfgen", "--noise-start " + std::to_string(noise_start) +
                                               " --header '" + kFits + name +
                                               ".head' -o fit.ctl '" + kFits + name + ".model'");
  ASSERT_EQ(g.status, 0) << g.err;
}

TEST(ResamplingOptions, BadValuesEndTheCommandBeforeAnythingIsRead) {
  struct Case {
    const char* args;
    const char* message;
  };
  const std::string boot =
      "hyperfit: --bootstrap: expected the number of bootstrap refits, a whole number from 1 "
      "to 100000, ";
  const std::string starts =
      "hyperfit: --starts: expected the number of starts, a whole number from 1 to 1000, ";
  const std::string seed =
      ": expected the seed of the random numbers, a whole number from 0 to 18446744073709551615, ";
  const Case cases[] = {
      {"--bootstrap 0", "found \"0\""},
      {"--bootstrap -5", "found \"-5\""},
      {"--bootstrap 100001", "found \"100001\""},
      {"--bootstrap=1e3", "found \"1e3\""},
      {"--bootstrap", "found nothing"},
      {"--starts 0", "found \"0\""},
      {"--starts 1001", "found \"1001\""},
      {"--starts 2.5", "found \"2.5\""},
      {"--seed -1", "found \"-1\""},
      {"--seed 18446744073709551616", "found \"18446744073709551616\""},
      {"--seed=x", "found \"x\""},
      {"--seed", "found nothing"},
      // The former name of --seed, read as it: its message names it as written.
      {"--random-start -1", "found \"-1\""},
  };
  ScratchDir d;
  for (const auto& c : cases) {
    const std::string a = c.args;
    // The control file does not exist: the option's message must come first.
    const auto r = d.run(kExe, "absent.ctl " + a);
    EXPECT_EQ(r.status, 2) << a;
    const std::string expect = a.find("--boot") == 0     ? boot
                               : a.find("--starts") == 0 ? starts
                               : a.find("--seed") == 0   ? "hyperfit: --seed" + seed
                                                         : "hyperfit: --random-start" + seed;
    EXPECT_EQ(lines_of(r.err).at(0), expect + c.message) << a;
    EXPECT_NE(r.err.find("usage: hyperfit"), std::string::npos) << a;
  }
}

// Every defined output stays as it was with --bootstrap and --starts 1; the
// console only gains the bootstrap's closing line.
TEST(Bootstrap, LeavesTheDefinedOutputsAsTheyWere) {
  ScratchDir d;
  generate(d, "iron");
  const auto plain = d.run(kExe, "fit.ctl");
  ASSERT_EQ(plain.status, 0) << plain.err;
  std::vector<std::string> files;
  for (const char* f : {"fit.doc", "fit.fit", "fit.dat", "fit.par"}) files.push_back(d.read(f));
  const auto boot = d.run(kExe, "--bootstrap 50 --starts 1 --seed 9 fit.ctl");
  ASSERT_EQ(boot.status, 0) << boot.err;
  std::size_t k = 0;
  for (const char* f : {"fit.doc", "fit.fit", "fit.dat", "fit.par"})
    EXPECT_EQ(d.read(f), files[k++]) << f;
  std::vector<std::string> console = lines_of(boot.out);
  ASSERT_FALSE(console.empty());
  EXPECT_EQ(
      console.back(),
      " BOOTSTRAP OF BLOCK   1:     50 REFITS,      0 FAILED,      8 ENDED BY THE PASS LIMIT");
  console.pop_back();
  EXPECT_EQ(console, lines_of(plain.out));
  EXPECT_NE(d.read("fit.boot").find("50 refits, seed 9"), std::string::npos);
}

// --random-start, the former name of --seed, still draws the same numbers; the
// help names only --seed.
TEST(Bootstrap, RandomStartIsTheSeed) {
  ScratchDir d;
  generate(d, "iron");
  const auto figures = [&d](const std::string& option) {
    const auto r = d.run(kExe, "--json --bootstrap 20 " + option + " fit.ctl");
    EXPECT_EQ(r.status, 0) << option << ": " << r.err;
    return json::parse(d.read("fit.json"))["blocks"].at(0)["bootstrap"];
  };
  const json seed = figures("--seed 9");
  EXPECT_EQ(seed["seed"], 9);
  EXPECT_EQ(figures("--random-start 9"), seed);
  EXPECT_EQ(figures("--random-start=9"), seed);
  EXPECT_NE(figures("--seed 10")["values"], seed["values"]);
  const auto help = d.run(kExe, "--help");
  EXPECT_NE(help.out.find("--seed S"), std::string::npos);
  EXPECT_EQ(help.out.find("random-start"), std::string::npos);
}

// The refits of a well-determined sextet scatter as the covariance says, the
// figures are the same whatever the number of threads, and another seed gives
// other figures.
TEST(Bootstrap, SpreadAgreesWithTheCovarianceAndIgnoresTheThreads) {
  ScratchDir d;
  generate(d, "iron");
  const auto once = [&d](int workers, std::uint64_t seed) {
    FitOptions fit;
    fit.bootstrap = 300;
    fit.seed = seed;
    fit.workers = workers;
    std::ostringstream console, err;
    ViewOptions view;
    view.json = true;
    EXPECT_EQ(run((d / "fit.ctl").string(), view, console, err, fit), 0) << err.str();
    return json::parse(d.read("fit.json"))["blocks"].at(0);
  };
  const json one = once(1, 4);
  const std::string summary = d.read("fit.boot");
  const json two = once(2, 4);
  EXPECT_EQ(one["bootstrap"], two["bootstrap"]);
  EXPECT_EQ(summary, d.read("fit.boot"));
  EXPECT_NE(once(2, 5)["bootstrap"]["values"], two["bootstrap"]["values"]);

  const json& values = one["bootstrap"]["values"];
  const json& params = one["subspectra"][0]["parameters"];
  ASSERT_EQ(values.size(), 5u);  // DI, GA, H1, CH, base line
  const char* names[] = {"DI", "GA", "H1", "CH"};
  for (std::size_t m = 0; m < 4; ++m) {
    const json& v = values[m];
    const double sd = params[names[m]]["sd"];
    EXPECT_EQ(v["name"], std::string(names[m]) + " of subspectrum 1");
    EXPECT_NEAR(v["sd"].get<double>() / sd, 1.0, 0.15) << names[m];
    EXPECT_NEAR(v["mean"].get<double>(), params[names[m]]["value"].get<double>(), 0.3 * sd);
    EXPECT_LT(v["interval_95"][0].get<double>(), v["interval_68"][0].get<double>());
    EXPECT_LT(v["interval_68"][1].get<double>(), v["interval_95"][1].get<double>());
  }
  EXPECT_EQ(one["bootstrap"]["failed"], 0);
}

// A block without counts is skipped with its reason; a fitted block of two
// subspectra gets the spread of their area shares, which sum to 100.
TEST(Bootstrap, SkipsWhatCannotBeDrawnAndSpreadsTheShares) {
  ScratchDir d;
  generate(d, "overlapping_sextets");
  // The true model itself (no counts) after the fit, with the true start.
  std::string control = test::read_file(kFits + "overlapping_sextets.model");
  test::write_file(d / "two.ctl", test::read_file(d / "fit.ctl") + control);
  const auto r = d.run(kExe, "--json --bootstrap 40 --starts 20 two.ctl");
  ASSERT_EQ(r.status, 0) << r.err;
  const json blocks = json::parse(d.read("two.json"))["blocks"];
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1]["bootstrap"], json({{"skipped", "the block has no counts (IOPT(10) = 1)"}}));
  const json& derived = blocks[0]["bootstrap"]["derived"];
  ASSERT_EQ(derived.size(), 2u);
  EXPECT_NEAR(derived[0]["mean"].get<double>() + derived[1]["mean"].get<double>(), 100.0, 1e-6);
  EXPECT_NEAR(derived[0]["fitted"].get<double>(), blocks[0]["subspectra"][0]["share"].get<double>(),
              1e-3);
  EXPECT_NE(d.read("two.boot").find("not bootstrapped: the block has no counts"),
            std::string::npos);
}

// A bootstrap stopped by a signal: the block it was drawing for has its
// defined files complete (they are flushed before the refits start), and the
// JSON document holds the blocks finished before it, whole.
TEST(Bootstrap, AnInterruptedBootstrapLeavesWholeFiles) {
  ScratchDir d;
  generate(d, "overlapping_sextets");
  // Block 1 has no counts (nothing to draw); block 2 draws for a long time.
  test::write_file(d / "run.ctl", test::read_file(kFits + "overlapping_sextets.model") +
                                      test::read_file(d / "fit.ctl"));
  const auto plain = d.run(kExe, "run.ctl");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const char* results[] = {"run.doc", "run.fit", "run.dat", "run.par"};
  std::vector<std::string> want;
  for (const char* f : results) want.push_back(d.read(f));
  for (const char* f : results) std::remove((d / f).c_str());

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(d.path().c_str()) == 0 && freopen("/dev/null", "w", stdout) != nullptr) {
      execl(kExe.c_str(), kExe.c_str(), "--json", "--bootstrap", "100000", "-j", "1", "run.ctl",
            static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  // Until the report is whole: block 2 is fitted and its refits have begun.
  bool whole = false;
  for (int i = 0; i < 1200 && !whole; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    whole = d.exists("run.doc") && d.read("run.doc") == want[0];
  }
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(whole) << "the report never became whole";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "the refits had ended";
  for (std::size_t k = 0; k < want.size(); ++k)
    EXPECT_EQ(d.read(results[k]), want[k]) << results[k];
  const json doc = json::parse(d.read("run.json"));
  ASSERT_EQ(doc["blocks"].size(), 1u);
  EXPECT_EQ(doc["blocks"][0]["block"], 1);
  EXPECT_FALSE(d.exists("run.json.part"));
}

// Two overlapping sextets started where the plain fit ends in a wrong minimum:
// twenty starts find the true one, and the report is the fit from the best
// start, passes included.
TEST(Multistart, OverlappingSextetsReachTheTrueMinimum) {
  ScratchDir d;
  generate(d, "overlapping_sextets");
  auto r = d.run(kExe, "--json fit.ctl");
  ASSERT_EQ(r.status, 0) << r.err;
  const json single = json::parse(d.read("fit.json"))["blocks"].at(0);
  r = d.run(kExe, "--json --starts 20 fit.ctl");
  ASSERT_EQ(r.status, 0) << r.err;
  const json multi = json::parse(d.read("fit.json"))["blocks"].at(0);
  const double ssq = multi["SSQ"];
  // The true model's SSQ is about N - NP = 245 times the counts' variance of
  // 1e6: a wrong minimum is many times worse.
  EXPECT_GT(single["SSQ"].get<double>(), 5.0 * ssq);
  EXPECT_LT(ssq, 1.2 * 245.0 * 1e6);
  // The true fields, 330 and 300 kOe, in either order.
  std::vector<double> fields;
  for (const auto& s : multi["subspectra"]) fields.push_back(s["parameters"]["CH"]["value"]);
  std::sort(fields.begin(), fields.end());
  EXPECT_NEAR(fields[0], 300.0, 1.0);
  EXPECT_NEAR(fields[1], 330.0, 1.0);

  const json& m = multi["multistart"];
  EXPECT_EQ(m["starts"], 20);
  EXPECT_EQ(m["best"]["SSQ"].get<double>(), ssq);
  EXPECT_GE(m["reached_best"].get<int>(), 1);
  EXPECT_EQ(m["minority"], 2 * m["reached_best"].get<int>() < 20);
  EXPECT_LE(m["other_minima"].size(), 5u);
  for (const auto& o : m["other_minima"]) EXPECT_GT(o["SSQ"].get<double>(), ssq);
  EXPECT_NE(r.out.find("\n MULTISTART:   20 STARTS,"), std::string::npos) << r.out;
  // The report's pass lines end at the fit's own last pass.
  char last[40];
  std::snprintf(last, sizeof last, "NUMERO DU PASSAGE %6d\n", multi["passes"].get<int>() - 1);
  EXPECT_NE(d.read("fit.doc").find(last), std::string::npos) << last;
}

}  // namespace
}  // namespace hf
