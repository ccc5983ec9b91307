// The fit-vector layout: the positions it gives each adjusted value, width,
// background height and base line, read back from the records as it built
// them; what IOPT(4) makes of the background; and the one deviation formula.
#include "fit/layout.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/records_fixture.hpp"

namespace hf {
namespace {

void flags(Records& r, int l, const int (&nb)[10], const int (&nbg)[8] = {}) {
  for (int k = 1; k <= 10; ++k) {
    r.th.NB(k, l) = nb[k - 1];
    r.th.PSUB(k, l) = 10.0f * static_cast<real>(l) + static_cast<real>(k);
  }
  for (int j = 1; j <= 8; ++j) {
    r.th.NBG(j, l) = nbg[j - 1];
    r.th.GVT(j, l) = 0.1f * static_cast<real>(j);
  }
}

// The adjusted textures (here of subspectrum 2; that of subspectrum 1 is
// fixed), then the adjusted block values (here GS and P2), stand after the
// subspectra and before the background height and the base line, in the built
// layout and in the one read back from the records.
TEST(FitLayout, TexturesAndBlockValuesStandBeforeTheBackground) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  r.un.NS = 2;
  r.opt.IOPT(4) = 2;
  r.un.HBRUIT = 0.5f;
  flags(r, 1, {1, 0, 1, 0, 0, 0, 0, 0, 0, 0});
  flags(r, 2, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
  r.texture.on(1) = r.texture.on(2) = 1;
  r.texture.C(1) = 0.2f;
  r.texture.C(2) = 0.6f;
  r.texture.NBC(2) = 1;
  r.blockv.V(kGS) = 0.13f;
  r.blockv.V(kP2) = -0.01f;
  r.blockv.NBV(kGS) = 1;
  r.blockv.NBV(kP2) = 1;
  const FitLayout layout = FitLayout::build(r);
  EXPECT_EQ(layout.size(), 8);
  EXPECT_EQ(r.un.B(4), 0.6f);
  EXPECT_EQ(r.un.B(5), 0.13f);
  EXPECT_EQ(r.un.B(6), -0.01f);
  for (const FitLayout& read : {layout, FitLayout(r)}) {
    EXPECT_EQ(read.texture(1), 0);
    EXPECT_EQ(read.texture(2), 4);
    EXPECT_EQ(read.block_value(kGS), 5);
    EXPECT_EQ(read.block_value(kFS), 0);
    EXPECT_EQ(read.block_value(kP2), 6);
    EXPECT_EQ(read.background(), 7);
    EXPECT_EQ(read.name(3), "H1 of subspectrum 2");
    EXPECT_EQ(read.name(4), "texture of subspectrum 2");
    EXPECT_EQ(read.name(5), "GS");
    EXPECT_EQ(read.name(6), "P2");
    EXPECT_EQ(read.name(7), "background height");
  }
}

// Two subspectra: DI, GA, H1 of the first; DI, GA (tied), H1, CH of the
// second, and its widths of lines 2 and 7; the background height fitted.
TEST(FitLayout, BuildPlacesEachSubspectrumThenTheBackgroundThenTheBaseLine) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  r.un.NS = 2;
  r.opt.IOPT(4) = 2;
  r.un.HBRUIT = 0.5f;
  r.add.IPAR(4, 1) = 77;  // left by an earlier block: not read for a fixed value
  flags(r, 1, {1, 1, 1, 0, 0, 0, 0, 0, 0, 0});
  flags(r, 2, {1, 2, 1, 0, 1, 0, 0, 0, 0, 3}, {0, 1, 0, 0, 0, 0, 1, 0});
  const FitLayout layout = FitLayout::build(r);

  EXPECT_EQ(r.un.NP, 10);
  EXPECT_EQ(layout.size(), 10);
  EXPECT_EQ(layout.base_line(), 10);
  EXPECT_EQ(layout.background(), 9);
  const real B[9] = {11, 12, 13, 21, 23, 25, 0.2f, 0.7f, 0.5f};
  for (int m = 1; m <= 9; ++m) EXPECT_EQ(r.un.B(m), B[m - 1]) << m;

