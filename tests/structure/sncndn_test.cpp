/*
 * Checks sncndn(u, kc2, sn, cn, dn), which writes the Jacobi functions for argument u and
 * complementary parameter kc2 = 1 - k^2 into three out-parameters. eval wraps each call in a
 * struct so a test compares one triple. The tests cover the limits kc2 = 1 (circular functions)
 * and kc2 = 0 (hyperbolic functions), and u = 0 for every kc2, negative ones included. They also
 * cover the identities sn^2 + cn^2 = 1 and dn^2 + k^2 sn^2 = 1, the periods built from ellf, and,
 * with Boost, a grid comparison.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "structure/elliptic.hpp"
#include "support/tolerance.hpp"

#ifdef HF_HAVE_BOOST
#include <boost/math/special_functions/jacobi_elliptic.hpp>
#endif

namespace hf {
namespace {

using test::kEps;
// The functions are bounded by 1 but their argument carries a rounding of
// its own size: the error grows with |u|.
float tol(float u) { return 8.0f * kEps * (1.0f + std::fabs(u)); }

struct Sncndn {
  float sn, cn, dn;
};
Sncndn eval(float u, float kc2) {
  // Zero-initialised before the call fills all three fields.
  Sncndn s{};
  sncndn(u, kc2, s.sn, s.cn, s.dn);
  return s;
}

// Arguments of both signs, one near zero and some beyond 2 pi, so several periods of the circular
// case are covered.
const float kArgs[] = {-7.3f, -2.0f, -0.4f, 1e-3f, 0.3f, 1.0f, 1.9f, 3.5f, 9.0f};

TEST(Sncndn, ZeroModulusGivesCircularFunctions) {
  for (float u : kArgs) {
    const Sncndn s = eval(u, 1.0f);
    EXPECT_NEAR(s.sn, std::sin(u), tol(u)) << u;
    EXPECT_NEAR(s.cn, std::cos(u), tol(u)) << u;
    EXPECT_FLOAT_EQ(s.dn, 1.0f) << u;
  }
}

TEST(Sncndn, UnitModulusGivesHyperbolicFunctions) {
  for (float u : kArgs) {
    const Sncndn s = eval(u, 0.0f);
    EXPECT_FLOAT_EQ(s.sn, std::tanh(u)) << u;
    EXPECT_FLOAT_EQ(s.cn, 1.0f / std::cosh(u)) << u;
    // At k = 1, dn and cn are both sech u, and the same bits are demanded.
    EXPECT_EQ(s.dn, s.cn) << u;
  }
}

TEST(Sncndn, ZeroArgumentForEveryParameter) {
  for (float kc2 : {1.0f, 0.75f, 0.1f, 1e-6f, 0.0f, -0.5f, -3.0f}) {
    const Sncndn s = eval(0.0f, kc2);
    EXPECT_EQ(s.sn, 0.0f) << kc2;
    EXPECT_EQ(s.cn, 1.0f) << kc2;
    EXPECT_EQ(s.dn, 1.0f) << kc2;
  }
}

TEST(Sncndn, PythagoreanIdentities) {
  // kc2 < 0 is a modulus above 1, served by its own branch.
  for (float kc2 : {0.99f, 0.75f, 0.3f, 0.01f, 1e-5f, -0.2f, -2.0f}) {
    // A negative kc2 gives k2 above 1: kc2 = -2 gives k2 = 3.
    const float k2 = 1.0f - kc2;
    for (float u : kArgs) {
      const Sncndn s = eval(u, kc2);
      EXPECT_NEAR(s.sn * s.sn + s.cn * s.cn, 1.0f, 8.0f * kEps) << u << " " << kc2;
      // k2 sn^2 can reach k2, so the allowance grows with 1 + k2.
      EXPECT_NEAR(s.dn * s.dn + k2 * s.sn * s.sn, 1.0f, 8.0f * kEps * (1.0f + k2))
          << u << " " << kc2;
    }
  }
}

TEST(Sncndn, PeriodsFromTheCompleteIntegral) {
  const float half_pi = 2.0f * std::atan(1.0f);
  for (float k : {0.0f, 0.3f, 0.7f, 0.9f, 0.99f}) {
    // K = F(pi/2, k). Then sn(K) = 1, cn(K) = 0, cn(2K) = -1, cn(4K) = 1 and dn(2K) = 1, each
    // allowed an error that grows with the argument.
    const float K = ellf(half_pi, k);
    const float kc2 = 1.0f - k * k;
    EXPECT_NEAR(eval(K, kc2).sn, 1.0f, tol(K)) << k;
    EXPECT_NEAR(eval(K, kc2).cn, 0.0f, tol(K)) << k;
    EXPECT_NEAR(eval(2.0f * K, kc2).cn, -1.0f, tol(2.0f * K)) << k;
    EXPECT_NEAR(eval(4.0f * K, kc2).cn, 1.0f, tol(4.0f * K)) << k;
    EXPECT_NEAR(eval(2.0f * K, kc2).dn, 1.0f, tol(2.0f * K)) << k;
  }
}

#ifdef HF_HAVE_BOOST
TEST(Sncndn, AgreesWithBoostOnAGrid) {
  for (float kc2 : {1.0f, 0.96f, 0.75f, 0.36f, 0.05f, 1e-4f, -0.44f, -3.0f}) {
    // k is rebuilt in double from kc2: kc2 = -0.44 gives k = 1.2, and kc2 = -3 gives k = 2.
    const double k = std::sqrt(1.0 - static_cast<double>(kc2));
    for (int i = -20; i <= 20; ++i) {
      const float u = 0.37f * static_cast<float>(i);
      double cn = 0.0, dn = 0.0;
      const double sn = boost::math::jacobi_elliptic(k, static_cast<double>(u), &cn, &dn);
      const Sncndn s = eval(u, kc2);
      const double t = static_cast<double>(tol(u));
      EXPECT_NEAR(static_cast<double>(s.sn), sn, t) << "u = " << u << ", kc2 = " << kc2;
      EXPECT_NEAR(static_cast<double>(s.cn), cn, t) << "u = " << u << ", kc2 = " << kc2;
      // The dn allowance is scaled by k, so at kc2 = 1 (k = 0) dn must equal Boost's value
      // exactly.
      EXPECT_NEAR(static_cast<double>(s.dn), dn, t * k) << "u = " << u << ", kc2 = " << kc2;
    }
  }
}
#endif

}  // namespace
}  // namespace hf
