// The global fit of a series against the fit of one block: sextets of 256
// channels (DI, GA, H1, CH and the base line fitted), the series sharing CH
// and GA, every fit run to its pass limit (a tolerance of 0). The counters give
// the passes and the time per pass, so that the pass of a series of K blocks
// can be set against K passes of one block.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

#include "core/records.hpp"
#include "fit/calc.hpp"
#include "fit/evaluate.hpp"
#include "fit/global.hpp"
#include "fit/layout.hpp"
#include "fit/mamagt.hpp"

namespace {

using hf::real;

constexpr int kN = 256;

// A block: a sextet of shift `di`, counts of its model with a fixed scatter of
// about one square root of the counts, the start off the truth.
std::unique_ptr<hf::Records> sextet(real di, std::ostream& sink) {
  auto r = std::make_unique<hf::Records>();
  r->io.set_console(sink);
  r->io.attach(12, std::make_unique<std::ostringstream>());
  r->un.N = kN;
  r->un.NS = 1;
  const real truth[10] = {di, 0.12f, 400000.0f, 0.0f, 330.0f, 0, 0, 0, 0, 0};
  const int nb[10] = {1, 1, 1, 0, 1, 0, 0, 0, 0, 0};
  for (int k = 1; k <= 10; ++k) {
    r->th.PSUB(k, 1) = truth[k - 1];
    r->th.NB(k, 1) = nb[k - 1];
  }
  const hf::FitLayout layout = hf::FitLayout::build(*r);
  r->un.B(layout.base_line()) = 1.0e6f;
  std::vector<real> y(kN);
  hf::Evaluation e;
  e.transfer = true;
  hf::evaluate(*r, layout, std::span<const real>(r->un.B.data(), 5), y, e);
  for (int i = 1; i <= kN; ++i) {
    const real scatter = static_cast<real>((i * 37) % 11 - 5) * 200.0f;
    r->un.YEXP(i) = y[static_cast<std::size_t>(i - 1)] + scatter;
  }
  const real start[5] = {di + 0.03f, 0.15f, 350000.0f, 326.0f, 1.0e6f + 300.0f};
  for (int m = 1; m <= 5; ++m) r->un.B(m) = start[m - 1];
  return r;
}

hf::FitOptions to_the_limit() {
  hf::FitOptions o;
  o.tolerance = 0.0f;
  return o;
}

void per_pass(benchmark::State& state, int passes) {
  state.counters["passes"] = passes;
  state.counters["pass"] =
      benchmark::Counter(static_cast<double>(passes) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One block alone, by mamagt.
void BM_one_block(benchmark::State& state) {
  std::ostringstream sink;
  const auto truth = sextet(0.0f, sink);
  auto r = std::make_unique<hf::Records>();
  r->io.set_console(sink);
  r->io.attach(12, std::make_unique<std::ostringstream>());
  int passes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    r->un = truth->un;
    r->th = truth->th;
    r->add = truth->add;
    const hf::FitLayout layout(*r);
    state.ResumeTiming();
    const hf::FitSummary s = hf::mamagt(
        *r, r->un.FITA.data(), decltype(hf::Un::FITA)::rows, r->un.B.data(), r->un.YEXP.data(), kN,
        layout.size(), to_the_limit(), [&r, &layout] { hf::calc(*r, layout); }, r->deux.W.data());
    passes = s.passes;
    benchmark::DoNotOptimize(r->un.B.data());
  }
  per_pass(state, passes);
}
BENCHMARK(BM_one_block)->Unit(benchmark::kMillisecond);

// K blocks sharing CH and GA, by global_fit.
void BM_series(benchmark::State& state) {
  const int K = static_cast<int>(state.range(0));
  std::ostringstream sink;
  std::vector<std::unique_ptr<hf::Records>> truth, work;
  for (int k = 0; k < K; ++k) {
    truth.push_back(sextet(-0.2f + 0.02f * static_cast<real>(k), sink));
    work.push_back(sextet(0.0f, sink));
  }
  int passes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<hf::GlobalBlock> blocks;
    for (int k = 0; k < K; ++k) {
      hf::Records& r = *work[static_cast<std::size_t>(k)];
      r.un = truth[static_cast<std::size_t>(k)]->un;
      r.th = truth[static_cast<std::size_t>(k)]->th;
      r.add = truth[static_cast<std::size_t>(k)]->add;
      hf::GlobalBlock g;
      g.r = &r;
      g.layout = hf::FitLayout(r);
      g.shared = {g.layout.value(5, 1), g.layout.value(2, 1)};
      blocks.push_back(std::move(g));
    }
    state.ResumeTiming();
    const hf::GlobalResult res = hf::global_fit(blocks, to_the_limit());
    passes = res.fit.passes;
    benchmark::DoNotOptimize(res.shared.data());
  }
  per_pass(state, passes);
}
BENCHMARK(BM_series)->Arg(5)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond);

}  // namespace
