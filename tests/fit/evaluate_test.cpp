// The one model evaluation: the calculated spectrum the fit evaluates, to the
// bit, without a line written or a derivative column touched, and the line
// spectra of the subspectra it is made of.
#include "fit/evaluate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// The block above under a curved base line: P1 adjusted, P2 fixed.
void curved_block(Records& r, real P1, real P2) {
  r.blockv.curved = true;
  r.blockv.V(kP1) = P1;
  r.blockv.V(kP2) = P2;
  r.blockv.NBV(kP1) = 1;
  block(r);
}

std::vector<real> model_at(Records& r, const FitLayout& layout, std::vector<real> B) {
  std::vector<real> y(static_cast<std::size_t>(r.un.N));
  Evaluation e;
  e.transfer = true;
  evaluate(r, layout, B, y, e);
  return y;
}

// The fit applies the curve after its derivatives: its YCALC is the model's to
// the bit, and its columns of P1 and of a value of a subspectrum are the
// derivatives of the curved model.
TEST(Evaluate, CurvedBaseLineInTheModelAndInTheFitsDerivatives) {
  test::RecordsOnStrings fit, model;
  curved_block(*fit.r, 0.03f, -0.05f);
  curved_block(*model.r, 0.03f, -0.05f);
  Records& r = *model.r;
  const FitLayout layout(r);
  calc(*fit.r, layout);
  std::vector<real> B(r.un.B.data(), r.un.B.data() + layout.size());
  const std::vector<real> y = model_at(r, layout, B);
  for (int i = 1; i <= 128; ++i)
    ASSERT_EQ(bits(y[static_cast<std::size_t>(i - 1)]), bits(fit.r->un.YCALC(i))) << i;

  // The last channel: u = 1, the factor 1 + P1 + P2; the first: 1 - P1 + P2.
  Records& bare = *fit.r;
  bare.blockv.curved = false;
  const std::vector<real> flat = model_at(bare, layout, B);
  EXPECT_NEAR(y[127] / flat[127], 0.98, 1e-6);
  EXPECT_NEAR(y[0] / flat[0], 0.92, 1e-6);

  for (const int m : {layout.block_value(kP1), layout.value(3, 1)}) {
    SCOPED_TRACE(layout.name(m));
    const auto k = static_cast<std::size_t>(m - 1);
    const real h = m == layout.block_value(kP1) ? 0.01f : 1000.0f;
    std::vector<real> Bp = B, Bm = B;
    Bp[k] = B[k] + h;
    Bm[k] = B[k] - h;
    const std::vector<real> yp = model_at(r, layout, Bp);
    const std::vector<real> ym = model_at(r, layout, Bm);
    double largest = 0.0;
    for (int i = 1; i <= 128; ++i)
      largest = std::max(largest, std::fabs(double(fit.r->un.FITA(i, m))));
    ASSERT_GT(largest, 0.0);
    for (std::size_t i = 0; i < 128; ++i) {
      const double numeric = (double(yp[i]) - double(ym[i])) / (2.0 * double(h));
      ASSERT_NEAR(fit.r->un.FITA(static_cast<int>(i) + 1, m), numeric, 2e-3 * largest) << i;
    }
  }
}

// With both coefficients 0 the curve multiplies by 1: the spectrum is the
// flat one to the bit.
TEST(Evaluate, CurvedBaseLineOfZeroCoefficientsChangesNoBit) {
  test::RecordsOnStrings a, b;
  curved_block(*a.r, 0.0f, 0.0f);
  block(*b.r);
  const std::vector<real> curved = model_at(
      *a.r, FitLayout(*a.r), std::vector<real>(a.r->un.B.data(), a.r->un.B.data() + a.r->un.NP));
  const std::vector<real> flat = model_at(
      *b.r, FitLayout(*b.r), std::vector<real>(b.r->un.B.data(), b.r->un.B.data() + b.r->un.NP));
  for (std::size_t i = 0; i < 128; ++i) ASSERT_EQ(bits(curved[i]), bits(flat[i])) << i;
}

}  // namespace
}  // namespace hf
