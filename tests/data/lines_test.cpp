#include "data/lines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace hf {
namespace {

constexpr double kIron[6] = {-5.312, -3.076, -0.840, 0.840, 3.076, 5.312};
constexpr double kIntensity[6] = {3.0, 2.0, 1.0, 1.0, 2.0, 3.0};

// Counts with Gaussian scatter of counting statistics, the same at every run.
class Noise {
 public:
  explicit Noise(std::uint64_t start) : state_(start) {}
  double gauss() {
    const double u1 = uniform();
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  double uniform() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<double>(state_ >> 11) + 0.5) / 9007199254740992.0;
  }
  std::uint64_t state_;
};

struct Dips {
  int n = 256;
  double base = 1e6;
  double centre = 128.3;  // channel of velocity 0
  double scale = 12.5;    // channels per mm/s
  double half_width = 0.13;
  double depth = 60000.0;  // of the outer lines
  std::vector<double> at = {kIron, kIron + 6};
  bool noise = true;
};

std::vector<real> spectrum(const Dips& d) {
  Noise noise(7);
  std::vector<real> y;
  const double g = d.half_width * d.scale;
  for (int i = 1; i <= d.n; ++i) {
    double v = d.base;
    for (std::size_t k = 0; k < d.at.size(); ++k) {
      const double u = i - (d.centre + d.scale * d.at[k]);
      v -= d.depth * kIntensity[k % 6] / 3.0 * g * g / (u * u + g * g);
    }
    if (d.noise) v += std::sqrt(v) * noise.gauss();
    y.push_back(static_cast<real>(v));
  }
  return y;
}

// The six lines of alpha-iron are found at any scale that keeps them inside
// the spectrum and apart, wherever the centre lies, and the straight line
// through them gives back centre and scale within a few deviations.
TEST(FindSextet, CentreAndScaleAtAnyScale) {
  struct Case {
    double centre, scale;
  };
  for (const Case c : {Case{128.3, 12.5}, Case{128.3, 8.8}, Case{128.3, 22.0}, Case{110.7, 16.25},
                       Case{140.0, 5.0}}) {
    SCOPED_TRACE(testing::Message() << "centre " << c.centre << " scale " << c.scale);
    Dips d;
    d.centre = c.centre;
    d.scale = c.scale;
    const SextetLines s = find_sextet(spectrum(d), kIron);
    ASSERT_TRUE(s.found);
    EXPECT_GE(s.peaks, 6);
    EXPECT_GT(s.centre_sd, 0.0);
    EXPECT_LT(std::fabs(s.centre - c.centre), 4.0 * s.centre_sd + 1e-3);
    EXPECT_LT(std::fabs(s.scale - c.scale), 4.0 * s.scale_sd + 1e-4);
    for (std::size_t k = 0; k < 6; ++k) {
      EXPECT_NEAR(s.lines[k].position, c.centre + c.scale * kIron[k], 5.0 * s.lines[k].sigma);
      // A start value for the fit: a line of a few channels gives it roughly.
      EXPECT_NEAR(s.lines[k].half_width, d.half_width * c.scale, 0.3 * d.half_width * c.scale);
    }
  }
}

// What is not a sextet is not taken for one: a flat spectrum, a doublet, a
// sextet whose outer lines lie beyond the channels, and one whose two inner
// lines run together.
TEST(FindSextet, NoSixLines) {
  Dips flat;
  flat.at.clear();
  Dips doublet;
  doublet.at = {-0.4, 1.2};
  Dips wide;
  wide.scale = 26.0;
  Dips narrow;
  narrow.scale = 1.1;
  for (const Dips& d : {flat, doublet, wide, narrow}) {
    const SextetLines s = find_sextet(spectrum(d), kIron);
    EXPECT_FALSE(s.found) << d.at.size() << " lines, scale " << d.scale;
  }
}

// A Lorentzian without noise is fitted back exactly; with noise, within its
// deviation. A window too small or a line that is not there gives no fit.
TEST(FitLine, PositionWidthDepth) {
  Dips d;
  d.at = {0.0};
  d.centre = 100.37;
  d.noise = false;
  const std::vector<real> exact = spectrum(d);
  const LineFit f = fit_line(exact, 101.0, 1.0, 8.0);
  ASSERT_TRUE(f.ok);
  EXPECT_NEAR(f.position, 100.37, 1e-4);
  EXPECT_NEAR(f.half_width, 0.13 * 12.5, 1e-3);
  EXPECT_NEAR(f.depth, 60000.0, 60.0);

  d.noise = true;
  const LineFit n = fit_line(spectrum(d), 101.0, 1.0, 8.0);
  ASSERT_TRUE(n.ok);
  EXPECT_GT(n.sigma, 0.0);
  EXPECT_NEAR(n.position, 100.37, 4.0 * n.sigma);

  EXPECT_FALSE(fit_line(exact, 101.0, 1.0, 2.5).ok);
  Dips none;
  none.at.clear();
  EXPECT_FALSE(fit_line(spectrum(none), 101.0, 1.0, 8.0).ok);
}

// Weighted polynomials: exact data give the coefficients back. The
// deviations of the coefficients are those the points' deviations give, raised
// by the scatter of the points when it is larger (never lowered: six points
// tell little about their own scatter).
TEST(FitPolynomial, CoefficientsAndDeviations) {
  const std::vector<double> x = {-5.0, -3.0, -1.0, 1.0, 3.0, 5.0};
  std::vector<double> v, sd(6, 0.1);
  for (double t : x) v.push_back(2.0 - 0.5 * t + 0.01 * t * t);
  const Polynomial q = fit_polynomial(x, v, sd, 2);
  ASSERT_EQ(q.c.size(), 3u);
  EXPECT_NEAR(q.c[0], 2.0, 1e-12);
  EXPECT_NEAR(q.c[1], -0.5, 1e-12);
  EXPECT_NEAR(q.c[2], 0.01, 1e-12);
  EXPECT_NEAR(q.chi2, 0.0, 1e-18);

  // Scatter of 0.1 about a line: a reduced chi-square above 1 with deviations
  // of 0.1, far below 1 with deviations of 1.
  const std::vector<double> bumps = {0.1, -0.1, 0.1, -0.1, 0.1, -0.1};
  std::vector<double> w;
  for (std::size_t i = 0; i < x.size(); ++i) w.push_back(1.0 + 0.5 * x[i] + bumps[i]);
  const Polynomial tight = fit_polynomial(x, w, sd, 1);
  const Polynomial loose = fit_polynomial(x, w, std::vector<double>(6, 1.0), 1);
  ASSERT_EQ(tight.sd.size(), 2u);
  EXPECT_NEAR(loose.sd[1] / tight.sd[1], 10.0 / std::sqrt(tight.chi2 / 4.0), 1e-9);
  EXPECT_GT(tight.chi2 / 4.0, 1.0);

  EXPECT_TRUE(fit_polynomial(std::vector<double>{1.0, 1.0}, std::vector<double>{2.0, 3.0},
                             std::vector<double>{1.0, 1.0}, 1)
                  .c.empty());
}

}  // namespace
}  // namespace hf
