// Timings of the spectrum model: the line pattern of a combined interaction,
// the Lorentzian sum and the convolution on 256 channels, and the convolution
// written as the plain double loop over the whole fine grid, for comparison.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "model/graph.hpp"
#include "model/rth.hpp"

namespace {

constexpr int kL = 1;

std::unique_ptr<hf::Records> combined() {
  auto r = std::make_unique<hf::Records>();
  r->th.PSUB(4, kL) = 1.0f;
  r->th.PSUB(5, kL) = 330.0f;
  r->th.PSUB(6, kL) = 0.5f;
  r->th.PSUB(7, kL) = 40.0f;
  r->th.PSUB(8, kL) = 30.0f;
  r->th.PSUB(9, kL) = 20.0f;
  r->th.PSUB(10, kL) = 10.0f;
  r->th.MONOC(kL) = 1;
  hf::rth(*r, kL);
  return r;
}

// The convolution as the plain double loop: every point of the fine grid,
// each summed over k = 1..NF.
void straightforward_convol(hf::Records& r, float DI, float GA, float H1, int N, int l) {
  const int M = r.IOPT(16);
  for (int i = 1; i <= N; ++i) r.gra.YSUB(i) = 0.0f;
  const int NF = N * M;
  const float CNF = r.gra.CN / static_cast<float>(M);
  const float CF = static_cast<float>(NF + 1) / 2.0f;
  std::vector<float> GS(static_cast<std::size_t>(NF + 1)), OUT(static_cast<std::size_t>(NF + 1));
  for (int j = 1; j <= 8; ++j) {
    const float G = GA / CNF;
    const float H = H1 * r.gra.RINT(j) / 8.0f;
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
    float v = OUT[static_cast<std::size_t>(M * k)];
    if (std::abs(v) < 0.2f) v = 0.0f;
    r.gra.YSUB(k) = v;
  }
}

void BM_rth_combined(benchmark::State& state) {
  auto r = combined();
  for (auto _ : state) {
    hf::rth(*r, kL);
    benchmark::DoNotOptimize(r->gra.RINT.data());
  }
}
BENCHMARK(BM_rth_combined);

void BM_graph_256(benchmark::State& state) {
  auto r = combined();
  for (auto _ : state) {
    hf::graph(*r, 0.1f, 0.13f, 1.0e5f, 256, kL);
    benchmark::DoNotOptimize(r->gra.YSUB.data());
  }
}
BENCHMARK(BM_graph_256);

void BM_convol_256x10(benchmark::State& state) {
  auto r = combined();
  r->opt.IOPT(16) = 10;
  for (auto _ : state) {
    hf::graph(*r, 0.1f, 0.13f, 1.0e5f, 256, kL);
    benchmark::DoNotOptimize(r->gra.YSUB.data());
  }
}
BENCHMARK(BM_convol_256x10)->Unit(benchmark::kMicrosecond);

void BM_convol_reference_256x10(benchmark::State& state) {
  auto r = combined();
  r->opt.IOPT(16) = 10;
  for (auto _ : state) {
    straightforward_convol(*r, 0.1f, 0.13f, 1.0e5f, 256, kL);
    benchmark::DoNotOptimize(r->gra.YSUB.data());
  }
}
BENCHMARK(BM_convol_reference_256x10)->Unit(benchmark::kMicrosecond);

}  // namespace
