// Line spectrum of a subspectrum: Lorentzian sum, convolution, option checks.
#include "model/graph.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "model/convol_reference.hpp"
#include "model/rth.hpp"
#include "support/tolerance.hpp"
#include "text/errors.hpp"

namespace {

using hf::test::kEps;
constexpr int kL = 4;  // subspectrum used by the tests

// Records holding one line: all the intensity in line 1 at VOFF(1) = 0.
std::unique_ptr<hf::Records> one_line(float CN) {
  auto r = std::make_unique<hf::Records>();
  r->gra.CN = CN;
  r->gra.RINT(1) = 8.0f;
  return r;
}

// Records holding the pattern of a combined interaction.
std::unique_ptr<hf::Records> sextet(float CN) {
  auto r = std::make_unique<hf::Records>();
  r->gra.CN = CN;
  r->th.PSUB(4, kL) = 0.6f;
  r->th.PSUB(5, kL) = 300.0f;
  r->th.PSUB(7, kL) = 35.0f;
  hf::rth(*r, kL);
  return r;
}

float ysub(const hf::Records& r, int i) { return r.gra.YSUB(i); }

TEST(Graph, SingleLorentzian) {
  struct Case {
    const char* name;
    int IOGV, NBG1;
    float GVT1;
    float G, H, peak;
  } const cases[] = {
      {"width GA", 0, 0, 0.0f, 3.0f, 1000.0f, 1000.0f},
      {"flagged line of variable width", 3, 1, 0.6f, 6.0f, 500.0f, 500.0f},
      {"unflagged line in mode 3 keeps GA", 3, 0, 0.6f, 3.0f, 1000.0f, 1000.0f},
      {"mode 1 varies unflagged lines", 1, 0, 0.6f, 6.0f, 500.0f, 500.0f},
      {"mode 2 varies unflagged lines", 2, 0, 0.6f, 6.0f, 500.0f, 500.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = one_line(0.1f);
    r->th.IOGV(kL) = c.IOGV;
    r->th.NBG(1, kL) = c.NBG1;
    for (int j = 2; j <= 8; ++j) r->th.GVT(j, kL) = 0.3f;  // widths start at GA
    r->th.GVT(1, kL) = c.GVT1;
    r->gra.YSUB(256) = -7.0f;
    hf::graph(*r, 0.0f, 0.3f, 1000.0f, 255, kL);
    EXPECT_FLOAT_EQ(r->raies.X0(1, kL), 128.0f);
    EXPECT_FLOAT_EQ(r->raies.G(1, kL), c.G);
    EXPECT_FLOAT_EQ(r->raies.H(1, kL), c.H);
    EXPECT_FLOAT_EQ(ysub(*r, 128), c.peak);
    const int half = static_cast<int>(c.G);
    EXPECT_FLOAT_EQ(ysub(*r, 128 + half), c.peak / 2);
    EXPECT_FLOAT_EQ(ysub(*r, 128 - half), c.peak / 2);
    EXPECT_EQ(r->gra.YSUB(256), -7.0f);  // channels above N are left alone
  }
}

TEST(Graph, EvenChannelCountCentresBetweenChannels) {
  auto r = one_line(0.1f);
  hf::graph(*r, 0.0f, 0.3f, 1000.0f, 256, kL);
  EXPECT_EQ(r->raies.X0(1, kL), 128.5f);
  EXPECT_EQ(ysub(*r, 128), ysub(*r, 129));
  // Shift and step place the line: DI = 1 mm/s is 10 channels up.
  hf::graph(*r, 1.0f, 0.3f, 1000.0f, 256, kL);
  EXPECT_FLOAT_EQ(r->raies.X0(1, kL), 138.5f);
}

// The heights of lines of variable width are scaled so that every line keeps
// the area of width GA; the eight heights of width GA add up to H1.
TEST(Graph, VariableWidthKeepsArea) {
  auto r = sextet(0.1f);
  const int N = 256;
  auto area = [&](int j) {
    // Sum over the channels plus the two analytic tails beyond them.
    const auto G = static_cast<double>(r->raies.G(j, kL));
    const auto H = static_cast<double>(r->raies.H(j, kL));
    const auto X0 = static_cast<double>(r->raies.X0(j, kL));
    double s = 0.0;
    for (int i = 1; i <= N; ++i) s += static_cast<double>(ysub(*r, i));
    const double tails =
        H * G * (std::numbers::pi - std::atan((N + 0.5 - X0) / G) - std::atan((X0 - 0.5) / G));
    return s + tails;
  };
  // One line at a time, at width GA and at three other widths.
  const float GA = 0.2f;
  for (int j : {3, 4}) {
    SCOPED_TRACE(j);
    for (int k = 1; k <= 8; ++k) r->gra.RINT(k) = (k == j) ? 8.0f : 0.0f;
    r->th.IOGV(kL) = 0;
    hf::graph(*r, 0.0f, GA, 1000.0f, N, kL);
    const double ref = area(j);
    EXPECT_NEAR(ref, std::numbers::pi * 1000.0 * static_cast<double>(GA) / 0.1, 1e-3 * ref);
    r->th.IOGV(kL) = 3;
    r->th.NBG(j, kL) = 1;
    for (float w : {0.12f, 0.35f, 0.5f}) {
      r->th.GVT(j, kL) = w;
      hf::graph(*r, 0.0f, GA, 1000.0f, N, kL);
      EXPECT_NEAR(area(j), ref, 1e-3 * ref) << "GVT=" << w;
    }
  }
  hf::rth(*r, kL);
  r->th.IOGV(kL) = 0;
  hf::graph(*r, 0.0f, GA, 1000.0f, N, kL);
  float heights = 0.0f;
  for (int j = 1; j <= 8; ++j) heights += r->raies.H(j, kL);
  EXPECT_NEAR(heights, 1000.0f, 16 * kEps * 1000.0f);
}

// A zero width is not refused: the line then contributes 0 (0·H/d²) at every
// channel but one lying exactly at its centre, which gets 0/0 = NaN, as does
// every point of a fine grid with a point at the centre. Nothing traps.
TEST(Graph, ZeroWidthStaysDefined) {
  auto r = one_line(0.1f);
  hf::graph(*r, 0.0f, 0.0f, 1000.0f, 255, kL);
  EXPECT_TRUE(std::isnan(ysub(*r, 128)));
  EXPECT_EQ(ysub(*r, 127), 0.0f);
  hf::graph(*r, 0.05f, 0.0f, 1000.0f, 255, kL);  // centre between channels
  for (int i = 1; i <= 255; ++i) ASSERT_EQ(ysub(*r, i), 0.0f) << i;
  // Under convolution the line sits between fine points: nothing is left.
  r->opt.IOPT(16) = 2;
  hf::graph(*r, 0.0f, 0.0f, 1000.0f, 255, kL);
  for (int i = 1; i <= 255; ++i) ASSERT_EQ(ysub(*r, i), 0.0f) << i;
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Convol, BitForBitTheStraightforwardSum) {
  struct Case {
    int N, M, IOGV;
    float CN, DI, GA, H1;
  } const cases[] = {
      {256, 10, 0, 0.078125f, 0.3f, 0.14f, 50000.0f},
      {255, 3, 2, 0.05f, -0.25f, 0.12f, 1.0e5f},
      {100, 7, 3, 0.12f, 0.0f, 0.2f, 2000.0f},
      {37, 1, 1, 0.3f, 0.1f, 0.25f, -300.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "N=" << c.N << " M=" << c.M);
    auto fast = sextet(c.CN);
    fast->opt.IOPT(16) = c.M;
    fast->th.IOGV(kL) = c.IOGV;
    for (int j = 1; j <= 8; ++j) {
      fast->th.GVT(j, kL) = 0.1f + 0.02f * static_cast<float>(j);
      fast->th.NBG(j, kL) = j % 2;
    }
    auto slow = std::make_unique<hf::Records>();
    slow->gra = fast->gra;
    slow->th = fast->th;
    slow->opt = fast->opt;
    hf::graph(*fast, c.DI, c.GA, c.H1, c.N, kL);
    hf::test::straightforward_convol(*slow, c.DI, c.GA, c.H1, c.N, kL);
    int nonzero = 0;
    for (int k = 1; k <= c.N; ++k) {
      ASSERT_TRUE(same_bits(ysub(*fast, k), ysub(*slow, k)))
          << "channel " << k << ": " << ysub(*fast, k) << " vs " << ysub(*slow, k);
      nonzero += ysub(*fast, k) != 0.0f;
    }
    EXPECT_GT(nonzero, 0);
    for (int j = 1; j <= 8; ++j) {
      EXPECT_TRUE(same_bits(fast->raies.X0(j, kL), slow->raies.X0(j, kL)));
      EXPECT_TRUE(same_bits(fast->raies.G(j, kL), slow->raies.G(j, kL)));
      EXPECT_TRUE(same_bits(fast->raies.H(j, kL), slow->raies.H(j, kL)));
    }
  }
}

// The line table of the fine grid against that of the plain sum, the cut of
// small values and the growth of the unnormalised peak with the grid.
TEST(Convol, FineGridLineTableAndSampling) {
  const int N = 64;
  auto r = one_line(0.1f);
  hf::graph(*r, 0.0f, 0.2f, 1000.0f, N, kL);
  const float X0 = r->raies.X0(1, kL), G = r->raies.G(1, kL);
  EXPECT_EQ(X0, 32.5f);
  float last_peak = 0.0f;
  for (int M : {1, 2, 4}) {
    SCOPED_TRACE(M);
    r->opt.IOPT(16) = M;
    r->gra.YSUB(N + 1) = -7.0f;
    hf::graph(*r, 0.0f, 0.2f, 1000.0f, N, kL);
    const float fM = static_cast<float>(M);
    EXPECT_FLOAT_EQ(r->raies.X0(1, kL), fM * X0 - (fM - 1) / 2);
    EXPECT_FLOAT_EQ(r->raies.G(1, kL), fM * G);
    EXPECT_EQ(r->gra.YSUB(N + 1), -7.0f);
    float peak = 0.0f;
    for (int k = 1; k <= N; ++k) {
      const float v = ysub(*r, k);
      EXPECT_TRUE(v == 0.0f || std::abs(v) >= 0.2f) << k;
      peak = std::max(peak, v);
    }
    EXPECT_GT(peak, last_peak);
    last_peak = peak;
  }
  EXPECT_EQ(r->raies.X0(1, kL), 128.5f);

  // A line so weak that every channel falls below 0.2: all zero.
  r->opt.IOPT(16) = 1;
  hf::graph(*r, 0.0f, 0.2f, 0.01f, N, kL);
  for (int k = 1; k <= N; ++k) EXPECT_EQ(ysub(*r, k), 0.0f) << k;
}

TEST(CheckModelOptions, RefusesGridsThatDoNotFit) {
  struct Case {
    int M, N;
    bool ok;
  } const cases[] = {{0, 256, true},
                     {10, 256, true},
                     {80, 256, true},
                     {10, hf::kMaxChannels, true},
                     {hf::kMaxFinePoints, 1, true},
                     {81, 256, false},
                     {11, hf::kMaxChannels, false},
                     {-1, 256, false},
                     {2147483647, 256, false}};
  for (const Case& c : cases) {
    auto r = std::make_unique<hf::Records>();
    r->opt.IOPT(16) = c.M;
    r->un.N = c.N;
    if (c.ok) {
      EXPECT_NO_THROW(hf::check_model_options(*r)) << c.M << " " << c.N;
    } else {
      EXPECT_THROW(hf::check_model_options(*r), hf::BlockAbandoned) << c.M << " " << c.N;
    }
  }
  auto r = std::make_unique<hf::Records>();
  r->opt.IOPT(16) = 81;
  try {
    hf::check_model_options(*r);
    FAIL();
  } catch (const hf::BlockAbandoned& e) {
    EXPECT_STREQ(
        e.what(),
        "IOPT(16) = 81 gives 20736 fine points for 256 channels; at most 20480 are allowed");
  }
}

}  // namespace
