// The calculated spectrum of a block: base line, each subspectrum taken off in
// turn (or, for a thick absorber, the transmission integral over all of them),
// then the background. Reads N, NS, PSUB, GVT (or B through the transfer),
// blockv, BRUIT, HBRUIT and IOPT(4).
#include "fit/evaluate.hpp"

#include <vector>

#include "fit/deriv.hpp"
#include "model/graph.hpp"
#include "model/rth.hpp"
#include "model/thick.hpp"

namespace hf {

namespace {

// A thick absorber: the lines of all subspectra absorb together, so the
// spectrum is computed once for all of them; each subspectrum's own spectrum
// (for the pictures) is its absorption alone.
void thick_spectrum(Records& r, const FitLayout& layout, std::span<const real> B,
                    std::span<real> ycalc, const Evaluation& what) {
  const auto n = static_cast<std::size_t>(r.un.N);
  const real base = B[static_cast<std::size_t>(layout.base_line() - 1)];
  if (what.transfer) transfer_block(r, layout, B);
  std::vector<AbsorberLine> lines;
  for (int l = 1; l <= r.un.NS; ++l) {
    if (what.transfer) transfer(r, layout, l, B);
    rth(r, l);
    thick_lines(r, l, lines);
  }
  std::vector<double> absorbed(n);
  if (what.thick_derivatives != nullptr) {
    what.thick_derivatives->assign(what.thick_directions.size() * n, 0.0);
    thick_absorption(r, lines, what.thick_directions, absorbed, *what.thick_derivatives);
  } else {
    thick_absorption(r, lines, absorbed);
  }
  for (std::size_t i = 0; i < n; ++i) ycalc[i] = base * static_cast<real>(1.0 - absorbed[i]);
  if (what.subspectra != nullptr) {
    for (std::size_t l = 0; l < static_cast<std::size_t>(r.un.NS); ++l) {
      thick_absorption(r, std::span<const AbsorberLine>(lines).subspan(8 * l, 8), absorbed);
      std::vector<real>& y = what.subspectra->emplace_back(n);
      for (std::size_t i = 0; i < n; ++i) y[i] = base * static_cast<real>(absorbed[i]);
    }
  }
}

real block_value(const Records& r, const FitLayout& layout, std::span<const real> B, int k) {
  const int m = layout.block_value(k);
  return m != 0 ? B[static_cast<std::size_t>(m - 1)] : r.blockv.V(k);
}

}  // namespace

real base_line_u(int i, int N) {
  if (N <= 1) return 0.0f;
  return (static_cast<real>(i) - static_cast<real>(N + 1) / 2.0f) /
         (static_cast<real>(N - 1) / 2.0f);
}

real base_line_factor(real P1, real P2, int i, int N) {
  const real u = base_line_u(i, N);
  return 1.0f + P1 * u + P2 * (u * u);
}

real base_line_factor(const Records& r, const FitLayout& layout, std::span<const real> B, int i) {
  return base_line_factor(block_value(r, layout, B, kP1), block_value(r, layout, B, kP2), i,
                          r.un.N);
}

void evaluate(Records& r, const FitLayout& layout, std::span<const real> B, std::span<real> ycalc,
              const Evaluation& what) {
  const int N = r.un.N;
  const auto n = static_cast<std::size_t>(N);
  if (r.blockv.thick) {
    thick_spectrum(r, layout, B, ycalc, what);
  } else {
    const real base = B[static_cast<std::size_t>(layout.base_line() - 1)];
    for (std::size_t i = 0; i < n; ++i) ycalc[i] = base;

    const real* YSUB = r.gra.YSUB.data();
    for (int l = 1; l <= r.un.NS; ++l) {
      if (what.transfer) transfer(r, layout, l, B);
      rth(r, l);
      graph(r, r.th.PSUB(1, l), r.th.PSUB(2, l), r.th.PSUB(3, l), N, l);
      for (std::size_t i = 0; i < n; ++i) ycalc[i] = ycalc[i] - YSUB[i];
      if (what.subspectra != nullptr) what.subspectra->emplace_back(YSUB, YSUB + n);
      if (what.after) what.after(l);
    }
  }

  const Background background = layout.background_mode();
  if (background.fitted()) {
    const real height = B[static_cast<std::size_t>(layout.background() - 1)];
    for (std::size_t i = 0; i < n; ++i) ycalc[i] = ycalc[i] + height * r.un.BRUIT.data()[i];
  } else if (background.read()) {
    for (std::size_t i = 0; i < n; ++i) ycalc[i] = ycalc[i] + r.un.HBRUIT * r.un.BRUIT.data()[i];
  }
  if (r.blockv.curved && what.curve) {
    for (int i = 1; i <= N; ++i) {
      real& y = ycalc[static_cast<std::size_t>(i - 1)];
      y = y * base_line_factor(r, layout, B, i);
    }
  }
}

}  // namespace hf
