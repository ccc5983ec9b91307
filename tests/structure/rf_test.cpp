/*
 * Checks rf(x, y, z), Carlson's symmetric integral RF, against known values and against each
 * permutation of its arguments. It also checks that invalid arguments stop the run with the fixed
 * message: a negative argument, two zeros, a sum below the floor, or a too-large argument. When
 * Boost is available, it compares against Boost's ellint_rf on a three-dimensional grid.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "structure/elliptic.hpp"
#include "support/tolerance.hpp"
#include "text/errors.hpp"

#ifdef HF_HAVE_BOOST
#include <boost/math/special_functions/ellint_rf.hpp>
#endif

namespace hf {
namespace {

// The duplication stops at a spread of 0.08, whose truncation error is of the
// order of a few single-precision ulps; rounding adds a few more: kRelTol.
using test::kRelTol;

TEST(Rf, KnownValues) {
  struct Case {
    float x, y, z;
    double expected;
  };
  // atan(1) is pi/4, so this is pi in double; RF(0, 1, 1) and its permutations equal pi/2.
  const double pi = 4.0 * std::atan(1.0);
  const Case cases[] = {
      {0.0f, 1.0f, 1.0f, pi / 2.0},  // one zero argument is allowed
      {1.0f, 0.0f, 1.0f, pi / 2.0},
      {1.0f, 1.0f, 1.0f, 1.0},
      {4.0f, 4.0f, 4.0f, 0.5},
      {1.0f, 2.0f, 0.0f, 1.3110287771461},
      {2.0f, 3.0f, 4.0f, 0.58408284167715},
  };
  for (const Case& c : cases) {
    const double got = static_cast<double>(rf(c.x, c.y, c.z));
    // The allowance is relative to the expected value, e.g. about 9.5e-7 * 1.571, near 1.5e-6, for
    // pi/2.
    EXPECT_NEAR(got, c.expected, static_cast<double>(kRelTol) * c.expected)
        << "rf(" << c.x << ", " << c.y << ", " << c.z << ")";
  }
}

TEST(Rf, IsSymmetricInItsArguments) {
  const float a = 0.3f, b = 2.5f, c = 7.0f;
  // The first ordering is the reference; the other five orderings must match it within a few
  // roundings.
  const float ref = rf(a, b, c);
  for (float v : {rf(a, c, b), rf(b, a, c), rf(b, c, a), rf(c, a, b), rf(c, b, a)})
    EXPECT_NEAR(v, ref, kRelTol * ref);
}

TEST(Rf, InvalidArgumentsStopTheRun) {
  struct Case {
    float x, y, z;
  };
  const Case cases[] = {
      {-1e-6f, 1.0f, 1.0f}, {1.0f, -2.0f, 1.0f}, {1.0f, 1.0f, -0.5f},  // negative
      {0.0f, 0.0f, 1.0f},   {0.0f, 3.0f, 0.0f},  {2.0f, 0.0f, 0.0f},   // two zeros
      {1e-39f, 0.0f, 1.0f},                                            // x + y below the floor
      {1.0f, 1.0f, 4e37f},                                             // too large
  };
  for (const Case& c : cases) {
    try {
      (void)rf(c.x, c.y, c.z);
      ADD_FAILURE() << "no stop for rf(" << c.x << ", " << c.y << ", " << c.z << ")";
    } catch (const StopRun& e) {
      EXPECT_STREQ(e.what(), "pas bien !");
    }
  }
}

#ifdef HF_HAVE_BOOST
TEST(Rf, AgreesWithBoostOnAGrid) {
  // The grid mixes zero with values from 1e-4 to 1e4, so argument ratios reach 1e8, and one zero
  // argument is included.
  const float values[] = {0.0f, 1e-4f, 0.02f, 0.5f, 1.0f, 3.0f, 60.0f, 1e4f};
  for (float x : values) {
    for (float y : values) {
      for (float z : values) {
        // Points with two or three zeros are skipped, since rf must reject them, as tested above;
        // the bool sum counts the zeros.
        if ((x == 0.0f) + (y == 0.0f) + (z == 0.0f) > 1) continue;
        const double expected = boost::math::ellint_rf(
            static_cast<double>(x), static_cast<double>(y), static_cast<double>(z));
        EXPECT_NEAR(static_cast<double>(rf(x, y, z)), expected,
                    static_cast<double>(kRelTol) * expected)
            << "rf(" << x << ", " << y << ", " << z << ")";
      }
    }
  }
}
#endif

}  // namespace
}  // namespace hf
