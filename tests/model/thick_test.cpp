// The thick model's lines hold each effective thickness within 0..kMaxThickness,
// and the values held are named for the report.
#include "model/thick.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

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

}  // namespace
