// The spectra gathered for the pictures and the results file: the velocity
// axis the isomer shift refers to, the subspectra recomputed from the final
// parameters, and the spectra rebuilt when the records hold their difference.
#include "view/spectra.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/records_fixture.hpp"
#include "support/tolerance.hpp"

namespace hf::view {
namespace {

using test::kEps;

// 64 channels of 0.1 mm/s, base line 5000, two singlets of height 1000 and
// 400 and half width 0.3 mm/s, at 0.05 and -1.25 mm/s (on channels 33 and 20).
class SpectraTest : public test::RecordsTest {
 protected:
  void SetUp() override {
    block_sizes(64, 2, 2, 5000.0f, 0.1f);
    Un& u = r->un;
    const real di[2] = {0.05f, -1.25f};
    const real h1[2] = {1000.0f, 400.0f};
    for (int l = 1; l <= 2; ++l) {
      r->th.PSUB(1, l) = di[l - 1];
      r->th.PSUB(2, l) = 0.3f;
      r->th.PSUB(3, l) = h1[l - 1];
    }
    for (int i = 1; i <= u.N; ++i) {
      u.YEXP(i) = 4990.0f;
      u.YCALC(i) = 4980.0f;
    }
  }
};

TEST_F(SpectraTest, ComponentsPeakAtTheirIsomerShift) {
  const BlockSpectra s = block_spectra(*r, FitLayout(*r));
  ASSERT_EQ(s.velocity.size(), 64u);
  EXPECT_NEAR(s.velocity.front(), -3.15f, 4.0f * kEps * 3.15f);
  EXPECT_NEAR(s.velocity.back(), 3.15f, 4.0f * kEps * 3.15f);
  ASSERT_EQ(s.components.size(), 2u);
  const struct {
    std::size_t peak;  // channel - 1
    real di, h1;
  } expect[2] = {{32, 0.05f, 1000.0f}, {19, -1.25f, 400.0f}};
  for (std::size_t l = 0; l < 2; ++l) {
    const auto& c = s.components[l];
    const auto top = static_cast<std::size_t>(std::max_element(c.begin(), c.end()) - c.begin());
    EXPECT_EQ(top, expect[l].peak) << "subspectrum " << l + 1;
    EXPECT_NEAR(s.velocity[top], expect[l].di, 8.0f * kEps);
    EXPECT_NEAR(c[top], expect[l].h1, 16.0f * kEps * expect[l].h1);
  }
  // The records' spectra are passed on as they are.
  EXPECT_EQ(s.experimental[10], 4990.0f);
  EXPECT_EQ(s.calculated[10], 4980.0f);
  EXPECT_FALSE(s.reconstructed);
}

TEST_F(SpectraTest, DifferenceSpectrumIsRebuiltFromTheModel) {
  r->opt.IOPT(11) = 1;
  struct Case {
    int background;  // IOPT(4)
    real height;     // of the background, HBRUIT or B(NP-1)
  };
  for (const Case c : {Case{0, 0.0f}, Case{1, 0.5f}, Case{2, 2.0f}}) {
    SCOPED_TRACE(c.background);
    r->opt.IOPT(4) = c.background;
    r->un.NP = c.background == 2 ? 3 : 2;
    r->un.B(r->un.NP) = 5000.0f;
    r->un.HBRUIT = c.height;
    if (c.background == 2) r->un.B(2) = c.height;
    for (int i = 1; i <= 64; ++i) {
      r->un.BRUIT(i) = static_cast<real>(i);
      r->un.YEXP(i) = static_cast<real>(i % 7 - 3);  // the difference spectrum
      r->un.YCALC(i) = r->un.YEXP(i);
    }
    const BlockSpectra s = block_spectra(*r, FitLayout(*r));
    EXPECT_TRUE(s.reconstructed);
    for (std::size_t i = 0; i < 64; ++i) {
      const real bg = c.height * static_cast<real>(i + 1);
      const real model = 5000.0f - s.components[0][i] - s.components[1][i] + bg;
      EXPECT_NEAR(s.calculated[i], model, 4.0f * kEps * 5000.0f) << i;
      EXPECT_NEAR(s.experimental[i] - s.calculated[i],
                  static_cast<real>(static_cast<int>(i + 1) % 7 - 3), 4.0f * kEps * 5000.0f)
          << i;
    }
    // The line at 0.05 mm/s takes 1000 counts off the base line at its centre.
    EXPECT_NEAR(s.calculated[32], 5000.0f - 1000.0f - s.components[1][32] + 33.0f * c.height,
                8.0f * kEps * 5000.0f);
  }
}

}  // namespace
}  // namespace hf::view
