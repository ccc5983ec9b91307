// The thick model's derivative columns: each the rate of the whole model with
// its value, and a fit with them ends where the fit with differences of the
// whole model ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fit/calc.hpp"
#include "fit/evaluate.hpp"
#include "fit/mamagt.hpp"
#include "fit_fixture.hpp"
#include "model/thick.hpp"
#include "support/records_fixture.hpp"

namespace hf {
namespace {

// A thick sextet on 256 channels of 0.078125 mm/s: DI, GA, t, SQ and CH
// adjusted with GS; `more` adds FS, the texture and a fitted background.
void thick_block(Records& r, bool more) {
  r.un.N = 256;
  r.un.NS = 1;
  r.gra.CN = 0.078125f;
  r.blockv.thick = true;
  const real values[10] = {0.02f, 0.13f, 10.0f, 0.05f, 330.0f, 0, 0, 0, 0, 0};
  for (int k = 1; k <= 10; ++k) {
    r.th.PSUB(k, 1) = values[k - 1];
    r.th.NB(k, 1) = k <= 5 ? 1 : 0;
  }
  r.blockv.V(kGS) = 0.097f;
  r.blockv.V(kFS) = 0.7f;
  r.blockv.NBV(kGS) = 1;
  if (more) {
    r.blockv.NBV(kFS) = 1;
    r.texture.on(1) = 1;
    r.texture.C(1) = 0.4f;
    r.texture.NBC(1) = 1;
    r.opt.IOPT(4) = 2;
    for (int i = 1; i <= 256; ++i) r.un.BRUIT(i) = 1000.0f + static_cast<real>(i % 7);
    r.un.HBRUIT = 5.0f;
  }
  FitLayout::build(r);
  r.un.B(r.un.NP) = 1.0e6f;
}

std::vector<real> model_at(Records& r, const FitLayout& layout, const std::vector<real>& B) {
  std::vector<real> y(static_cast<std::size_t>(r.un.N));
  Evaluation e;
  e.transfer = true;
  evaluate(r, layout, B, y, e);
  return y;
}

// Each column against the Richardson extrapolation of central differences of
// the model (steps h and h/2), to 2e-4 of the column's largest entry: the
// single-precision model's rounding (0.06 counts in 1e6) over steps chosen
// large enough. A wrong sign, scale, direction or column shows at once.
TEST(ThickCalc, ColumnsAreTheRatesOfTheModel) {
  for (const bool more : {false, true}) {
    SCOPED_TRACE(more ? "FS, texture and background fitted" : "GS fitted");
    test::RecordsOnStrings f;
    Records& r = *f.r;
    thick_block(r, more);
    const FitLayout layout(r);
    const int NP = layout.size();
    calc(r, layout);
    std::vector<real> B(r.un.B.data(), r.un.B.data() + NP);
    for (int m = 1; m <= NP; ++m) {
      SCOPED_TRACE(layout.name(m));
      const FitLayout::Entry e = layout.entry(m);
      double h = 0.01;
      if (e.kind == FitLayout::Kind::value && e.index <= 2) h = 0.004;
      if (e.kind == FitLayout::Kind::value && e.index == 3) h = 0.1;
      if (e.kind == FitLayout::Kind::value && e.index == 5) h = 1.0;
      if (e.kind == FitLayout::Kind::block_value && e.index == kGS) h = 0.004;
      if (m == layout.base_line()) h = 1.0e4;
      if (m == layout.background()) h = 1.0;
      const auto k = static_cast<std::size_t>(m - 1);
      const auto difference = [&](double step) {
        std::vector<real> Bp = B;
        std::vector<real> Bm = B;
        Bp[k] = static_cast<real>(static_cast<double>(B[k]) + step);
        Bm[k] = static_cast<real>(static_cast<double>(B[k]) - step);
        const std::vector<real> p = model_at(r, layout, Bp);
        const std::vector<real> q = model_at(r, layout, Bm);
        std::vector<double> d(p.size());
        for (std::size_t i = 0; i < d.size(); ++i)
          d[i] = (static_cast<double>(p[i]) - static_cast<double>(q[i])) /
                 (static_cast<double>(Bp[k]) - static_cast<double>(Bm[k]));
        return d;
      };
      const std::vector<double> d1 = difference(h);
      const std::vector<double> d2 = difference(h / 2.0);
      double largest = 0.0;
      double worst = 0.0;
      for (int i = 1; i <= r.un.N; ++i) {
        const auto ii = static_cast<std::size_t>(i - 1);
        const double reference = (4.0 * d2[ii] - d1[ii]) / 3.0;
        largest = std::max(largest, std::fabs(reference));
        worst = std::max(worst, std::fabs(static_cast<double>(r.un.FITA(i, m)) - reference));
      }
      EXPECT_GT(largest, 0.0);
      EXPECT_LE(worst, 2e-4 * largest) << "largest " << largest;
    }
  }
}

// The columns as the fit made them before they were exact: central
// differences of the whole model (forward for line widths), with the steps
// of the thin model.
void calc_by_differences(Records& r, const FitLayout& layout) {
  Un& un = r.un;
  const int NP = layout.size();
  const auto n = static_cast<std::size_t>(un.N);
  std::vector<real> B(un.B.data(), un.B.data() + NP);
  Evaluation e;
  e.transfer = true;
  e.curve = false;
  real* ycalc = un.FITA.column(NP + 2);
  evaluate(r, layout, B, std::span<real>(ycalc, n), e);
  std::vector<real> plus(n);
  std::vector<real> minus(n);
  for (int m = 1; m <= NP; ++m) {
    real* c = un.FITA.column(m);
    const auto k = static_cast<std::size_t>(m - 1);
    if (m == layout.base_line()) {
      for (std::size_t i = 0; i < n; ++i) c[i] = ycalc[i] / B[k];
      continue;
    }
    const FitLayout::Entry entry = layout.entry(m);
    const real step = (entry.kind == FitLayout::Kind::value && entry.index <= 2) ||
                              (entry.kind == FitLayout::Kind::block_value && entry.index == kGS)
                          ? 0.001f * r.gra.CN
                          : 0.01f;
    const real b = B[k];
    B[k] = b + step;
    evaluate(r, layout, B, plus, e);
    B[k] = b - step;
    evaluate(r, layout, B, minus, e);
    for (std::size_t i = 0; i < n; ++i) c[i] = (plus[i] - minus[i]) / (step + step);
    B[k] = b;
  }
  evaluate(r, layout, B, std::span<real>(ycalc, n), e);
}

struct Fitted {
  std::vector<real> B;
  std::vector<real> sigma;
};

// The block fitted to `counts` from its start values with the columns of
// `columns`, and the deviations of its values.
template <class Columns>
Fitted fit(const std::vector<real>& counts, const Columns& columns) {
  test::RecordsOnStrings f;
  Records& r = *f.r;
  thick_block(r, false);
  const FitLayout layout(r);
  const int N = r.un.N;
  const int NP = layout.size();
  // Start values off the truth.
  r.un.B(1) = 0.05f;
  r.un.B(2) = 0.15f;
  r.un.B(3) = 8.0f;
  r.un.B(4) = 0.03f;
  r.un.B(5) = 326.0f;
  r.un.B(6) = 0.11f;
  for (int i = 1; i <= N; ++i) {
    r.un.YEXP(i) = counts[static_cast<std::size_t>(i - 1)];
    r.deux.W(i) = 1.0f / r.un.YEXP(i);
  }
  // The sigma rule: each fit ends once its step is below 0.01 of a deviation.
  FitOptions options;
  options.max_passes = 40;
  options.stop = StopRule::sigma;
  mamagt(
      r, r.un.FITA.data(), decltype(Un::FITA)::rows, r.un.B.data(), r.un.YEXP.data(), N, NP,
      options, [&] { columns(r, layout); }, r.deux.W.data());
  // The deviations from the inverse of the normal matrix at the end, of the
  // exact columns for both fits.
  calc(r, layout);
  std::vector<double> a(static_cast<std::size_t>(NP * NP));
  for (int p = 1; p <= NP; ++p) {
    for (int q = 1; q <= NP; ++q) {
      double s = 0.0;
      for (int i = 1; i <= N; ++i)
        s += static_cast<double>(r.un.FITA(i, p)) * static_cast<double>(r.un.FITA(i, q)) /
             static_cast<double>(r.un.YEXP(i));
      a[static_cast<std::size_t>((p - 1) + NP * (q - 1))] = s;
    }
  }
  Fitted out;
  for (int m = 1; m <= NP; ++m) {
    const auto k = static_cast<std::size_t>(m - 1);
    std::vector<double> unit(static_cast<std::size_t>(NP), 0.0);
    unit[k] = 1.0;
    out.B.push_back(r.un.B(m));
    out.sigma.push_back(static_cast<real>(std::sqrt(test::solve_double(a, unit, NP)[k])));
  }
  return out;
}

// Spectra of the model at the true values with Gaussian noise of the counts'
// deviation (splitmix64 and Box-Muller: the same on every machine), at three
// thicknesses: the fits with exact columns and with differences end within
// 0.05 of a deviation of each other. Each fit stops once its step is below
// 0.01 of a deviation, strongly correlated values (t, GA and GS) still
// moving together: the two ends differ by up to 0.03 of a deviation there.
TEST(ThickCalc, FitEndsWhereTheFitByDifferencesEnds) {
  std::uint64_t state = 7;
  const auto uniform = [&state] {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1.0p-53;
  };
  for (const real t : {3.0f, 10.0f, 25.0f}) {
    SCOPED_TRACE("t = " + std::to_string(t));
    test::RecordsOnStrings f;
    Records& r = *f.r;
    thick_block(r, false);
    r.un.B(3) = t;
    const FitLayout layout(r);
    const std::vector<real> B(r.un.B.data(), r.un.B.data() + layout.size());
    std::vector<real> counts = model_at(r, layout, B);
    for (real& c : counts) {
      const double u1 = 1.0 - uniform();
      const double g = std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * uniform());
      const auto y = static_cast<double>(c);
      c = static_cast<real>(std::round(y + g * std::sqrt(y)));
    }
    const Fitted exact = fit(counts, [](Records& rr, const FitLayout& l) { calc(rr, l); });
    const Fitted differences = fit(counts, calc_by_differences);
    for (std::size_t m = 0; m < exact.B.size(); ++m) {
      SCOPED_TRACE(layout.name(static_cast<int>(m + 1)));
      EXPECT_GT(exact.sigma[m], 0.0f);
      EXPECT_LE(std::fabs(exact.B[m] - differences.B[m]), 0.05f * exact.sigma[m])
          << exact.B[m] << " against " << differences.B[m] << " +- " << exact.sigma[m];
    }
  }
}

}  // namespace
}  // namespace hf
