// calc: the model of the fit at the current B. YCALC and the derivative
// columns of un.FITA are prepared (base line), every subspectrum is evaluated
// and differentiated in turn (evaluate, deriv), then the background column is
// set. The pass lines that go with each evaluation are written by write_pass.
#include "fit/calc.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "fit/deriv.hpp"
#include "fit/evaluate.hpp"
#include "model/rth.hpp"
#include "model/thick.hpp"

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

// The lines of every subspectrum at B: its values carried from B and its
// pattern made anew.
std::vector<AbsorberLine> thick_lines_at(Records& r, const FitLayout& layout,
                                         std::span<const real> B) {
  std::vector<AbsorberLine> lines;
  for (int l = 1; l <= r.un.NS; ++l) {
    transfer(r, layout, l, B);
    rth(r, l);
    thick_lines(r, l, lines);
  }
  return lines;
}

// How the lines move with the value at position m of B, over the distance the
// value moved as stored. DI, GA, t and the widths enter the lines linearly:
// the difference over the thin model's step (forward for the line widths) is
// their rate to rounding. The line pattern's values (SQ, CH, the angles, the
// texture) move them as the single-precision pattern does: central
// differences over 1 % of the value (at least the thin model's step, so that
// the pattern's rounding, 3e-7 mm/s, stays below 1e-5 of a rate), steps s and
// s/2 extrapolated (Richardson) to leave an error of order s⁴.
std::vector<LineRates> line_rates(Records& r, const FitLayout& layout, std::vector<real>& B, int m,
                                  std::span<const AbsorberLine> at_b) {
  const auto k = static_cast<std::size_t>(m - 1);
  const real b = B[k];
  const real step = derivative_step(r, layout, m);
  const FitLayout::Entry e = layout.entry(m);
  const bool pattern =
      (e.kind == FitLayout::Kind::value && e.index >= 4) || e.kind == FitLayout::Kind::texture;
  // The lines at b + high and b + low, and their rates between.
  const auto rates_over = [&](real high, real low) {
    B[k] = b + high;
    const double bh = B[k];
    const std::vector<AbsorberLine> plus = thick_lines_at(r, layout, B);
    B[k] = b + low;
    const double bl = B[k];
    const std::vector<AbsorberLine> minus =
        low == 0.0f ? std::vector<AbsorberLine>(at_b.begin(), at_b.end())
                    : thick_lines_at(r, layout, B);
    B[k] = b;
    std::vector<LineRates> rates(plus.size());
    const double d = bh - bl;
    for (std::size_t j = 0; j < rates.size(); ++j) {
      rates[j] = {(plus[j].x - minus[j].x) / d, (plus[j].hwhm - minus[j].hwhm) / d,
                  (plus[j].weight - minus[j].weight) / d};
    }
    return rates;
  };
  if (step < 0.0f) return rates_over(-step, 0.0f);
  if (!pattern) return rates_over(step, -step);
  const real s = std::max(step, 0.01f * std::fabs(b));
  const std::vector<LineRates> wide = rates_over(s, -s);
  std::vector<LineRates> rates = rates_over(s / 2.0f, -s / 2.0f);
  for (std::size_t j = 0; j < rates.size(); ++j) {
    rates[j].x = (4.0 * rates[j].x - wide[j].x) / 3.0;
    rates[j].hwhm = (4.0 * rates[j].hwhm - wide[j].hwhm) / 3.0;
    rates[j].weight = (4.0 * rates[j].weight - wide[j].weight) / 3.0;
  }
  return rates;
}

// A thick absorber: the subspectra absorb together, so every derivative is
// one of the whole transmission integral, computed with its value in one
// sweep over the energy grid (transmission_derivatives) along the way each
// fitted value moves the lines and the source; the base line and the
// background enter linearly.
void thick_calc(Records& r, const FitLayout& layout) {
  Un& un = r.un;
  const int NP = layout.size();
  const auto n = static_cast<std::size_t>(un.N);
  std::vector<real> B(un.B.data(), un.B.data() + NP);

  // The fitted values that move the absorption, in the order of B.
  std::vector<int> moving;
  std::vector<ThickDirection> directions;
  const std::vector<AbsorberLine> at_b = thick_lines_at(r, layout, B);
  for (int m = 1; m <= NP; ++m) {
    if (m == layout.background() || m == layout.base_line() || curve_coefficient(layout, m))
      continue;
    const FitLayout::Entry entry = layout.entry(m);
    ThickDirection d;
    if (entry.kind == FitLayout::Kind::block_value && entry.index == kGS) {
      d.gs = 1.0;
    } else if (entry.kind == FitLayout::Kind::block_value && entry.index == kFS) {
      d.fs = 1.0;
    } else {
      d.lines = line_rates(r, layout, B, m, at_b);
    }
    moving.push_back(m);
    directions.push_back(std::move(d));
  }

  // The model at B with the derivatives of its absorbed fraction a:
  // YCALC = base·(1 − a) + background.
  Evaluation e;
  e.transfer = true;
  e.curve = false;
  std::vector<double> d_absorbed;
  e.thick_directions = directions;
  e.thick_derivatives = &d_absorbed;
  real* ycalc = un.FITA.column(NP + 2);
  evaluate(r, layout, B, std::span<real>(ycalc, n), e);

  const real base = B[static_cast<std::size_t>(layout.base_line() - 1)];
  for (std::size_t q = 0; q < moving.size(); ++q) {
    real* c = un.FITA.column(moving[q]);
    for (std::size_t i = 0; i < n; ++i)
      c[i] = static_cast<real>(-static_cast<double>(base) * d_absorbed[q * n + i]);
  }
  const Background background = layout.background_mode();
  std::vector<real> bg(n, 0.0f);
  if (background.read()) {
    const real height =
        background.fitted() ? B[static_cast<std::size_t>(layout.background() - 1)] : un.HBRUIT;
    for (std::size_t i = 0; i < n; ++i) bg[i] = height * un.BRUIT.data()[i];
  }
  if (const int m = layout.background(); m != 0) {
    real* c = un.FITA.column(m);
    for (std::size_t i = 0; i < n; ++i) c[i] = un.BRUIT.data()[i];
  }
  {
    const int m = layout.base_line();
    const real b = B[static_cast<std::size_t>(m - 1)];
    real* c = un.FITA.column(m);
    for (std::size_t i = 0; i < n; ++i) c[i] = b != 0.0f ? (ycalc[i] - bg[i]) / b : 1.0f;
  }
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
