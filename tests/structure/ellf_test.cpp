/*
 * Checks that ellf(phi, k) gives the incomplete elliptic integral of the first kind in single
 * precision. It covers the complete values at phi = pi/2, the k = 0 and odd-symmetry cases, and a
 * StopRun when the modulus makes the run impossible. When Boost is available, it also compares
 * against Boost's ellint_1 on a grid of phi from -1.5 to 1.5.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "structure/elliptic.hpp"
#include "support/tolerance.hpp"
#include "text/errors.hpp"

#ifdef HF_HAVE_BOOST
#include <boost/math/special_functions/ellint_1.hpp>
#endif

namespace hf {
namespace {

using test::kRelTol;
// atan(1) is pi/4, so this is pi/2 rounded to float, the angle at which F becomes the complete
// integral K.
const float kHalfPi = 2.0f * std::atan(1.0f);

TEST(Ellf, CompleteIntegral) {
  struct Case {
    float k;
    double K;
  };
  const Case cases[] = {
      {0.0f, 1.5707963267948966},
      {0.5f, 1.6857503548125961},
      {-0.5f, 1.6857503548125961},  // only k^2 matters
      {0.9f, 2.2805491384227703},
  };
  for (const Case& c : cases) {
    // The allowance is relative to K: at k = 0.9 it is about 8 * 1.19e-7 * 2.28, near 2.2e-6.
    EXPECT_NEAR(static_cast<double>(ellf(kHalfPi, c.k)), c.K, static_cast<double>(kRelTol) * c.K)
        << "k = " << c.k;
  }
}

TEST(Ellf, ZeroModulusGivesTheAngleAndTheIntegralIsOdd) {
  for (float phi : {0.0f, 0.1f, 0.7f, 1.2f, 1.5f}) {
    // With k = 0 the integrand is 1, so F equals phi; the added 1 keeps the allowance above zero
    // at phi = 0.
    EXPECT_NEAR(ellf(phi, 0.0f), phi, kRelTol * (phi + 1.0f));
    // Oddness is checked bit for bit, not within a tolerance.
    EXPECT_EQ(ellf(-phi, 0.7f), -ellf(phi, 0.7f));
  }
}

TEST(Ellf, ModulusAboveOneStopsTheRun) {
  for (float k : {1.0001f, -1.5f, 3.0f}) {
    try {
      (void)ellf(kHalfPi, k);
      ADD_FAILURE() << "no stop for k = " << k;
    } catch (const StopRun& e) {
      EXPECT_STREQ(e.what(), "pas bien !");
    }
  }
  // Below the pole, |k sin phi| <= 1 is still valid.
  EXPECT_NO_THROW((void)ellf(0.5f, 1.5f));
}

#ifdef HF_HAVE_BOOST
TEST(Ellf, AgreesWithBoostOnAGrid) {
  for (float k : {0.0f, 0.1f, 0.5f, 0.8f, 0.95f, 0.999f}) {
    for (int i = -15; i <= 15; ++i) {
      const float phi = 0.1f * static_cast<float>(i);
      const double expected =
          boost::math::ellint_1(static_cast<double>(k), static_cast<double>(phi));
      EXPECT_NEAR(static_cast<double>(ellf(phi, k)), expected,
                  static_cast<double>(kRelTol) * (std::fabs(expected) + 1.0))
          << "F(" << phi << ", " << k << ")";
    }
  }
}
#endif

}  // namespace
}  // namespace hf
