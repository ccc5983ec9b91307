// Line spectrum of subspectrum l as Gaussian lines on a grid IOPT(16) times
// finer than the channels, convolved with a Lorentzian of half width 0.1 mm/s
// and sampled back onto the channels. Reads the same records as graph; writes
// gra.YSUB(1..N) and raies.H/G/X0 of subspectrum l, in fine points.
#include <cassert>
#include <cmath>

#include "model/channel_sums.hpp"
#include "model/graph.hpp"
#include "model/line_shape.hpp"

namespace hf {

void convol(Records& r, real DI, real GA, real H1, int N, int l) {
  const int M = r.IOPT(16);
  assert(M > 0 && N >= 1 && N <= kMaxChannels);
  assert(static_cast<long long>(M) * N <= kMaxFinePoints && "check_model_options refuses this");
  real* YSUB = r.gra.YSUB.data();
  for (int i = 0; i < N; ++i) YSUB[i] = 0.0f;
  const int NF = N * M;
  const real CNF = r.gra.CN / static_cast<real>(M);
  const real CF = static_cast<real>(NF + 1) / 2.0f;
  // GS(f) is GS[f - 1]. Only the sampled points of the result are formed, so
  // the result array of the full grid is not needed.
  real GS[kMaxFinePoints];
  for (int f = 0; f < NF; ++f) GS[f] = 0.0f;

  // exp(-140) is the same value at every capped point: it is taken once.
  const real ecap = std::exp(-140.0f);
  const VectorUnit unit = widest_vector_unit();
  for (int j = 1; j <= 8; ++j) {
    real G = 0.0f;
    real H = 0.0f;
    line_shape(r, GA, H1, CNF, j, l, G, H);
    const real X0 = (r.gra.VOFF(j) + DI) / CNF + CF;
    r.raies.G(j, l) = G;
    r.raies.H(j, l) = H;
    r.raies.X0(j, l) = X0;
    const real twoG2 = 2.0f * (G * G);
    add_gaussian(unit, GS, NF, X0, twoG2, H, ecap);
  }

  // OUT(f) = sum over k = 1..NF of T²·GS(k)/((f-k)² + T²), needed at the
  // sampled points f = M·k only; blocks of kConvolutionLanes channels run side by side.
  const real T = 0.1f / CNF;
  const real T2 = T * T;
  // A term whose numerator is zero adds a zero to a sum that starts at +0 and
  // so leaves it unchanged, bit for bit, as long as its denominator is not
  // zero (T² > 0): such terms, the points far from every line, are dropped.
  real fk[kMaxFinePoints];
  real nk[kMaxFinePoints];
  int NT = 0;
  for (int k = 1; k <= NF; ++k) {
    const real num = T2 * GS[k - 1];
    if (num == 0.0f && T2 > 0.0f) continue;
    fk[NT] = static_cast<real>(k);
    nk[NT] = num;
    ++NT;
  }
  for (int k0 = 1; k0 <= N; k0 += kConvolutionLanes) {
    // Lanes past channel N are summed too, and dropped.
    real fb[kConvolutionLanes];
    real acc[kConvolutionLanes];
    for (int a = 0; a < kConvolutionLanes; ++a) fb[a] = static_cast<real>(M * (k0 + a));
    convolution_sums(unit, fk, nk, NT, T2, fb, acc);
    for (int a = 0; a < kConvolutionLanes && k0 + a <= N; ++a) {
      const real v = acc[a];
      YSUB[k0 + a - 1] = std::abs(v) < 0.2f ? 0.0f : v;
    }
  }
}

}  // namespace hf
