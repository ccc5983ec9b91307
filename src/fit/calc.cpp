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
// value 0.01. Negative for a forward difference (the line widths).
real derivative_step(const Records& r, const FitLayout& layout, int m) {
  const FitLayout::Entry e = layout.entry(m);
  const real channel = 0.001f * r.gra.CN;
  switch (e.kind) {
    case FitLayout::Kind::value:
      return e.index <= 2 ? channel : 0.01f;
    case FitLayout::Kind::width:
      return -channel;
    case FitLayout::Kind::block_value:
      return e.index == kGS ? channel : 0.01f;
    case FitLayout::Kind::background:
    case FitLayout::Kind::base_line:
      break;
  }
  return 0.0f;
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
    return;
  }

  const std::span<const real> B(un.B.data(), static_cast<std::size_t>(NP));
  Evaluation e;
  e.transfer = true;
  e.after = [&](int l) { derivatives(r, layout, l, B); };
  evaluate(r, layout, B, std::span<real>(un.FITA.column(NP + 2), n), e);

  if (const int m = layout.background(); m != 0) {
    real* c = un.FITA.column(m);
    for (std::size_t i = 0; i < n; ++i) c[i] = un.BRUIT.data()[i];
  }
}

void write_pass(Records& r, int pass, std::span<const real> B, bool cut) {
  r.io.write(r.report(), "(1X,'  NUMERO DU PASSAGE ',I6)", pass);
  r.io.write(r.report(), "(1X,' B CALC ',8E12.5)", B);
  r.io.write(Io::kConsole, "(1X,' B CALC ',8E12.5)", B);
  if (cut) r.io.write(r.report(), "(1X,' COUPURE   PAR    NMAX ')");
}

}  // namespace hf
