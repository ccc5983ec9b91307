// Reading a block: the parameter table and the fit vector with its ties,
// width modes, distribution series and background height.
#include "analysis/block_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/records_fixture.hpp"
#include "text/reader.hpp"

namespace hf {
namespace {

class BlockFixture : public test::RecordsTest {
 protected:
  // Reads one block (title included) from the control text; returns
  // read_block's result.
  bool read(const std::string& control) {
    reset(control);
    auto title = read_title(r->io.in(9));
    EXPECT_TRUE(title.has_value());
    raz(*r);
    b.number = 1;
    b.title = title.value_or("");
    return read_block(*r, b);
  }
  Block b;
};

// Layout, scale, options (IOPT(10) = 1: no counts) and zones.
std::string head(int ns, int ns1 = 0, int ns2 = 0, const std::string& options = "") {
  std::string o = options.empty() ? "0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0" : options;
  return "T\n64 8 0 1 513\n0.1 " + std::to_string(ns) + " " + std::to_string(ns1) + " " +
         std::to_string(ns2) + " 0.25\n" + o + "\n0 0 0 0 0 0 0 0 0 0\n";
}

TEST_F(BlockFixture, FitVectorWithATie) {
  ASSERT_TRUE(read(head(2) + "0.1 0.2 1000 0 0 0 0 0 0 0 0\n1 1 1 0 0 0 0 0 0 0 0\n"
                             "0.3 0.4 2000 0 330 0 0 0 0 0 0\n1 2 1 0 1 0 0 0 0 0 0\n"));
  // B = (DI1, GA1, H1_1, DI2, H1_2, CH2), the base line to come at NP = 7.
  EXPECT_EQ(r->un.NP, 7);
  const float expected[6] = {0.1f, 0.2f, 1000.0f, 0.3f, 2000.0f, 330.0f};
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(r->un.B(i), expected[i - 1]) << i;
  EXPECT_EQ(r->add.IPAR(2, 1), 2);
  EXPECT_EQ(r->add.IPAR(2, 2), 2);
  EXPECT_EQ(r->th.NB(2, 2), 2);
  EXPECT_EQ(r->th.PSUB(5, 2), 330.0f);
}

TEST_F(BlockFixture, NoSubspectraFitsTheBaseLineOnly) {
  ASSERT_TRUE(read(head(0)));
  EXPECT_EQ(r->un.NP, 1);
}

TEST_F(BlockFixture, WidthModes) {
  // IOGV = 1 with GA flagged: GA is not adjusted; lines 1 and 3 are, after
  // the subspectrum's other values, both from GA.
  ASSERT_TRUE(read(head(1) + "0 0.15 1000 0 0 0 0 0 0 0 0\n1 1 1 0 0 0 0 0 0 0 1\n"));
  EXPECT_EQ(r->th.NB(2, 1), 0);
  EXPECT_EQ(r->un.NP, 5);  // DI, H1, GVT(1), GVT(3)
  EXPECT_EQ(r->add.IPARG(1, 1), 3);
  EXPECT_EQ(r->add.IPARG(3, 1), 4);
  EXPECT_EQ(r->un.B(3), 0.15f);
  EXPECT_EQ(r->un.B(4), 0.15f);
  for (int j = 1; j <= 8; ++j) EXPECT_EQ(r->th.GVT(j, 1), 0.15f) << j;

  // IOGV = 2: lines 2, 3, 4.
  ASSERT_TRUE(read(head(1) + "0 0.15 1000 0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0 2\n"));
  EXPECT_EQ(r->un.NP, 4);
  EXPECT_EQ(r->add.IPARG(2, 1), 1);
  EXPECT_EQ(r->add.IPARG(4, 1), 3);

  // IOGV = 3: the lines flagged in R8, starting at GA whatever R8's widths say.
  ASSERT_TRUE(read(head(1) + "0 0.15 1000 0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0 3\n"
                             "1 0 0 0 0 0 0 1 9 9 9 9 9 9 9 9\n"));
  EXPECT_EQ(r->un.NP, 3);
  EXPECT_EQ(r->th.NBG(1, 1), 1);
  EXPECT_EQ(r->th.NBG(8, 1), 1);
  EXPECT_EQ(r->th.NBG(2, 1), 0);
  EXPECT_EQ(r->un.B(1), 0.15f);
  EXPECT_EQ(r->un.B(2), 0.15f);
  EXPECT_NE(text(Io::kConsole).find(" 1 0 0 0 0 0 0 1  9."), std::string::npos)
      << text(Io::kConsole);
}

TEST_F(BlockFixture, DistributionSeries) {
  // NS = 5, series 2..4: records for 1, R6d/R7d at 2, nothing for 3 and 4,
  // records for 5. Heights flagged 1 get a position each.
  const std::string own = "0.5 0.2 3000 0 0 0 0 0 0 0 0\n0 0 1 0 0 0 0 0 0 0 0\n";
  const std::string series = "0.0 0.1 0.3 500 0 0 200 10 0 0 0 0 0 0\n0 0 1 0 0 0 0 0 0 0\n";
  ASSERT_TRUE(read(head(5, 2, 4) + own + series + own));
  EXPECT_EQ(r->un.NP, 6);
  for (int l = 2; l <= 4; ++l) {
    EXPECT_EQ(r->th.PSUB(5, l), 200.0f + 10.0f * static_cast<float>(l - 2)) << l;
    EXPECT_EQ(r->th.PSUB(1, l), 0.1f * static_cast<float>(l - 2)) << l;
    EXPECT_EQ(r->th.PSUB(2, l), 0.3f) << l;
    EXPECT_EQ(r->th.PSUB(3, l), 500.0f) << l;
    EXPECT_EQ(r->add.IPAR(3, l), l) << l;
  }
  EXPECT_EQ(r->th.PSUB(1, 5), 0.5f);

  // Heights tied (NB0(3) = 2): every member shares subspectrum 1's height.
  const std::string tied = "0.0 0.1 0.3 500 0 0 200 10 0 0 0 0 0 0\n0 0 2 0 0 0 0 0 0 0\n";
  ASSERT_TRUE(read(head(5, 2, 4) + own + tied + own));
  EXPECT_EQ(r->un.NP, 3);
  for (int l = 2; l <= 4; ++l) EXPECT_EQ(r->add.IPAR(3, l), 1) << l;
}

TEST_F(BlockFixture, SlashAndCarryOver) {
  const std::string first = "0.5 0.2 3000 0.7 330 0.4 10 20 30 40 1\n0 0 0 0 0 0 0 0 0 0 0\n";
  const std::string cut = "0.1 0.3 /\n0 0 0 0 0 0 0 0 0 0 0\n";
  ASSERT_TRUE(read(head(2) + first + cut));
  EXPECT_EQ(r->th.PSUB(3, 2), 100000.0f);
  for (int k : {4, 5, 6, 7, 8, 9, 10}) EXPECT_EQ(r->th.PSUB(k, 2), 0.0f) << k;
  EXPECT_EQ(r->th.MONOC(2), 0);
  // IOPT(10) = 2: the values left out keep those of the preceding subspectrum
  // (MONOC is reset all the same). With no counts read, the spectrum of the
  // block before is fitted again.
  ASSERT_TRUE(read(head(2, 0, 0, "0 0 0 0 0 0 0 0 0 2 0 0 0 0 0 0 0 0 0 0") + first + cut));
  EXPECT_EQ(r->th.PSUB(1, 2), 0.1f);
  EXPECT_EQ(r->th.PSUB(3, 2), 3000.0f);
  EXPECT_EQ(r->th.PSUB(5, 2), 330.0f);
  EXPECT_EQ(r->th.PSUB(10, 2), 40.0f);
  EXPECT_EQ(r->th.MONOC(2), 0);
}

TEST_F(BlockFixture, BackgroundHeightBeforeTheBaseLine) {
  std::string counts;
  for (int c = 1; c <= 64; c += 8) {
    char line[80];
    std::snprintf(line, sizeof line, "%4d%8d%8d%8d%8d%8d%8d%8d%8d\n", c, 100, 100, 100, 100, 100,
                  100, 100, 100 + c);
    counts += line;
  }
  ASSERT_TRUE(read(head(1, 0, 0, "0 0 0 2 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0") +
                   "0 0.15 1000 0 0 0 0 0 0 0 0\n1 0 0 0 0 0 0 0 0 0 0\nBACKGROUND\n" + counts));
  EXPECT_EQ(r->un.NP, 3);  // DI, HBRUIT, then the base line
  EXPECT_EQ(r->un.B(2), 0.25f);
  EXPECT_EQ(b.background.substr(0, 10), "BACKGROUND");
  // The mean of the first ten channels is taken off.
  EXPECT_NEAR(r->un.BRUIT(5), 100.0f - 100.1f, 1e-3f);
  EXPECT_NE(text(12).find("1   COMPOSANTE  DONNEE  "), std::string::npos);
}

}  // namespace
}  // namespace hf
