// Line spectrum of subspectrum l as Gaussian lines on a grid IOPT(16) times
// finer than the channels, convolved with a Lorentzian of half width 0.1 mm/s
// and sampled back onto the channels. Reads the same records as graph; writes
// gra.YSUB(1..N) and raies.H/G/X0 of subspectrum l, in fine points.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "model/channel_sums.hpp"
#include "model/graph.hpp"
#include "model/line_shape.hpp"

namespace hf {

namespace {

// The fine points flo..fhi of the grid over a velocity axis that is not
// uniform: they reach from M·x of the lowest channel coordinate to M·x of the
// highest, and cover at least the points 1..M·N of the uniform axis, so that
// every sampled point M·x lies within the grid as M·i does on the uniform axis.
struct AxisGrid {
  long long flo = 1;
  long long fhi = 1;
};

AxisGrid axis_grid(const Records& r, int M, int N) {
  const auto [lo, hi] = std::minmax_element(r.gra.X.begin(), r.gra.X.end());
  const double m = M;
  AxisGrid g;
  g.flo = std::min(1LL, static_cast<long long>(std::floor(m * static_cast<double>(*lo))));
  g.fhi = std::max(static_cast<long long>(M) * N,
                   static_cast<long long>(std::ceil(m * static_cast<double>(*hi))));
  return g;
}

// convol at the channel coordinates gra.X: the Gaussian lines on the grid of
// axis_grid, the convolution sampled at M·x of every channel.
void convol_axis(Records& r, real DI, real GA, real H1, int N, int l) {
  const int M = r.IOPT(16);
  assert(static_cast<int>(r.gra.X.size()) >= N);
  real* YSUB = r.gra.YSUB.data();
  const int NF = N * M;
  const real CNF = r.gra.CN / static_cast<real>(M);
  const real CF = static_cast<real>(NF + 1) / 2.0f;
  const AxisGrid grid = axis_grid(r, M, N);
  assert(grid.fhi - grid.flo + 1 <= kMaxFinePoints && "check_model_options refuses this");
  const int NG = static_cast<int>(grid.fhi - grid.flo + 1);
  // Point p = 1..NG of GS is the fine point f = p + flo - 1.
  const real shift = static_cast<real>(grid.flo - 1);
  std::vector<real> GS(static_cast<std::size_t>(NG), 0.0f);
  const real ecap = std::exp(-140.0f);
  const VectorUnit unit = widest_vector_unit();
  for (int j = 1; j <= 8; ++j) {
    const PlacedLine p = place_line(r, DI, GA, H1, CNF, CF, j, l);
    add_gaussian(unit, GS.data(), NG, p.X0 - shift, 2.0f * (p.G * p.G), p.H, ecap);
  }
  const real T = 0.1f / CNF;
  const real T2 = T * T;
  std::vector<real> fk;
  std::vector<real> nk;
  for (int p = 1; p <= NG; ++p) {
    const real num = T2 * GS[static_cast<std::size_t>(p - 1)];
    if (num == 0.0f && T2 > 0.0f) continue;
    fk.push_back(static_cast<real>(p) + shift);
    nk.push_back(num);
  }
  const int NT = static_cast<int>(fk.size());
  const real fM = static_cast<real>(M);
  for (int k0 = 0; k0 < N; k0 += kConvolutionLanes) {
    real fb[kConvolutionLanes];
    real acc[kConvolutionLanes];
    // Lanes past channel N are summed at the last channel, and dropped.
    for (int a = 0; a < kConvolutionLanes; ++a)
      fb[a] = fM * r.gra.X[static_cast<std::size_t>(std::min(k0 + a, N - 1))];
    convolution_sums(unit, fk.data(), nk.data(), NT, T2, fb, acc);
    for (int a = 0; a < kConvolutionLanes && k0 + a < N; ++a) {
      const real v = acc[a];
      YSUB[k0 + a] = std::abs(v) < 0.2f ? 0.0f : v;
    }
  }
}

}  // namespace

long long convol_axis_points(const Records& r) {
  const AxisGrid g = axis_grid(r, r.IOPT(16), r.un.N);
  return g.fhi - g.flo + 1;
}

void convol(Records& r, real DI, real GA, real H1, int N, int l) {
  const int M = r.IOPT(16);
  assert(M > 0 && N >= 1 && N <= kMaxChannels);
  assert(static_cast<long long>(M) * N <= kMaxFinePoints && "check_model_options refuses this");
  if (!r.gra.X.empty()) {
    convol_axis(r, DI, GA, H1, N, l);
    return;
  }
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
    const PlacedLine p = place_line(r, DI, GA, H1, CNF, CF, j, l);
    const real twoG2 = 2.0f * (p.G * p.G);
    add_gaussian(unit, GS, NF, p.X0, twoG2, p.H, ecap);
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
