// calc: the model of the fit at the current B. YCALC and the derivative
// columns of un.FITA are prepared (base line), every subspectrum is evaluated
// and differentiated in turn (evaluate, deriv), then the background column is
// set. The pass lines that go with each evaluation are written by write_pass.
#include "fit/calc.hpp"

#include <algorithm>
#include <vector>

#include "fit/deriv.hpp"
#include "fit/evaluate.hpp"

namespace hf {

namespace {

// Step of the numerical derivative with respect to position m of B, by the
// rule of the thin model: a position or a width 0.001 channel, any other
// value (a texture too) 0.01. Negative for a forward difference (the line widths).
real derivative_step(const Records& r, const FitLayout& layout, int m) {
  const FitLayout::Entry e = layout.entry(m);
  const real channel = 0.001f * r.gra.CN;
  switch (e.kind) {
    case FitLayout::Kind::value:
      return e.index <= 2 ? channel : 0.01f;
    case FitLayout::Kind::width:
      return -channel;
    case FitLayout::Kind::texture:
      return 0.01f;
    case FitLayout::Kind::block_value:
      return e.index == kGS ? channel : 0.01f;
    case FitLayout::Kind::background:
    case FitLayout::Kind::base_line:
      break;
  }
  return 0.0f;
}

// Position m holds P1 or P2 of the curved base line, whose columns
// apply_base_line_curve sets.
bool curve_coefficient(const FitLayout& layout, int m) {
  const FitLayout::Entry e = layout.entry(m);
  return e.kind == FitLayout::Kind::block_value && (e.index == kP1 || e.index == kP2);
}

// The curved base line on the model computed without it: YCALC and every
// derivative column are multiplied by the factor f(i) = 1 + P1·u + P2·u², and
// the columns of P1 and P2 are u·y(i) and u²·y(i), y the model before f.
void apply_base_line_curve(Records& r, const FitLayout& layout) {
  Un& un = r.un;
  const int NP = layout.size();
  const std::span<const real> B(un.B.data(), static_cast<std::size_t>(NP));
  real* y = un.FITA.column(NP + 2);
  real* c1 = layout.block_value(kP1) != 0 ? un.FITA.column(layout.block_value(kP1)) : nullptr;
  real* c2 = layout.block_value(kP2) != 0 ? un.FITA.column(layout.block_value(kP2)) : nullptr;
  for (int i = 1; i <= un.N; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    const real u = base_line_u(i, un.N);
    if (c1 != nullptr) c1[k] = u * y[k];
    if (c2 != nullptr) c2[k] = (u * u) * y[k];
    const real f = base_line_factor(r, layout, B, i);
    for (int m = 1; m <= NP; ++m) {
      if (curve_coefficient(layout, m)) continue;
      real& c = un.FITA.column(m)[k];
      c = c * f;
    }
    y[k] = y[k] * f;
  }
}

// A thick absorber: the subspectra absorb together, so each derivative is
// taken on the whole model, by central differences (forward for the line
// widths, as in the thin model); the base line and the background enter
// linearly.
void thick_calc(Records& r, const FitLayout& layout) {
  Un& un = r.un;
  const int NP = layout.size();
  const auto n = static_cast<std::size_t>(un.N);
  std::vector<real> B(un.B.data(), un.B.data() + NP);
  Evaluation e;
  e.transfer = true;
  e.curve = false;
  real* ycalc = un.FITA.column(NP + 2);
  evaluate(r, layout, B, std::span<real>(ycalc, n), e);

  const Background background = layout.background_mode();
  std::vector<real> bg(n, 0.0f);
  if (background.read()) {
    const real height =
        background.fitted() ? B[static_cast<std::size_t>(layout.background() - 1)] : un.HBRUIT;
    for (std::size_t i = 0; i < n; ++i) bg[i] = height * un.BRUIT.data()[i];
  }
  std::vector<real> plus(n);
  std::vector<real> minus(n);
  for (int m = 1; m <= NP; ++m) {
    real* c = un.FITA.column(m);
    if (m == layout.background()) {
      for (std::size_t i = 0; i < n; ++i) c[i] = un.BRUIT.data()[i];
      continue;
    }
    const auto k = static_cast<std::size_t>(m - 1);
    if (m == layout.base_line()) {
      for (std::size_t i = 0; i < n; ++i) c[i] = B[k] != 0.0f ? (ycalc[i] - bg[i]) / B[k] : 1.0f;
      continue;
    }
    if (curve_coefficient(layout, m)) continue;
    const real step = derivative_step(r, layout, m);
    const real b = B[k];
    if (step < 0.0f) {
      B[k] = b - step;
      evaluate(r, layout, B, plus, e);
      for (std::size_t i = 0; i < n; ++i) c[i] = (plus[i] - ycalc[i]) / -step;
    } else {
      B[k] = b + step;
      evaluate(r, layout, B, plus, e);
      B[k] = b - step;
      evaluate(r, layout, B, minus, e);
      for (std::size_t i = 0; i < n; ++i) c[i] = (plus[i] - minus[i]) / (step + step);
    }
    B[k] = b;
  }
  // The records hold the values at B again.
  transfer_block(r, layout, B);
  for (int l = 1; l <= un.NS; ++l) transfer(r, layout, l, B);
}

}  // namespace

void calc(Records& r, const FitLayout& layout) {
  Un& un = r.un;
  const int N = un.N;
  const int NP = layout.size();
  const auto n = static_cast<std::size_t>(N);
  // This evaluation writes rows 1..N: raz clears them.
  un.FITA_rows = std::max(un.FITA_rows, N);
  for (int m = 1; m <= NP; ++m) {
    const real d = m == layout.base_line() ? 1.0f : 0.0f;
    real* c = un.FITA.column(m);
    for (std::size_t i = 0; i < n; ++i) c[i] = d;
  }
  if (r.blockv.thick) {
    thick_calc(r, layout);
  } else {
    const std::span<const real> B(un.B.data(), static_cast<std::size_t>(NP));
    Evaluation e;
    e.transfer = true;
    e.curve = false;
    e.after = [&](int l) { derivatives(r, layout, l, B); };
    evaluate(r, layout, B, std::span<real>(un.FITA.column(NP + 2), n), e);

    if (const int m = layout.background(); m != 0) {
      real* c = un.FITA.column(m);
      for (std::size_t i = 0; i < n; ++i) c[i] = un.BRUIT.data()[i];
    }
  }
  if (r.blockv.curved) apply_base_line_curve(r, layout);
}

void write_pass(Records& r, int pass, std::span<const real> B, bool cut) {
  r.io.write(r.report(), "(1X,'  NUMERO DU PASSAGE ',I6)", pass);
  r.io.write(r.report(), "(1X,' B CALC ',8E12.5)", B);
  r.io.write(Io::kConsole, "(1X,' B CALC ',8E12.5)", B);
  if (cut) r.io.write(r.report(), "(1X,' COUPURE   PAR    NMAX ')");
}

}  // namespace hf
