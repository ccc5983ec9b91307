#include "fit/multistart.hpp"

#include <algorithm>
#include <cmath>

#include "core/random.hpp"
#include "fit/refit.hpp"

namespace hf {

std::vector<real> draw_start(const FitLayout& layout, std::span<const real> given,
                             std::uint64_t stream) {
  Random g(stream);
  std::vector<real> B(given.begin(), given.end());
  for (int m = 1; m <= layout.size(); ++m) {
    real& x = B[static_cast<std::size_t>(m - 1)];
    // One number per position, whatever its quantity, so that the draws of
    // the positions after it do not depend on its kind.
    const auto u = static_cast<real>(g.uniform());
    const real centred = 2.0f * u - 1.0f;  // in [-1, 1)
    const FitLayout::Entry e = layout.entry(m);
    if (e.kind == FitLayout::Kind::base_line) continue;
    if (e.kind == FitLayout::Kind::texture) {  // anywhere in its range 0..1
      x = u;
      continue;
    }
    if (e.kind != FitLayout::Kind::value) {
      x = x * (1.0f + 0.3f * centred);
      continue;
    }
    switch (e.index) {
      case 1:  // DI
      case 4:  // SQ
        x = x + 0.3f * centred;
        break;
      case 5:  // CH
        x = x * (1.0f + 0.1f * centred);
        break;
      case 6:  // ETA
        x = std::clamp(x + 0.3f * centred, 0.0f, 1.0f);
        break;
      case 7:
      case 8:
      case 9:
      case 10:  // the angles
        x = 180.0f * u;
        break;
      default:  // GA, H1
        x = x * (1.0f + 0.3f * centred);
        break;
    }
  }
  return B;
}

MultistartResult multistart(Records& r, Refit& refit, int starts, std::uint64_t seed, int block) {
  const FitLayout& layout = refit.layout();
  const int NP = layout.size();
  const std::vector<real> given(r.un.B.data(), r.un.B.data() + NP);

  struct Ended {
    int start;
    std::vector<real> from;
    Refit::Result result;
  };
  std::vector<Ended> usable;
  MultistartResult m;
  m.starts = starts;
  for (int m_ = 1; m_ <= NP; ++m_) m.names.push_back(layout.name(m_));
  for (int k = 1; k <= starts; ++k) {
    std::vector<real> from = k == 1
                                 ? given
                                 : draw_start(layout, given,
                                              stream_start(seed, static_cast<std::uint64_t>(block),
                                                           static_cast<std::uint64_t>(k)));
    Refit::Result result = refit.fit(from);
    if (result.usable()) {
      usable.push_back({k, std::move(from), std::move(result)});
    } else {
      ++m.failed;
    }
  }
  if (usable.empty()) return m;  // the block's fit runs from the given start

  // By SSQ, then by start: the first start that reached a minimum stands for it.
  std::stable_sort(usable.begin(), usable.end(), [](const Ended& a, const Ended& b) {
    return a.result.fit.SSQ < b.result.fit.SSQ;
  });
  const Ended& best = usable.front();
  const int dof = r.un.N - NP;
  m.within = dof > 0 ? 0.01f * best.result.fit.SSQ / static_cast<real>(dof) : 0.0f;
  std::vector<Minimum> minima;
  int best_start = best.start;
  for (const Ended& e : usable) {
    const real SSQ = e.result.fit.SSQ;
    if (minima.empty() || SSQ - minima.back().SSQ > m.within) {
      minima.push_back({SSQ, e.result.B, 0});
    }
    ++minima.back().starts;
    if (minima.size() == 1) best_start = std::min(best_start, e.start);
  }
  // The result is the fit of the first start that reached the best minimum.
  const auto chosen = std::find_if(usable.begin(), usable.end(),
                                   [&](const Ended& e) { return e.start == best_start; });
  m.best_start = best_start;
  m.best = minima.front();
  m.best.B = chosen->result.B;
  m.best.SSQ = chosen->result.fit.SSQ;
  m.reached_best = minima.front().starts;
  for (std::size_t i = 1; i < minima.size(); ++i) {
    if (m.others.size() < static_cast<std::size_t>(kMaxOtherMinima)) {
      m.others.push_back(minima[i]);
    } else {
      ++m.more_minima;
    }
  }
  std::copy(chosen->from.begin(), chosen->from.end(), r.un.B.data());
  return m;
}

}  // namespace hf
