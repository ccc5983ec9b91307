/*
 * Tests amell, which writes the Jacobi amplitude of u for modulus k into its third argument and
 * prints the modulus to the Io console on each call. The fixture points the console at a string
 * stream, so the printed text can be compared, and seeds the result with a sentinel before each
 * call. The cases cover zero modulus and argument, the sign of k, the unit-modulus limit, the
 * quarter period, moduli above one and, when Boost is present, agreement with a numerical inverse
 * of the integral of the first kind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "structure/elliptic.hpp"

#ifdef HF_HAVE_BOOST
#include <boost/math/special_functions/ellint_1.hpp>
#endif

namespace hf {
namespace {

// The mean stops at a relative spread of 1e-10.
constexpr double kAmTol = 1e-9;
const double kPi = 4.0 * std::atan(1.0);

struct Amell : ::testing::Test {
  Io io;
  std::ostringstream console;
  void SetUp() override { io.set_console(console); }
  double am(double u, float k) {
    double v = -12345.0;
    amell(u, k, v, io);
    return v;
  }
};

TEST_F(Amell, ZeroModulusReturnsTheArgumentSilently) {
  for (double u : {-3.0, 0.0, 0.25, 17.5}) EXPECT_EQ(am(u, 0.0f), u);
  EXPECT_EQ(console.str(), "");
}

TEST_F(Amell, ZeroArgumentGivesZero) {
  for (float k : {0.3f, 0.999f, 1.0f}) EXPECT_NEAR(am(0.0, k), 0.0, 1e-15) << k;
}

TEST_F(Amell, PrintsTheModulusOnEveryCall) {
  struct Case {
    float k;
    const char* line;
  };
  const Case cases[] = {
      // The single value of 0.999 widened fills the 21 columns exactly.
      {0.999f, " K = 0.9990000128746032715\n"}, {-0.999f, " K = 0.9990000128746032715\n"},
      {1.0f, " K = 1.0000000000000000000\n"},   {-1.0f, " K = 1.0000000000000000000\n"},
      {0.5f, " K = 0.5000000000000000000\n"},
  };
  for (const Case& c : cases) {
    // The stream is emptied per case, so the expected text is exactly two copies of the line, one
    // per call.
    console.str("");
    (void)am(0.4, c.k);
    (void)am(0.4, c.k);
    EXPECT_EQ(console.str(), std::string(c.line) + c.line) << c.k;
  }
}

TEST_F(Amell, SignOfTheModulusDoesNotMatter) {
  for (float k : {0.3f, 0.8f, 1.0f}) {
    for (double u : {-2.5, 0.7, 4.0}) EXPECT_EQ(am(u, -k), am(u, k)) << k << " " << u;
  }
}

TEST_F(Amell, UnitModulusGivesTheGudermannian) {
  for (double u : {-4.0, -1.0, 0.5, 2.0, 8.0}) {
    const double gd = 2.0 * std::atan(std::exp(u)) - kPi / 2.0;
    EXPECT_NEAR(am(u, 1.0f), gd, 1e-15) << u;
    EXPECT_NEAR(am(u, -1.0f), gd, 1e-15) << u;
  }
}

TEST_F(Amell, QuarterPeriodGivesARightAngle) {
  // am(K(k), k) = pi/2, with K from the arithmetic-geometric mean.
  for (float k : {0.2f, 0.6f, 0.95f}) {
    const double kk = static_cast<double>(k);
    double a = 1.0, b = std::sqrt(1.0 - kk * kk);
    // The mean converges quadratically, so forty rounds far exceed what double precision needs.
    for (int i = 0; i < 40; ++i) {
      const double an = (a + b) / 2.0;
      b = std::sqrt(a * b);
      a = an;
    }
    const double K = kPi / (2.0 * a);
    EXPECT_NEAR(am(K, k), kPi / 2.0, kAmTol) << k;
    // At 3K the amplitude must have kept rising to 3 pi/2 rather than folding back below pi.
    EXPECT_NEAR(am(3.0 * K, k), 3.0 * kPi / 2.0, kAmTol) << k;
  }
}

TEST_F(Amell, ModulusAboveOneGivesNaN) {
  EXPECT_TRUE(std::isnan(am(0.5, 1.5f)));
  // The modulus line is still printed when the result is NaN.
  EXPECT_EQ(console.str(), " K = 1.5000000000000000000\n");
}

#ifdef HF_HAVE_BOOST
// am(u, k) is the phi with F(phi, k) = u. F is increasing and lies between
// phi and phi / k', so for u > 0 the root is bracketed by u k' and u.
double invert_f(double u, double k) {
  const double sign = u < 0.0 ? -1.0 : 1.0;
  const double target = std::fabs(u);
  double lo = target * std::sqrt(1.0 - k * k);
  double hi = target;
  // Bisection stops after 200 halvings or once the bracket is within 1e-15 of its upper end.
  for (int i = 0; i < 200 && hi - lo > 1e-15 * hi; ++i) {
    const double mid = (lo + hi) / 2.0;
    (boost::math::ellint_1(k, mid) < target ? lo : hi) = mid;
  }
  // am is odd in u, so a negative u is solved on its magnitude and the sign is put back.
  return sign * (lo + hi) / 2.0;
}

TEST_F(Amell, InvertsTheIntegralOfTheFirstKind) {
  for (float k : {0.05f, 0.4f, 0.8f, 0.99f, 0.999f}) {
    const double kk = static_cast<double>(k);
    for (int i = -12; i <= 12; ++i) {
      const double u = 0.45 * i;
      // The allowed error grows with the argument: at u = 5.4 it is 6.4e-9.
      EXPECT_NEAR(am(u, k), invert_f(u, kk), kAmTol * (1.0 + std::fabs(u)))
          << "u = " << u << ", k = " << k;
    }
  }
}
#endif

}  // namespace
}  // namespace hf