  struct Where {
    int k, l, position;
    bool tied;
  };
  const Where values[] = {{1, 1, 1, false}, {2, 1, 2, false}, {3, 1, 3, false},
                          {4, 1, 0, false}, {1, 2, 4, false}, {2, 2, 2, true},
                          {3, 2, 5, false}, {5, 2, 6, false}, {10, 2, 0, false}};
  for (const FitLayout& read : {layout, FitLayout(r)}) {
    for (const auto& w : values) {
      EXPECT_EQ(read.value(w.k, w.l), w.position) << w.k << "," << w.l;
      EXPECT_EQ(read.tied(w.k, w.l), w.tied) << w.k << "," << w.l;
    }
    EXPECT_EQ(read.width(2, 2), 7);
    EXPECT_EQ(read.width(7, 2), 8);
    EXPECT_EQ(read.width(1, 2), 0);
    EXPECT_EQ(read.width(2, 1), 0);
  }
  EXPECT_EQ(r.add.IPAR(2, 2), 2);
  EXPECT_EQ(r.add.IPARG(7, 2), 8);

  const char* const names[10] = {"DI of subspectrum 1",
                                 "GA of subspectrum 1",
                                 "H1 of subspectrum 1",
                                 "DI of subspectrum 2",
                                 "H1 of subspectrum 2",
                                 "CH of subspectrum 2",
                                 "width of line 2 of subspectrum 2",
                                 "width of line 7 of subspectrum 2",
                                 "background height",
                                 "base line"};
  for (int m = 1; m <= 10; ++m) EXPECT_EQ(layout.name(m), names[m - 1]) << m;
  EXPECT_EQ(layout.entry(2).l, 1);  // the tied GA belongs to the first of the chain
}

TEST(FitLayout, BackgroundModes) {
  struct Case {
    int iopt4;
    bool read, fitted, reported;
    int NP;  // with one adjusted value
  };
  // IOPT(4) = 2 copies the fitted height back into HBRUIT and reports it;
  // other values than 0 and 1 fit it all the same, silently.
  const Case cases[] = {{0, false, false, false, 2},
                        {1, true, false, false, 2},
                        {2, true, true, true, 3},
                        {3, true, true, false, 3},
                        {-1, true, true, false, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iopt4);
    const Background b(c.iopt4);
    EXPECT_EQ(b.read(), c.read);
    EXPECT_EQ(b.fitted(), c.fitted);
    EXPECT_EQ(b.reported(), c.reported);
    test::RecordsOnStrings f;
    Records& r = *f.r;
    r.opt.IOPT(4) = c.iopt4;
    flags(r, 1, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    const FitLayout layout = FitLayout::build(r);
    EXPECT_EQ(layout.size(), c.NP);
    EXPECT_EQ(layout.background(), c.fitted ? 2 : 0);
  }
}

TEST(FitLayout, NoAdjustedValueLeavesTheBaseLineAlone) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  r.un.NS = 0;
  const FitLayout layout = FitLayout::build(r);
  EXPECT_EQ(layout.size(), 1);
  EXPECT_EQ(layout.name(1), "base line");
}

TEST(FitLayout, MoreParametersThanBHoldsAreCountedNotStored) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  r.un.NS = 11;
  for (int l = 1; l <= 11; ++l) flags(r, l, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  r.un.B(100) = -1.0f;
  const FitLayout layout = FitLayout::build(r);
  EXPECT_EQ(layout.size(), 111);
  EXPECT_EQ(r.un.B(100), 110.0f);  // PSUB(10,10)
  EXPECT_EQ(r.add.IPAR(10, 11), 110);
}

TEST(StandardDeviation, FromTheInvertedNormalMatrixOverTheDegreesOfFreedom) {
  struct Case {
    real inverse, SSQ;
    int N, NP;
    real sd;
  };
  const Case cases[] = {
      {2.0f, 8.0f, 9, 5, 2.0f},   // sqrt(2 x 8 / 4)
      {-2.0f, 8.0f, 6, 5, 4.0f},  // the magnitude of a partly reduced diagonal
      {2.0f, 8.0f, 5, 5, 0.0f},   // no degree of freedom
      {2.0f, 8.0f, 3, 5, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(standard_deviation(c.inverse, c.SSQ, c.N, c.NP), c.sd) << c.N << " " << c.NP;
  }
}

}  // namespace
}  // namespace hf
