// Line spectrum of subspectrum l as Gaussian lines on a grid IOPT(16) times
// finer than the channels, convolved with a Lorentzian of half width 0.1 mm/s
// and sampled back onto the channels. Reads the same records as graph; writes
// gra.YSUB(1..N) and raies.H/G/X0 of subspectrum l, in fine points.
#include <cassert>
#include <cmath>

#include "model/graph.hpp"
#include "model/line_shape.hpp"

namespace hf {

namespace {

// Output channels whose convolution sums run side by side.
constexpr int kLanes = 16;

}  // namespace

void convol(Records& r, real DI, real GA, real H1, int N, int l) {
  const int M = r.IOPT(16);
  assert(M > 0 && N >= 1 && N <= 256);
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
  for (int j = 1; j <= 8; ++j) {
    real G = 0.0f;
    real H = 0.0f;
    line_shape(r, GA, H1, CNF, j, l, G, H);
    const real X0 = (r.gra.VOFF(j) + DI) / CNF + CF;
    r.raies.G(j, l) = G;
    r.raies.H(j, l) = H;
    r.raies.X0(j, l) = X0;
    const real twoG2 = 2.0f * (G * G);
    for (int f = 1; f <= NF; ++f) {
      const real d = static_cast<real>(f) - X0;
      const real u = d * d / twoG2;
      const real e = u > 140.0f ? ecap : std::exp(-u);
      GS[f - 1] = GS[f - 1] + H * e;
    }
  }

  // OUT(f) = sum over k = 1..NF of T²·GS(k)/((f-k)² + T²), in that order of k,
  // needed at f = M·k only. Each lane holds the sum of one output channel; the
  // lanes run side by side so that every sum keeps its own order. (f-k)² is
  // below 2^24, so forming it from float(f) - float(k) is exact and equals the
  // square of the integer difference.
  const real T = 0.1f / CNF;
  const real T2 = T * T;
  real num[kMaxFinePoints];
  for (int k = 0; k < NF; ++k) num[k] = T2 * GS[k];
  for (int k0 = 1; k0 <= N; k0 += kLanes) {
    real fb[kLanes];
    real acc[kLanes];
    for (int a = 0; a < kLanes; ++a) {
      fb[a] = static_cast<real>(M * (k0 + a));
      acc[a] = 0.0f;
    }
    for (int k = 0; k < NF; ++k) {
      const real fk = static_cast<real>(k + 1);
      const real nk = num[k];
      for (int a = 0; a < kLanes; ++a) {
        const real d = fb[a] - fk;
        acc[a] = acc[a] + nk / (d * d + T2);
      }
    }
    for (int a = 0; a < kLanes && k0 + a <= N; ++a) {
      const real v = acc[a];
      YSUB[k0 + a - 1] = std::abs(v) < 0.2f ? 0.0f : v;
    }
  }
}

}  // namespace hf
