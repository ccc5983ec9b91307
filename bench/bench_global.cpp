// The global fit of a series against the fit of the same blocks alone: sextets
// of 256 channels (DI, GA, H1, CH and the base line fitted), the series sharing
// CH and GA, every fit run to its pass limit (a tolerance of 0). The counters
// give the passes, the time per pass and, for a series, the time per pass of a
// block (to set against a pass of one block alone) and the memory each block
// of the series holds.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <vector>

#include "core/records.hpp"
#include "fit/calc.hpp"
#include "fit/evaluate.hpp"
#include "fit/global.hpp"
#include "fit/held_records.hpp"
#include "fit/layout.hpp"
#include "fit/mamagt.hpp"

namespace {

using hf::real;

constexpr int kN = 256;

// The shift of block k of a series: the blocks differ by their shift.
real shift_of(int k) { return -0.2f + 0.0004f * static_cast<real>(k % 1000); }

// The start of block k's fit.
void start(hf::Records& r, int k) {
  const real s[5] = {shift_of(k) + 0.03f, 0.15f, 350000.0f, 326.0f, 1.0e6f + 300.0f};
  for (int m = 1; m <= 5; ++m) r.un.B(m) = s[m - 1];
}

// Block k in r: a sextet of shift shift_of(k), counts of its model with a
// fixed scatter of about one square root of the counts, the start off the
// truth.
void sextet(hf::Records& r, int k) {
  const real di = shift_of(k);
  r.un.N = kN;
  r.un.NS = 1;
  const real truth[10] = {di, 0.12f, 400000.0f, 0.0f, 330.0f, 0, 0, 0, 0, 0};
  const int nb[10] = {1, 1, 1, 0, 1, 0, 0, 0, 0, 0};
  for (int m = 1; m <= 10; ++m) {
    r.th.PSUB(m, 1) = truth[m - 1];
    r.th.NB(m, 1) = nb[m - 1];
  }
  const hf::FitLayout layout = hf::FitLayout::build(r);
  r.un.B(layout.base_line()) = 1.0e6f;
  std::vector<real> y(kN);
  hf::Evaluation e;
  e.transfer = true;
  hf::evaluate(r, layout, std::span<const real>(r.un.B.data(), 5), y, e);
  for (int i = 1; i <= kN; ++i) {
    const real scatter = static_cast<real>((i * 37 + k) % 11 - 5) * 200.0f;
    r.un.YEXP(i) = y[static_cast<std::size_t>(i - 1)] + scatter;
  }
  start(r, k);
}

hf::FitOptions to_the_limit() {
  hf::FitOptions o;
  o.tolerance = 0.0f;
  return o;
}

// The memory the program holds from the allocator now, in KB. (The resident
// memory of the process does not tell what one case holds: the allocator keeps
// what an earlier case gave back. Its peak, peak_MB, is that of the whole
// process so far: run one case per process for the peak of a case.)
double allocated_kb() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / 1024.0;
}

double peak_resident_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss);
}

// The counters of K blocks fitted in `passes` passes each: the time per pass
// of a block, and for a series (`whole`) the time of its pass.
void per_pass(benchmark::State& state, int passes, int blocks, bool whole) {
  state.counters["passes"] = passes;
  if (whole)
    state.counters["pass"] =
        benchmark::Counter(static_cast<double>(passes) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["pass_per_block"] =
      benchmark::Counter(static_cast<double>(passes) * static_cast<double>(blocks) *
                             static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak_MB"] = peak_resident_kb() / 1024.0;
}

// The K blocks fitted alone, one after the other on one set of records (as a
// run fits its blocks), by mamagt. `pass_per_block` is the time of a pass of
// one block.
void BM_alone(benchmark::State& state) {
  const int K = static_cast<int>(state.range(0));
  std::ostringstream sink;
  auto r = std::make_unique<hf::Records>();
  r->io.set_console(sink);
  r->io.attach(12, std::make_unique<std::ostringstream>());
  std::vector<std::vector<real>> counts;
  for (int k = 0; k < K; ++k) {
    hf::raz(*r);
    sextet(*r, k);
    counts.emplace_back(r->un.YEXP.data(), r->un.YEXP.data() + kN);
  }
  int passes = 0;
  for (auto _ : state) {
    for (int k = 0; k < K; ++k) {
      r->th.PSUB(1, 1) = shift_of(k);
      std::copy(counts[static_cast<std::size_t>(k)].begin(),
                counts[static_cast<std::size_t>(k)].end(), r->un.YEXP.data());
      start(*r, k);
      const hf::FitLayout layout(*r);
      const hf::FitSummary s = hf::mamagt(
          *r, r->un.FITA.data(), decltype(hf::Un::FITA)::rows, r->un.B.data(), r->un.YEXP.data(),
          kN, layout.size(), to_the_limit(), [&r, &layout] { hf::calc(*r, layout); },
          r->deux.W.data());
      passes = s.passes;
      benchmark::DoNotOptimize(r->un.B.data());
    }
  }
  per_pass(state, passes, K, false);
}
BENCHMARK(BM_alone)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// K blocks sharing CH and GA, by global_fit: each block held apart in the
// sizes it uses and put into one set of work records for each evaluation of
// its model (held), as a series holds its blocks, or each on records of its
// own (records). `KB_per_block`: the memory the blocks hold, from before they
// are made to after the fit, per block.
void series(benchmark::State& state, bool held) {
  const int K = static_cast<int>(state.range(0));
  std::ostringstream sink;
  const double before = allocated_kb();
  std::vector<std::unique_ptr<hf::Records>> records;
  std::vector<hf::HeldRecords> apart;
  const auto quiet = [&sink](hf::Records& r) {
    r.io.set_console(sink);
    r.io.attach(12, std::make_unique<std::ostringstream>());
  };
  records.push_back(std::make_unique<hf::Records>());
  quiet(*records.back());
  for (int k = 0; k < K; ++k) {
    if (held) {
      hf::raz(*records.back());
      sextet(*records.back(), k);
      apart.emplace_back(*records.back());
    } else {
      if (k > 0) {
        records.push_back(std::make_unique<hf::Records>());
        quiet(*records.back());
      }
      sextet(*records.back(), k);
    }
  }
  int passes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<hf::GlobalBlock> blocks;
    for (int k = 0; k < K; ++k) {
      const auto at = static_cast<std::size_t>(k);
      hf::GlobalBlock g;
      g.r = records[held ? 0 : at].get();
      if (held) {
        apart[at].put(*g.r);
        g.held = &apart[at];
      }
      start(*g.r, k);
      if (held) apart[at].take_back(*g.r);
      g.layout = hf::FitLayout(*g.r);
      g.shared = {g.layout.value(5, 1), g.layout.value(2, 1)};
      blocks.push_back(std::move(g));
    }
    state.ResumeTiming();
    const hf::GlobalResult res = hf::global_fit(blocks, to_the_limit());
    passes = res.fit.passes;
    benchmark::DoNotOptimize(res.shared.data());
  }
  per_pass(state, passes, K, true);
  state.counters["KB_per_block"] = (allocated_kb() - before) / static_cast<double>(K);
}

void BM_series(benchmark::State& state) { series(state, true); }
void BM_series_records(benchmark::State& state) { series(state, false); }
BENCHMARK(BM_series)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_series_records)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
