// The bounds of a bounded fit: projection, the halved steps towards a bound
// and the values held on a bound while the gradient points outward.
#include "fit/bounds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace hf {
namespace {

constexpr real kFree = std::numeric_limits<real>::infinity();

ParameterBounds box() {
  ParameterBounds b;
  b.lower = {0.0f, -kFree, 1.0f};
  b.upper = {kFree, 2.0f, 1.0f};
  return b;
}

TEST(ParameterBounds, ProjectInsideAndSide) {
  const ParameterBounds b = box();
  std::vector<real> B = {-1.0f, 5.0f, 3.0f};
  EXPECT_FALSE(b.inside(B));
  b.project(B.data(), 3);
  EXPECT_EQ(B, (std::vector<real>{0.0f, 2.0f, 1.0f}));
  EXPECT_TRUE(b.inside(B));
  EXPECT_EQ(b.side(1, 0.0f), -1);
  EXPECT_EQ(b.side(2, 2.0f), 1);
  EXPECT_EQ(b.side(2, 1.0f), 0);
  EXPECT_EQ(b.side(3, 1.0f), -1);  // bounds equal: the lower one
  const std::vector<real> nan = {std::nanf(""), 0.0f, 1.0f};
  EXPECT_FALSE(b.inside(nan));
}

// A value driven across its bound goes half way, then onto it after kSnap
// such steps in a row; a step that stays inside starts the count again.
TEST(BoundedSteps, HalfWayThenOntoTheBound) {
  const ParameterBounds b = box();
  BoundedSteps steps(b, 3);
  std::vector<real> from = {1.0f, 0.0f, 1.0f};
  real expected = 1.0f;
  for (int k = 1; k < BoundedSteps::kSnap; ++k) {
    std::vector<real> B = {-5.0f, 1.0f, 1.0f};
    steps.take(B.data(), from.data());
    expected = expected / 2.0f;
    EXPECT_FLOAT_EQ(B[0], expected) << k;
    from = B;
  }
  std::vector<real> B = {-5.0f, 1.0f, 1.0f};
  steps.take(B.data(), from.data());
  EXPECT_EQ(B[0], 0.0f);
  // Inside again, then out: half way once more.
  from = {0.5f, 1.0f, 1.0f};
  B = {0.25f, 1.0f, 1.0f};
  steps.take(B.data(), from.data());
  B = {-1.0f, 1.0f, 1.0f};
  steps.take(B.data(), from.data());
  EXPECT_FLOAT_EQ(B[0], 0.25f);
}

// The scaled system of two values, the first on its lower bound: held (its
// row, column and gradient cleared) when the gradient points below the
// bound, free when it points inward.
TEST(HoldOnBounds, HeldOnlyWhenPulledOutward) {
  ParameterBounds b;
  b.lower = {0.0f, -kFree};
  b.upper = {kFree, kFree};
  const real B[2] = {0.0f, 3.0f};
  for (const real g : {-0.5f, 0.5f}) {
    SCOPED_TRACE(g);
    // Column-major, NP = 2 rows: [[1, 0.3, g], [0.3, 1, 0.2]].
    std::vector<real> M = {1.0f, 0.3f, 0.3f, 1.0f, g, 0.2f};
    hold_on_bounds(b, B, M.data(), 2);
    if (g < 0.0f) {
      EXPECT_EQ(M, (std::vector<real>{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.2f}));
    } else {
      EXPECT_EQ(M, (std::vector<real>{1.0f, 0.3f, 0.3f, 1.0f, g, 0.2f}));
    }
  }
}

}  // namespace
}  // namespace hf
