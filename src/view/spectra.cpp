// Spectra of a fitted block for the pictures and the results file. Reads YEXP,
// YCALC, W, N, NS, NP, B, CN, PSUB, BRUIT, HBRUIT and IOPT(4), IOPT(11); calls
// rth and graph for every subspectrum.
#include "view/spectra.hpp"

#include "model/graph.hpp"
#include "model/rth.hpp"

namespace hf::view {

BlockSpectra block_spectra(Records& r) {
  const Un& u = r.un;
  const int N = u.N;
  const auto n = static_cast<std::size_t>(N);
  BlockSpectra s;
  const real C = static_cast<real>(N + 1) / 2.0f;
  for (int i = 1; i <= N; ++i) {
    s.velocity.push_back((static_cast<real>(i) - C) * r.gra.CN);
    s.experimental.push_back(u.YEXP(i));
    s.calculated.push_back(u.YCALC(i));
    s.weight.push_back(r.deux.W(i));
  }
  for (int l = 1; l <= u.NS; ++l) {
    rth(r, l);
    graph(r, r.th.PSUB(1, l), r.th.PSUB(2, l), r.th.PSUB(3, l), N, l);
    s.components.emplace_back(r.gra.YSUB.data(), r.gra.YSUB.data() + n);
  }

  if (r.IOPT(11) == 1) {
    // The model in the order of the fit's own evaluation: base line, each
    // subspectrum taken off in turn, then the background.
    s.reconstructed = true;
    for (std::size_t i = 0; i < n; ++i) {
      real y = u.B(u.NP);
      for (const auto& c : s.components) y = y - c[i];
      const int ch = static_cast<int>(i) + 1;
      if (r.IOPT(4) == 1) {
        y = y + u.HBRUIT * u.BRUIT(ch);
      } else if (r.IOPT(4) != 0) {
        y = y + u.B(u.NP - 1) * u.BRUIT(ch);
      }
      s.calculated[i] = y;
      s.experimental[i] = y + u.YEXP(ch);
    }
  }
  return s;
}

}  // namespace hf::view
