// Width ties between the lines of a subspectrum.
#include "model/gvar.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

using Widths = std::array<float, 8>;

Widths run_gvar(hf::Records& r, int mode, const Widths& in, int l = 3) {
  r.th.IOGV(l) = mode;
  for (int j = 1; j <= 8; ++j) r.th.GVT(j, l) = in[static_cast<std::size_t>(j - 1)];
  hf::gvar(r, l);
  Widths out{};
  for (int j = 1; j <= 8; ++j) out[static_cast<std::size_t>(j - 1)] = r.th.GVT(j, l);
  return out;
}

TEST(Gvar, TiesByModeAndIsIdempotent) {
  // 9 marks a width that the ties must overwrite.
  struct Case {
    int mode;
    Widths in, out;
  } const cases[] = {
      {1, {0.2f, 9, 0.4f, 9, 9, 9, 9, 9}, {0.2f, 0.2f, 0.4f, 0.4f, 0.2f, 0.2f, 0.4f, 0.4f}},
      {2,
       {0.7f, 0.2f, 0.3f, 0.4f, 9, 9, 9, 0.8f},
       {0.7f, 0.2f, 0.3f, 0.4f, 0.4f, 0.3f, 0.2f, 0.8f}},
      {3, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      // Mode 0 ties nothing (deviations and legends rely on it).
      {0, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      // A mode outside 0..3 ties as mode 1.
      {5, {0.2f, 9, 0.4f, 9, 9, 9, 9, 9}, {0.2f, 0.2f, 0.4f, 0.4f, 0.2f, 0.2f, 0.4f, 0.4f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto r = std::make_unique<hf::Records>();
    const Widths once = run_gvar(*r, c.mode, c.in);
    EXPECT_EQ(once, c.out);
    EXPECT_EQ(run_gvar(*r, c.mode, once), once);
    // Other subspectra are left alone.
    for (int j = 1; j <= 8; ++j) EXPECT_EQ(r->th.GVT(j, 2), 0.0f);
  }
}

}  // namespace
