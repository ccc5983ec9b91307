// The model on a velocity axis that is not uniform (gra.X): every line shape
// evaluated at the coordinate of each channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "model/graph.hpp"
#include "model/rth.hpp"
#include "model/thick.hpp"
#include "model/transmission.hpp"
#include "model/transmission_reference.hpp"
#include "text/errors.hpp"

namespace {

constexpr int kL = 2;

std::unique_ptr<hf::Records> sextet(float CN, int N) {
  auto r = std::make_unique<hf::Records>();
  r->gra.CN = CN;
  r->un.N = N;
  r->th.PSUB(4, kL) = 0.6f;
  r->th.PSUB(5, kL) = 300.0f;
  r->th.PSUB(7, kL) = 35.0f;
  hf::rth(*r, kL);
  return r;
}

std::vector<float> line_spectrum(hf::Records& r, float DI, int N) {
  hf::graph(r, DI, 0.14f, 50000.0f, N, kL);
  return {r.gra.YSUB.data(), r.gra.YSUB.data() + N};
}

// A curved axis: channel i at i + a·(i - C)², rounded to a whole number of
// fine points of a grid M times finer, so that the convolution, whose lines
// sit on that grid, sees exactly the shift a uniform axis sees.
std::vector<float> curved_axis(int N, double a, int M) {
  std::vector<float> x(static_cast<std::size_t>(N));
  const double C = (N + 1) / 2.0;
  for (int i = 1; i <= N; ++i) {
    const double shift = std::round(a * (i - C) * (i - C) * M) / M;
    x[static_cast<std::size_t>(i - 1)] = static_cast<float>(i + shift);
  }
  return x;
}

// The axis i itself gives the bits of the uniform path; a curved axis gives at
// channel i what the uniform axis gives there with every line moved by the
// channel's own offset x_i - i, for the Lorentzian sum and the convolution.
TEST(VelocityAxis, EveryChannelSeesTheLinesFromItsOwnCoordinate) {
  struct Case {
    int N, M;
    float CN;
    double a;
  } const cases[] = {
      {96, 0, 0.15f, 0.0}, {96, 0, 0.15f, 4e-4}, {96, 0, -0.15f, -3e-4},
      {80, 4, 0.18f, 0.0}, {80, 4, 0.18f, 5e-4}, {81, 2, 0.2f, -6e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "N=" << c.N << " M=" << c.M << " a=" << c.a);
    auto r = sextet(c.CN, c.N);
    r->opt.IOPT(16) = c.M;
    const std::vector<float> uniform = line_spectrum(*r, 0.1f, c.N);
    r->gra.X = curved_axis(c.N, c.a, std::max(c.M, 1));
    const std::vector<float> axis = line_spectrum(*r, 0.1f, c.N);
    const float peak = *std::max_element(uniform.begin(), uniform.end());
    ASSERT_GT(peak, 0.0f);
    for (int i = 1; i <= c.N; ++i) {
      const auto k = static_cast<std::size_t>(i - 1);
      const float offset = r->gra.X[k] - static_cast<float>(i);
      if (c.a == 0.0) {
        ASSERT_EQ(axis[k], uniform[k]) << "channel " << i;
        continue;
      }
      r->gra.X.clear();
      const std::vector<float> moved = line_spectrum(*r, 0.1f - offset * c.CN, c.N);
      r->gra.X = curved_axis(c.N, c.a, std::max(c.M, 1));
      ASSERT_NEAR(axis[k], moved[k], 1e-4f * peak) << "channel " << i;
    }
  }
}

// The thick model's integral at arbitrary velocities against the adaptive
// quadrature, within the stated error of the integral (far below 1e-6 of the
// line depth), on axes that bunch, spread and fall.
TEST(VelocityAxis, TransmissionAtAnyVelocityAgreesWithAdaptiveQuadrature) {
  struct Case {
    double t, g, Gs, first, step, curve;
    int n;
  } const cases[] = {
      {10.0, hf::test::kGamma0 / 2.0, hf::test::kGamma0, -8.0, 0.05, 2e-5, 320},
      {50.0, 0.15, 0.2, 7.5, -0.12, -1e-4, 128},
      {2.0, 1.0, hf::test::kGamma0, -9.0, 0.3, 3e-3, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("t=" + std::to_string(c.t) + " g=" + std::to_string(c.g));
    std::vector<hf::AbsorberLine> lines;
    const double x[6] = {-5.312, -3.076, -0.840, 0.840, 3.076, 5.312};
    const double w[6] = {3, 2, 1, 1, 2, 3};
    for (int j = 0; j < 6; ++j) lines.push_back({x[j] + 0.11, c.g, c.t * w[j] / 12.0});
    std::vector<double> v(static_cast<std::size_t>(c.n));
    for (int i = 0; i < c.n; ++i) {
      const double u = i - (c.n - 1) / 2.0;
      v[static_cast<std::size_t>(i)] = c.first + c.step * i + c.curve * u * u + 0.003 * std::sin(i);
    }
    std::vector<double> T(v.size());
    hf::transmission_at(lines, c.Gs, hf::test::kGamma0, v, T);
    double worst = 0.0;
    double depth = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
      const double ref = hf::test::reference(lines, c.Gs, v[i]);
      worst = std::max(worst, std::fabs(T[i] - ref));
      depth = std::max(depth, 1.0 - ref);
    }
    EXPECT_LE(worst, hf::kTransmissionTolerance);
    EXPECT_LE(worst, 1e-6 * depth);
  }
}

// On an evenly spaced set of velocities the direct evaluation gives the
// uniform integral, both within its tolerance of each other.
TEST(VelocityAxis, TransmissionAtUniformVelocitiesIsTheUniformIntegral) {
  const std::vector<hf::AbsorberLine> lines = {{-1.0, 0.1, 8.0}, {0.7, 0.2, 3.0}};
  const hf::VelocityAxis axis{-3.0, 0.025, 241};
  std::vector<double> v(241);
  for (int i = 0; i < axis.n; ++i) v[static_cast<std::size_t>(i)] = axis.first + i * axis.step;
  std::vector<double> a(v.size());
  std::vector<double> b(v.size());
  hf::transmission(lines, 0.15, hf::test::kGamma0, axis, a);
  hf::transmission_at(lines, 0.15, hf::test::kGamma0, v, b);
  for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(a[i], b[i], hf::kTransmissionTolerance);
}

// The fine grid of the convolution over an axis reaching beyond the channels
// counts every fine point it spans; one too large abandons the block.
TEST(VelocityAxis, ConvolutionGridCoversTheAxis) {
  auto r = std::make_unique<hf::Records>();
  r->un.N = 100;
  r->opt.IOPT(16) = 10;
  r->gra.X.assign(100, 50.0f);
  r->gra.X.front() = -20.0f;
  r->gra.X.back() = 130.0f;
  EXPECT_EQ(hf::convol_axis_points(*r), 1300 - (-200) + 1);
  EXPECT_NO_THROW(hf::check_model_options(*r));
  r->opt.IOPT(16) = 150;  // 15000 points for the channels, more for the axis
  EXPECT_EQ(hf::convol_axis_points(*r), 150 * 130 + 150 * 20 + 1);
  EXPECT_THROW(hf::check_model_options(*r), hf::BlockAbandoned);
}

}  // namespace
