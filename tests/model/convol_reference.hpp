// The convolution exactly as written: every point of the fine grid, each
// summed over k = 1..NF. The reference of the bit-for-bit test of convol and
// of its benchmark.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "core/records.hpp"

namespace hf::test {

// Builds YSUB(1..N) in two stages. First it sums eight lines of the form H·exp(-d²/2G²) on a fine
// grid of NF = N·IOPT(16) points. Then it convolves that grid with a Lorentzian of half width T
// and keeps every M-th point. Each line's G, H and X0 are also written to raies.
inline void straightforward_convol(hf::Records& r, float DI, float GA, float H1, int N, int l) {
  const int M = r.IOPT(16);
  for (int i = 1; i <= N; ++i) r.gra.YSUB(i) = 0.0f;
  const int NF = N * M;
  const float CNF = r.gra.CN / static_cast<float>(M);
  // CF puts the grid centre between the end points: NF = 255 gives 128, and NF = 256 gives 128.5.
  const float CF = static_cast<float>(NF + 1) / 2.0f;
  std::vector<float> GS(static_cast<std::size_t>(NF + 1)), OUT(static_cast<std::size_t>(NF + 1));
  for (int j = 1; j <= 8; ++j) {
    float G = GA / CNF;
    float H = H1 * r.gra.RINT(j) / 8.0f;
    const int mode = r.th.IOGV(l);
    // Modes 1 and 2 take GVT for every line, and mode 3 only for lines flagged in NBG. H is scaled
    // by GA/GVT so the line keeps the area it has at width GA.
    if (mode == 1 || mode == 2 || (mode == 3 && r.th.NBG(j, l) != 0)) {
      G = r.th.GVT(j, l) / CNF;
      H = H * GA / r.th.GVT(j, l);
    }
    const float X0 = (r.gra.VOFF(j) + DI) / CNF + CF;
    r.raies.G(j, l) = G;
    r.raies.H(j, l) = H;
    r.raies.X0(j, l) = X0;
    for (int f = 1; f <= NF; ++f) {
      float u = (static_cast<float>(f) - X0) * (static_cast<float>(f) - X0) / (2.0f * (G * G));
      if (u > 140.0f) u = 140.0f;
      GS[static_cast<std::size_t>(f)] = GS[static_cast<std::size_t>(f)] + H * std::exp(-u);
    }
  }
  const float T = 0.1f / CNF;
  for (int f = 1; f <= NF; ++f) {
    for (int k = 1; k <= NF; ++k) {
      OUT[static_cast<std::size_t>(f)] =
          OUT[static_cast<std::size_t>(f)] +
          T * T * GS[static_cast<std::size_t>(k)] / (static_cast<float>((f - k) * (f - k)) + T * T);
    }
  }
  for (int k = 1; k <= N; ++k) {
    // Fine point M·k stands for channel k, so with M = 1 it is point k itself. Magnitudes below
    // 0.2 are cut to zero.
    float v = OUT[static_cast<std::size_t>(M * k)];
    if (std::abs(v) < 0.2f) v = 0.0f;
    r.gra.YSUB(k) = v;
  }
}

}  // namespace hf::test
