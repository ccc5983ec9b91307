// The one model evaluation: the calculated spectrum the fit evaluates, to the
// bit, without a line written or a derivative column touched, and the line
// spectra of the subspectra it is made of.
#include "fit/evaluate.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "fit/calc.hpp"
#include "fit_fixture.hpp"
#include "support/records_fixture.hpp"

namespace hf {
namespace {

using test::bits;

// A sextet and a doublet tied to its shift, per-line widths on the doublet,
// a fitted background: B as the reader lays it out.
void block(Records& r) {
  r.un.N = 128;
  r.un.NS = 2;
  r.gra.CN = 0.1f;
  r.opt.IOPT(4) = 3;
  const real values[2][10] = {{0.1f, 0.13f, 5000.0f, 0.02f, 330.0f, 0, 0, 0, 0, 0},
                              {0.0f, 0.2f, 3000.0f, 0.8f, 0, 0, 0, 0, 0, 0}};
  const int nb[2][10] = {{1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, {2, 0, 1, 1, 0, 0, 0, 0, 0, 0}};
  for (int l = 1; l <= 2; ++l) {
    for (int k = 1; k <= 10; ++k) {
      r.th.PSUB(k, l) = values[l - 1][k - 1];
      r.th.NB(k, l) = nb[l - 1][k - 1];
    }
  }
  r.th.IOGV(2) = 1;
  r.th.NBG(1, 2) = r.th.NBG(3, 2) = 1;
  for (int j = 1; j <= 8; ++j) r.th.GVT(j, 2) = 0.2f;
  for (int i = 1; i <= 128; ++i) r.un.BRUIT(i) = static_cast<real>(i % 9) - 4.0f;
  r.un.HBRUIT = 0.25f;
  FitLayout::build(r);
  r.un.B(r.un.NP) = 100000.0f;
  // Values off their start, so that the transfer matters.
  r.un.B(1) = 0.12f;
  r.un.B(r.un.NP - 1) = 0.75f;
}

TEST(Evaluate, TheFitsCalculatedSpectrumToTheBitWithoutALineOrADerivative) {
  test::RecordsOnStrings fit, model;
  block(*fit.r);
  block(*model.r);
  calc(*fit.r, FitLayout(*fit.r));

  Records& r = *model.r;
  r.un.FITA.fill(-7.0f);
  const FitLayout layout(r);
  std::vector<real> ycalc(128);
  Evaluation e;
  e.transfer = true;
  evaluate(r, layout, std::span<const real>(r.un.B.data(), 100), ycalc, e);
  for (int i = 1; i <= 128; ++i) {
    ASSERT_EQ(bits(ycalc[static_cast<std::size_t>(i - 1)]), bits(fit.r->un.YCALC(i))) << i;
  }
  EXPECT_EQ(r.th.PSUB(1, 2), 0.12f);  // tied to the transferred shift
  EXPECT_EQ(model.text(12), "");
  EXPECT_EQ(model.text(Io::kConsole), "");
  for (int m = 1; m <= 102; ++m) ASSERT_EQ(r.un.FITA(64, m), -7.0f) << m;
}

TEST(Evaluate, SubspectraAsTheyStandMakeTheModelInTheirOrder) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  block(r);
  const FitLayout layout(r);
  std::vector<real> ycalc(128);
  std::vector<std::vector<real>> subspectra;
  Evaluation e;
  e.subspectra = &subspectra;
  int after = 0;
  e.after = [&](int l) { EXPECT_EQ(l, ++after); };
  evaluate(r, layout, std::span<const real>(r.un.B.data(), 100), ycalc, e);
  EXPECT_EQ(after, 2);
  ASSERT_EQ(subspectra.size(), 2u);
  EXPECT_EQ(r.th.PSUB(1, 2), 0.0f);  // no transfer: PSUB as it stands
  for (std::size_t i = 0; i < 128; ++i) {
    const real background = 0.75f * r.un.BRUIT(static_cast<int>(i) + 1);
    const real y = 100000.0f - subspectra[0][i] - subspectra[1][i] + background;
    ASSERT_EQ(bits(ycalc[i]), bits(y)) << i;
  }
  EXPECT_GT(subspectra[0][64], 0.0f);
}

}  // namespace
}  // namespace hf
