// The calculated spectrum of a block: base line, each subspectrum taken off in
// turn, then the background. Reads N, NS, PSUB, GVT (or B through the
// transfer), BRUIT, HBRUIT and IOPT(4).
#include "fit/evaluate.hpp"

#include "fit/deriv.hpp"
#include "model/graph.hpp"
#include "model/rth.hpp"

namespace hf {

void evaluate(Records& r, const FitLayout& layout, std::span<const real> B, std::span<real> ycalc,
              const Evaluation& what) {
  const int N = r.un.N;
  const auto n = static_cast<std::size_t>(N);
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

  const Background background = layout.background_mode();
  if (background.fitted()) {
    const real height = B[static_cast<std::size_t>(layout.background() - 1)];
    for (std::size_t i = 0; i < n; ++i) ycalc[i] = ycalc[i] + height * r.un.BRUIT.data()[i];
  } else if (background.read()) {
    for (std::size_t i = 0; i < n; ++i) ycalc[i] = ycalc[i] + r.un.HBRUIT * r.un.BRUIT.data()[i];
  }
}

}  // namespace hf
