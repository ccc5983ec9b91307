// Timings of the spectrum model: the line pattern of a combined interaction,
// the Lorentzian sum and the convolution on 256 channels, and the convolution
// written as the plain double loop over the whole fine grid, for comparison.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "model/channel_sums.hpp"
#include "model/convol_reference.hpp"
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
    hf::test::straightforward_convol(*r, 0.1f, 0.13f, 1.0e5f, 256, kL);
    benchmark::DoNotOptimize(r->gra.YSUB.data());
  }
}
BENCHMARK(BM_convol_reference_256x10)->Unit(benchmark::kMicrosecond);

// The double sum of the convolution alone, 256 channels of 2560 terms each,
// on every vector unit of the processor (the argument: plain 0, sse2 1, avx2
// 2, avx512 3).
void BM_convolution_sums_256x2560(benchmark::State& state) {
  const auto unit = static_cast<hf::VectorUnit>(state.range(0));
  if (!hf::vector_unit_available(unit)) {
    state.SkipWithError("vector unit not available");
    return;
  }
  constexpr int NT = 2560;
  std::vector<float> fk(NT);
  std::vector<float> nk(NT);
  for (int i = 0; i < NT; ++i) {
    fk[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    nk[static_cast<std::size_t>(i)] = 1.0f / static_cast<float>(i + 1);
  }
  std::vector<float> out(256);
  for (auto _ : state) {
    for (int k0 = 0; k0 < 256; k0 += hf::kConvolutionLanes) {
      float fb[hf::kConvolutionLanes];
      for (int a = 0; a < hf::kConvolutionLanes; ++a) fb[a] = static_cast<float>(10 * (k0 + a + 1));
      hf::convolution_sums(unit, fk.data(), nk.data(), NT, 163.84f, fb, out.data() + k0);
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_convolution_sums_256x2560)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
