// The thick model's lines hold each effective thickness within 0..kMaxThickness,
// and the values held are named for the report; the model as the fit computes
// it meets the integral's stated error, and a grid beyond its limits abandons
// the block.
#include "model/thick.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/transmission_reference.hpp"
#include "text/errors.hpp"

namespace {

// One subspectrum of the alpha-iron pattern (positions and intensities as the
// line pattern holds them, in single precision) on N channels of step CN.
std::unique_ptr<hf::Records> iron(int N, float CN, float DI, float GA, float t, float GS) {
  auto r = std::make_unique<hf::Records>();
  r->un.N = N;
  r->un.NS = 1;
  r->gra.CN = CN;
  const float x[8] = {-5.312f, -3.076f, -0.84f, 0.84f, 3.076f, 5.312f, 0.0f, 0.0f};
  const float I[8] = {2.0f, 4.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f, 4.0f / 3.0f, 2.0f, 0.0f, 0.0f};
  for (int j = 1; j <= 8; ++j) {
    r->gra.VOFF(j) = x[j - 1];
    r->gra.RINT(j) = I[j - 1];
  }
  r->th.PSUB(1, 1) = DI;
  r->th.PSUB(2, 1) = GA;
  r->th.PSUB(3, 1) = t;
  r->blockv.V(hf::kGS) = GS;
  r->blockv.V(hf::kFS) = 1.0f;
  return r;
}

// The model as the fit computes it (single-precision values, lines from the
// pattern) against the quadrature of the same values taken exactly: within
// the stated error at every channel, also on the steep flanks of thick lines
// whose positions fall between representable single-precision sums (DI off
// the grid of channels and of binary fractions). Positions rounded to single
// precision before the integral gave errors up to 3.9e-7 here.
TEST(ThickAbsorption, AgreesWithQuadratureForShiftsOffTheGrid) {
  struct Case {
    float DI, t, GA, CN;
  };
  const float g0 = 0.0485f;
  const Case cases[] = {
      {0.2f, 10.0f, g0, 0.05f},      {0.2f, 20.0f, g0, 0.05f},        {0.2f, 50.0f, g0, 0.05f},
      {0.2137f, 50.0f, g0, 0.0313f}, {-0.371f, 20.0f, 0.06f, 0.047f}, {1.0e-3f, 50.0f, g0, 0.05f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("DI=" + std::to_string(c.DI) + " t=" + std::to_string(c.t) +
                 " CN=" + std::to_string(c.CN));
    const int N = 256;
    auto r = iron(N, c.CN, c.DI, c.GA, c.t, 0.097f);
    std::vector<hf::AbsorberLine> lines;
    hf::thick_lines(*r, 1, lines);
    std::vector<double> absorbed(N);
    hf::thick_absorption(*r, lines, absorbed);

    std::vector<hf::AbsorberLine> exact;
    for (int j = 1; j <= 8; ++j) {
      exact.push_back({static_cast<double>(r->gra.VOFF(j)) + static_cast<double>(c.DI),
                       static_cast<double>(c.GA),
                       static_cast<double>(c.t) * static_cast<double>(r->gra.RINT(j)) / 8.0});
    }
    const double gamma0 = static_cast<double>(hf::natural_width(0));
    double worst = 0.0;
    for (int i = 1; i <= N; ++i) {
      const double v = (i - (N + 1) / 2.0) * static_cast<double>(c.CN);
      const double T = hf::test::reference(exact, static_cast<double>(0.097f), v, gamma0);
      worst = std::max(worst, std::fabs(1.0 - absorbed[static_cast<std::size_t>(i - 1)] - T));
    }
    EXPECT_LE(worst, hf::kTransmissionTolerance);
  }
}

// A source width far beyond any source is held at the broadest the model
// takes, and named; a grid the integral cannot build abandons the block,
// naming the values that size it.
TEST(ThickAbsorption, SourceWidthHeldAndGridLimited) {
  {
    auto r = iron(256, 0.05f, 0.0f, 0.14f, 7.0f, 1e20f);
    std::vector<hf::AbsorberLine> lines;
    hf::thick_lines(*r, 1, lines);
    std::vector<double> held(256);
    std::vector<double> at_bound(256);
    hf::thick_absorption(*r, lines, held);
    r->blockv.V(hf::kGS) = hf::kMaxSourceWidth;
    hf::thick_absorption(*r, lines, at_bound);
    EXPECT_EQ(held, at_bound);
    r->blockv.V(hf::kGS) = 1e20f;
    EXPECT_EQ(hf::thick_bounds(*r), std::vector<std::string>{"GS = 1e+20, held at 5"});
  }
  {
    auto r = iron(256, 1e30f, 0.0f, 0.14f, 7.0f, 0.097f);
    std::vector<hf::AbsorberLine> lines;
    hf::thick_lines(*r, 1, lines);
    std::vector<double> absorbed(256);
    try {
      hf::thick_absorption(*r, lines, absorbed);
      ADD_FAILURE() << "no BlockAbandoned";
    } catch (const hf::BlockAbandoned& e) {
      EXPECT_EQ(std::string(e.what()).rfind("THICK: the transmission integral would need ", 0), 0u)
          << e.what();
      EXPECT_NE(std::string(e.what()).find("N = 256 channels of CN = 1e+30 mm/s"),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(ThickLines, ThicknessHeldWithinItsRangeAndNamed) {
  struct Case {
    float t;
    double weight;      // of each of the eight equal lines
    const char* bound;  // the line thick_bounds writes, or ""
  };
  const Case cases[] = {
      {9.0f, 9.0 / 8.0, ""},
      {-0.5f, 0.0, "H1 of subspectrum 1 = -0.5, held at 0"},
      {5000.0f, 1000.0 / 8.0, "H1 of subspectrum 1 = 5000, held at 1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    auto r = std::make_unique<hf::Records>();
    r->un.N = 256;
    r->un.NS = 1;
    r->gra.CN = 0.05f;
    for (int j = 1; j <= 8; ++j) r->gra.RINT(j) = 1.0f;
    r->th.PSUB(2, 1) = 0.15f;
    r->th.PSUB(3, 1) = c.t;
    r->blockv.V(hf::kGS) = 0.097f;
    r->blockv.V(hf::kFS) = 0.7f;
    std::vector<hf::AbsorberLine> lines;
    hf::thick_lines(*r, 1, lines);
    ASSERT_EQ(lines.size(), 8u);
    for (const hf::AbsorberLine& a : lines) EXPECT_EQ(a.weight, c.weight);
    const std::vector<std::string> held = hf::thick_bounds(*r);
    if (*c.bound == '\0') {
      EXPECT_TRUE(held.empty());
    } else {
      EXPECT_EQ(held, std::vector<std::string>{c.bound});
    }
  }
}

// What a sextet of thickness t and absorber half width ga shows through a
// source of recoil-free fraction 0.7, as the model computes it: the depths of
// an outer and an inner line at their centres, and the half width at half
// depth of the inner one (interpolated on a fine axis). The outer lines carry three
// times the inner ones' share, as in any sextet.
constexpr double kFs = 0.7;
hf::SextetSeen seen_of(double t, double ga, double gs, double inner_share) {
  const auto absorbed = [&](double weight, const hf::VelocityAxis& axis) {
    const hf::AbsorberLine line{0.0, ga, weight};
    std::vector<double> T(static_cast<std::size_t>(axis.n));
    hf::transmission(std::span(&line, 1), gs, 0.097, axis, T);
    for (double& x : T) x = kFs * (1.0 - x);
    return T;
  };
  hf::SextetSeen s;
  s.inner_share = inner_share;
  s.outer_share = 3.0 * inner_share;
  s.outer_depth = absorbed(s.outer_share * t, {0.0, 0.1, 1})[0];
  const double step = 1e-3;
  const std::vector<double> inner = absorbed(inner_share * t, {0.0, step, 2001});
  s.inner_depth = inner[0];
  const double half = inner[0] / 2.0;
  const auto at = std::find_if(inner.begin(), inner.end(), [&](double a) { return a <= half; });
  const double i = static_cast<double>(at - inner.begin());
  s.inner_hwhm = (i - (half - *at) / (*(at - 1) - *at)) * step;
  return s;
}

// The start of a thick sextet gives back the thickness and width the model
// made its lines with, from thin to far beyond saturation and whatever the
// source width, from the depth ratio (fs adjusted) or the outer depth (fs
// held), with GA from the width or held; depths beyond the model's reach
// give the ends of the thickness range, never a value outside it.
TEST(ThickStart, RecoversThicknessAndWidthFromTheLines) {
  const struct {
    double t, ga, gs, inner_share;
  } cases[] =
      {
          {0.5, 0.12, 0.097, 1.0 / 12.0}, {10.0, 0.12, 0.11, 1.0 / 12.0},
          {10.0, 0.2, 0.3, 1.0 / 12.0},   {40.0, 0.1, 0.097, 1.0 / 12.0},
          {10.0, 0.12, 0.11, 0.05},  // a texture: the inner lines keep 1/3 of the outer's
      };
  for (const auto& c : cases) {
    const hf::SextetSeen s = seen_of(c.t, c.ga, c.gs, c.inner_share);
    // Which of fs and GA the fit holds, at their true values.
    for (const auto& [fs, ga] : {std::pair<std::optional<double>, std::optional<double>>{},
                                 {kFs, std::nullopt},
                                 {kFs, c.ga}}) {
      SCOPED_TRACE(testing::Message() << "t " << c.t << " ga " << c.ga << " gs " << c.gs
                                      << (fs ? " fs held" : "") << (ga ? " ga held" : ""));
      const hf::ThickStart start = hf::thick_start(s, fs, ga, c.gs, 0.097);
      EXPECT_NEAR(start.t, c.t, 0.01 * c.t);
      EXPECT_NEAR(start.ga, c.ga, 0.01 * c.ga);
    }
  }
  const double t_max = static_cast<double>(hf::kMaxThickness);
  const struct {
    double outer_factor, inner_factor;  // of the depths of a foil of thickness 10
    std::optional<double> fs;
    double t;
  } ends[] = {
      {1.0, 1.0 / 3.5, std::nullopt, hf::kMinStartThickness},  // a ratio above 3
      {1.0, 1.1, std::nullopt, t_max},                         // a ratio below 1
      {1e-6, 1.0, kFs, hf::kMinStartThickness},                // shallower than t = 0.01 makes
      {3.0, 1.0, kFs, t_max},                                  // deeper than fs allows
  };
  for (const auto& e : ends) {
    SCOPED_TRACE(testing::Message() << e.outer_factor << " " << e.inner_factor);
    hf::SextetSeen s = seen_of(10.0, 0.12, 0.11, 1.0 / 12.0);
    s.outer_depth *= e.outer_factor;
    s.inner_depth = s.outer_depth * e.inner_factor;
    EXPECT_EQ(hf::thick_start(s, e.fs, std::nullopt, 0.11, 0.097).t, e.t);
  }
}

}  // namespace
