// Line spectrum of subspectrum l as Gaussian lines on a grid IOPT(16) times
// finer than the channels, convolved with a Lorentzian of half width 0.1 mm/s
// and sampled back onto the channels. Reads the same records as graph; writes
// gra.YSUB(1..N) and raies.H/G/X0 of subspectrum l, in fine points.
#include <cassert>
#include <cmath>
#include <cstring>

#include "model/graph.hpp"
#include "model/line_shape.hpp"

namespace hf {

namespace {

// Output channels whose convolution sums run side by side.
constexpr int kLanes = 16;

// The sums over the terms num/((f-k)² + T²), i = 0..NT-1, with k = fk[i] and
// num = nk[i], for the kLanes points f = fb[a], each sum in the order of i.
// For a point of the grid (f-k)² stays below 2^24, so forming it as
// float(f) - float(k), squared, is exact and equals the square of the integer
// difference.
#if defined(__GNUC__)
typedef real Vec __attribute__((vector_size(4 * sizeof(real))));
constexpr int kVec = 4;
static_assert(kLanes % kVec == 0);

void lane_sums(const real* fk, const real* nk, int NT, real T2, const real* fb, real* out) {
  Vec f[kLanes / kVec];
  Vec acc[kLanes / kVec];
  for (int v = 0; v < kLanes / kVec; ++v) {
    std::memcpy(&f[v], fb + v * kVec, sizeof(Vec));
    acc[v] = Vec{};
  }
  for (int i = 0; i < NT; ++i) {
    for (int v = 0; v < kLanes / kVec; ++v) {
      const Vec d = f[v] - fk[i];
      acc[v] = acc[v] + nk[i] / (d * d + T2);
    }
  }
  for (int v = 0; v < kLanes / kVec; ++v) std::memcpy(out + v * kVec, &acc[v], sizeof(Vec));
}
#else
void lane_sums(const real* fk, const real* nk, int NT, real T2, const real* fb, real* out) {
  for (int a = 0; a < kLanes; ++a) out[a] = 0.0f;
  for (int i = 0; i < NT; ++i) {
    for (int a = 0; a < kLanes; ++a) {
      const real d = fb[a] - fk[i];
      out[a] = out[a] + nk[i] / (d * d + T2);
    }
  }
}
#endif

}  // namespace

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

  // OUT(f) = sum over k = 1..NF of T²·GS(k)/((f-k)² + T²), needed at the
  // sampled points f = M·k only; blocks of kLanes channels run side by side.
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
  for (int k0 = 1; k0 <= N; k0 += kLanes) {
    // Lanes past channel N are summed too, and dropped.
    real fb[kLanes];
    real acc[kLanes];
    for (int a = 0; a < kLanes; ++a) fb[a] = static_cast<real>(M * (k0 + a));
    lane_sums(fk, nk, NT, T2, fb, acc);
    for (int a = 0; a < kLanes && k0 + a <= N; ++a) {
      const real v = acc[a];
      YSUB[k0 + a - 1] = std::abs(v) < 0.2f ? 0.0f : v;
    }
  }
}

}  // namespace hf
