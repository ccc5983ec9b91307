// Series of blocks: the values a SERIES line names, global fits of spectra
// made by hfgen against the same blocks fitted alone, the sequential starts,
// and the faults that make the blocks of a series be fitted alone.
#include "analysis/series.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "driver/run_util.hpp"
#include "support/report_columns.hpp"

namespace hf {
namespace {

using test::kBinary;
using test::lines_of;
using test::ScratchDir;

TEST(SeriesValues, ReadAsNameAndSubspectrum) {
  std::string message;
  EXPECT_EQ(parse_series_values("H1:1,ch:2", message), (std::vector<SeriesValue>{{3, 1}, {5, 2}}));
  EXPECT_EQ(message, "");
  EXPECT_EQ(parse_series_values("ALFA:12", message), (std::vector<SeriesValue>{{10, 12}}));
  const struct {
    const char* text;
    std::string message;
  } bad[] = {
      {"XX:1", "\"XX:1\" is not a value NAME:SUBSPECTRUM"},
      {"CH", "\"CH\" is not a value NAME:SUBSPECTRUM"},
      {"CH:0", "\"CH:0\" is not a value NAME:SUBSPECTRUM"},
      {"CH:1a", "\"CH:1a\" is not a value NAME:SUBSPECTRUM"},
      {"CH:1,", "\"\" is not a value NAME:SUBSPECTRUM"},
      {"CH:1,ch:1", "\"ch:1\" is named twice"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(parse_series_values(c.text, message).empty());
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
  }
}

// A sextet of 256 channels, its shift DI, width GA, height H1 and field CH
// fitted; the true field 330 kOe, the true shift of block i `shift(i)`.
double shift(int i) { return -0.3 + 0.05 * i; }

struct SeriesFiles {
  int blocks = 3;
  std::string series;  // the SERIES line of the first block, or empty
  // Changes the head of block i (from 1) before its counts are made.
  std::function<std::string(int, std::string)> edit;
  // The base line of block i (from 1); the true H1 is 0.4 of it, its start
  // 0.35.
  std::function<double(int)> base = [](int) { return 1.0e6; };
};

// Makes series.ctl in d from hfgen spectra, block after block, and runs it.
test::RunResult run_series(ScratchDir& d, const SeriesFiles& f, const std::string& args = "") {
  std::string control;
  for (int i = 1; i <= f.blocks; ++i) {
    const double base = f.base(i);
    char di[32], h1[32], start[32], level[32];
    std::snprintf(di, sizeof di, "%.3f", shift(i));
    std::snprintf(h1, sizeof h1, "%.0f", 0.4 * base);
    std::snprintf(start, sizeof start, "%.0f", 0.35 * base);
    std::snprintf(level, sizeof level, "%.0f", base);
    const std::string model = std::string("TRUE\n256 8 0 1 513\n0.078125 1 0 0 0.0\n") +
                              "0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n" +
                              "0 0 0 0 0 0 0 0 0 0\n" + di + " 0.12 " + h1 +
                              " 0 330 0 0 0 0 0 0\n" + "0 0 0 0 0 0 0 0 0 0 0\n";
    std::string head = "SPECTRUM " + std::to_string(i) + "\n" +
                       (i == 1 && !f.series.empty() ? f.series + "\n" : "") +
                       "256 8 0 1 513\n0.078125 1 0 0 0.0\n" +
                       "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0\n" + di +
                       " 0.14 " + start + " 0 325 0 0 0 0 0 0\n1 1 1 0 1 0 0 0 0 0 0\n";
    if (f.edit) head = f.edit(i, head);
    test::generate(d, "block", model, head,
                   std::string("--base ") + level + " --noise-start " + std::to_string(100 + i));
    control += d.read("block.ctl");
  }
  test::write_file(d / "series.ctl", control);
  return d.run(kBinary + "/hyperfit", args + " series.ctl");
}

std::vector<test::SubspectrumRows> rows(const ScratchDir& d) {
  return test::subspectrum_rows(lines_of(d.read("series.doc")));
}

TEST(GlobalSeries, ThreeShiftsShareTheFieldWithADeviationNearOneOverRootThree) {
  ScratchDir global, alone;
  ASSERT_EQ(run_series(global, {3, "SERIES blocks=3 share=CH:1", {}}, "--json").status, 0);
  ASSERT_EQ(run_series(alone, {3, "", {}}).status, 0);
  const auto g = rows(global);
  const auto a = rows(alone);
  ASSERT_EQ(g.size(), 3u);
  ASSERT_EQ(a.size(), 3u);
  double alone_sd = 0.0;
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    // One field for all, the same deviation in every block.
    EXPECT_EQ(g[k].value_text(5), g[0].value_text(5));
    EXPECT_EQ(g[k].sigma_text(5), g[0].sigma_text(5));
    EXPECT_LT(std::fabs(g[k].value(1) - shift(static_cast<int>(k) + 1)), 3.0 * g[k].sigma(1));
    alone_sd += a[k].sigma(5) / 3.0;
  }
  EXPECT_LT(std::fabs(g[0].value(5) - 330.0), 3.0 * g[0].sigma(5));
  EXPECT_NEAR(g[0].sigma(5), alone_sd / std::sqrt(3.0), 0.15 * alone_sd / std::sqrt(3.0));
  // The series section: the shared value and each block's QUI2.
  const std::string doc = global.read("series.doc");
  EXPECT_NE(doc.find("SERIE DES BLOCS   1 A   3 : AJUSTEMENT GLOBAL"), std::string::npos);
  EXPECT_NE(doc.find("VALEUR COMMUNE   CH DU SPECTRE  1 ="), std::string::npos);
  EXPECT_NE(doc.find("QUI2 GLOBAL ="), std::string::npos);
  // Every block's JSON names its series and what it shares.
  const auto json = nlohmann::json::parse(global.read("series.json"));
  for (const auto& block : json["blocks"]) {
    EXPECT_EQ(block["series"]["first"], 1);
    EXPECT_EQ(block["series"]["last"], 3);
    EXPECT_EQ(block["series"]["mode"], "global");
    EXPECT_EQ(block["series"]["shared"], nlohmann::json::array({"CH of subspectrum 1"}));
    // The global fit is judged on its whole vector: every block carries the
    // verdict, without a value of its own named as the one that moved most.
    EXPECT_TRUE(block["converged"].get<bool>());
    EXPECT_EQ(block["convergence"]["by"], "sigma");
    EXPECT_TRUE(block["convergence"]["largest_step"].is_null());
  }
}

TEST(GlobalSeries, TwentyBlocksAgreeWithTheirFitsAlone) {
  ScratchDir global, alone;
  ASSERT_EQ(run_series(global, {20, "SERIES blocks=20 share=CH:1,GA:1", {}}, "--plot").status, 0);
  ASSERT_EQ(run_series(alone, {20, "", {}}).status, 0);
  const auto g = rows(global);
  const auto a = rows(alone);
  ASSERT_EQ(g.size(), 20u);
  ASSERT_EQ(a.size(), 20u);
  double w = 0.0, wx = 0.0;
  for (std::size_t k = 0; k < 20; ++k) {
    SCOPED_TRACE(k);
    for (const int v : {1, 3}) {
      EXPECT_LT(std::fabs(g[k].value(v) - a[k].value(v)), 2.0 * a[k].sigma(v)) << v;
    }
    const double s = a[k].sigma(5);
    w += 1.0 / (s * s);
    wx += a[k].value(5) / (s * s);
  }
  // The shared field is about the mean of the fields found alone, weighted
  // by their deviations.
  EXPECT_NEAR(g[0].value(5), wx / w, 2.0 * g[0].sigma(5));
  EXPECT_NEAR(g[0].sigma(5), 1.0 / std::sqrt(w), 0.5 / std::sqrt(w));
  EXPECT_TRUE(global.exists("series_series_1.svg"));
  EXPECT_TRUE(global.exists("series_series_1.png"));
}

// The deviations of a block's values in the JSON: DI, GA, H1 and CH of
// subspectrum 1, then the base line.
using Deviations = std::array<double, 5>;

struct BlockDeviations {
  Deviations sd;
  // Its SSQ / (N - NP) over its base line estimate: the reduced chi-square
  // of the fit weighted by 1 / BASE that gives the same values.
  double weighted_qui2 = 0.0;
};

std::vector<BlockDeviations> deviations(const ScratchDir& d) {
  const auto json = nlohmann::json::parse(d.read("series.json"));
  std::vector<BlockDeviations> out;
  for (const auto& block : json["blocks"]) {
    const auto& p = block["subspectra"][0]["parameters"];
    BlockDeviations b;
    b.sd = {p["DI"]["sd"].get<double>(), p["GA"]["sd"].get<double>(), p["H1"]["sd"].get<double>(),
            p["CH"]["sd"].get<double>(), block["base_line"]["sd"].get<double>()};
    b.weighted_qui2 = block["SSQ"].get<double>() /
                      (block["N"].get<double>() - block["NP"].get<double>()) /
                      block["base_line"]["estimate"].get<double>();
    out.push_back(b);
  }
  return out;
}

// Blocks of counts from 1e5 to 1e7 sharing the field. Each block alone is
// taken two ways: as the defined fit gives it (unit weights, its deviations
// scaled by its own SSQ / (N - NP)), and as the series takes it (weight
// 1 / BASE, the same values, its deviations scaled by max(1, its weighted
// reduced chi-square)), which is the first times sqrt(max(1, q) / q).
// Against both, each block's own values keep their deviations alone, and
// the field's is that of the blocks' fields alone combined,
// 1 / sqrt(sum 1 / sd^2), each to 10 % (the first differs from the second
// by the scatter of a reduced chi-square of 252 degrees of freedom, about
// 4 % a block).
TEST(GlobalSeries, BlocksOfDifferentCountsKeepTheirOwnDeviations) {
  const struct {
    const char* name;
    int blocks;
    std::function<double(int)> base;
  } cases[] = {
      {"two blocks, 1e5 and 1e7", 2, [](int i) { return i == 1 ? 1.0e5 : 1.0e7; }},
      {"ten blocks from 1e5 to 1e7", 10,
       [](int i) { return 1.0e5 * std::pow(100.0, (i - 1) / 9.0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir global, alone;
    const std::string series = "SERIES blocks=" + std::to_string(c.blocks) + " share=CH:1";
    ASSERT_EQ(run_series(global, {c.blocks, series, {}, c.base}, "--json").status, 0);
    ASSERT_EQ(run_series(alone, {c.blocks, "", {}, c.base}, "--json").status, 0);
    const auto g = deviations(global);
    const auto a = deviations(alone);
    ASSERT_EQ(g.size(), static_cast<std::size_t>(c.blocks));
    ASSERT_EQ(a.size(), g.size());
    const Deviations& shared = g[0].sd;
    for (const bool same_rule : {false, true}) {
      SCOPED_TRACE(same_rule ? "alone weighted, its scale max(1, chi2)" : "alone as defined");
      double w = 0.0;
      for (std::size_t k = 0; k < g.size(); ++k) {
        SCOPED_TRACE("block " + std::to_string(k + 1));
        const double q = a[k].weighted_qui2;
        const double factor = same_rule ? std::sqrt(std::max(1.0, q) / q) : 1.0;
        for (const std::size_t v : {0u, 1u, 2u, 4u}) {
          const double expected = a[k].sd[v] * factor;
          EXPECT_NEAR(g[k].sd[v], expected, 0.1 * expected) << "value " << v;
        }
        // One field, one deviation.
        EXPECT_NEAR(g[k].sd[3], shared[3], 1e-5 * shared[3]);
        const double s = a[k].sd[3] * factor;
        w += 1.0 / (s * s);
      }
      EXPECT_NEAR(shared[3], 1.0 / std::sqrt(w), 0.1 / std::sqrt(w));
    }
  }
}

// The B of pass 0 of block i, and the last B of the block before it, as the
// report prints them.
std::vector<std::pair<std::string, std::string>> starts(const std::vector<std::string>& doc) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string last;
  for (std::size_t i = 0; i + 1 < doc.size(); ++i) {
    if (doc[i].find("B CALC") != std::string::npos) last = doc[i];
    if (doc[i].find("NUMERO DU PASSAGE      0") != std::string::npos && !last.empty())
      out.emplace_back(last, doc[i + 1]);
  }
  return out;
}

TEST(SequentialSeries, EachBlockStartsFromTheValuesTheBlockBeforeFound) {
  ScratchDir d;
  ASSERT_EQ(run_series(d, {4, "SERIES blocks=4 mode=sequential show=DI:1", {}}).status, 0);
  const auto s = starts(lines_of(d.read("series.doc")));
  ASSERT_EQ(s.size(), 3u);
  for (const auto& [before, start] : s) {
    // DI, GA, H1 and CH: 4 fields of 12 after " B CALC "; the base line is
    // the block's own.
    EXPECT_EQ(before.substr(0, 9 + 48), start.substr(0, 9 + 48));
    EXPECT_NE(before.substr(9 + 48), start.substr(9 + 48));
  }
  const std::string doc = d.read("series.doc");
  EXPECT_NE(doc.find("SERIE DES BLOCS   1 A   4 : AJUSTEMENTS SUCCESSIFS"), std::string::npos);
  // The table of the shifts, one row a block.
  const auto rows_at = doc.find("DI DU SPECTRE  1");
  ASSERT_NE(rows_at, std::string::npos);
  EXPECT_NE(doc.find("     4  SPECTRUM 4", rows_at), std::string::npos);
}

TEST(SeriesFaults, TheBlocksAreFittedAloneAndTheRunGoesOn) {
  const auto flag0 = [](int i, std::string head) {
    // Block 2 holds its field fixed, as a doublet would.
    return i == 2 ? head.replace(head.rfind("1 1 1 0 1"), 9, "1 1 1 0 0") : head;
  };
  const auto abandon = [](int i, std::string head) {
    return i == 2 ? head.insert(head.find('\n') + 1, "THICK fs=2\n") : head;
  };
  const struct {
    const char* name;
    SeriesFiles files;
    std::string message;
    int fitted;
  } cases[] = {
      {"unknown value", {3, "SERIES blocks=3 share=XX:1", {}}, "\"XX:1\" is not a value", 3},
      {"no such subspectrum",
       {3, "SERIES blocks=3 share=CH:2", {}},
       "block 1 cannot share CH of subspectrum 2: it has no subspectrum 2",
       3},
      {"series of one block", {3, "SERIES blocks=1 share=CH:1", {}}, "a series of one block", 3},
      {"beyond the file",
       {3, "SERIES blocks=5 share=CH:1", {}},
       "the control file ends after block 3",
       3},
      {"beyond the limit",
       {3, "SERIES blocks=101 share=CH:1", {}},
       "a global fit takes at most 100 blocks and 20 shared values",
       3},
      {"value not fitted",
       {3, "SERIES blocks=3 share=CH:1", flag0},
       "block 2 cannot share CH of subspectrum 1: CH of subspectrum 1 is not fitted on its own",
       3},
      {"abandoned block", {3, "SERIES blocks=3 share=CH:1", abandon}, "block 2 was abandoned", 2},
      {"first block abandoned",
       {3, "THICK fs=2\nSERIES blocks=3 share=CH:1", {}},
       "SERIES line of block 1: the block was abandoned; the blocks are fitted alone",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir d;
    const auto r = run_series(d, c.files);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the blocks are fitted alone"), std::string::npos);
    const std::string doc = d.read("series.doc");
    EXPECT_EQ(doc.find("SERIE DES BLOCS"), std::string::npos);
    int fitted = 0;
    for (const auto& line : lines_of(doc)) fitted += line.find("QUI2 =") != std::string::npos;
    EXPECT_EQ(fitted, c.fitted);
  }
}

}  // namespace
}  // namespace hf
