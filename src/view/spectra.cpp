// Spectra of a fitted block for the pictures and the results file. Reads YEXP,
// YCALC, W, N, CN, the channel coordinates X and IOPT(11); the subspectra and the model come from
// the fit's model evaluation at the final B, with PSUB and GVT as the fit left them.
#include "view/spectra.hpp"

#include "fit/evaluate.hpp"

namespace hf::view {

real channel_velocity(const Records& r, int i) {
  const real C = static_cast<real>(r.un.N + 1) / 2.0f;
  if (r.gra.X.empty()) return (static_cast<real>(i) - C) * r.gra.CN;
  // On an axis that is not uniform, where the model was evaluated.
  const double x = static_cast<double>(r.gra.X[static_cast<std::size_t>(i - 1)]);
  return static_cast<real>((x - static_cast<double>(C)) * static_cast<double>(r.gra.CN));
}

BlockSpectra block_spectra(Records& r, const FitLayout& layout, bool components) {
  const Un& u = r.un;
  const int N = u.N;
  const auto n = static_cast<std::size_t>(N);
  BlockSpectra s;
  for (int i = 1; i <= N; ++i) {
    s.velocity.push_back(channel_velocity(r, i));
    s.experimental.push_back(u.YEXP(i));
    s.calculated.push_back(u.YCALC(i));
    s.weight.push_back(r.deux.W(i));
  }
  const bool rebuild = r.IOPT(11) == 1;
  if (!components && !rebuild) return s;
  std::vector<real> model(n);
  Evaluation e;
  if (components) e.subspectra = &s.components;
  evaluate(r, layout, std::span<const real>(u.B.data(), static_cast<std::size_t>(layout.size())),
           model, e);

  if (rebuild) {
    // The report replaced spectrum and model by their difference: the model
    // is the one evaluated here, the spectrum that model plus the difference.
    s.reconstructed = true;
    for (std::size_t i = 0; i < n; ++i) {
      s.calculated[i] = model[i];
      s.experimental[i] = model[i] + u.YEXP(static_cast<int>(i) + 1);
    }
  }
  return s;
}

}  // namespace hf::view
