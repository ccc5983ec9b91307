// Timings of whole blocks: a run of the program on a control file of one
// block, from reading the counts through the fit and its passes to the report
// and the result files. The control files are made once per process in a
// temporary folder: the counts are the program's own model of the true
// parameters (the model evaluation of a block without counts) with Gaussian noise
// of a fixed start value, written after the records of the fit block.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/block_reader.hpp"
#include "analysis/fit_driver.hpp"
#include "core/limits.hpp"
#include "core/records.hpp"
#include "driver/names.hpp"
#include "driver/results.hpp"
#include "driver/run.hpp"
#include "fit/evaluate.hpp"
#include "text/format.hpp"
#include "text/io.hpp"
#include "text/list_writer.hpp"
#include "text/reader.hpp"

namespace {

namespace fs = std::filesystem;

constexpr double kBase = 1.0e6;  // counts per channel far from the lines

// One whole-block case: the true model as a block without counts
// (IOPT(10) = 1), and the records of the fit block up to its counts.
struct Case {
  std::string name;
  std::string model;
  std::string head;
};

// The option record with IOPT(k) = v for every pair given.
std::string options(std::initializer_list<std::pair<int, int>> set) {
  std::vector<int> iopt(21, 0);
  for (const auto& [k, v] : set) iopt[static_cast<std::size_t>(k)] = v;
  std::string s;
  for (int k = 1; k <= 20; ++k)
    s += (k > 1 ? " " : "") + std::to_string(iopt[static_cast<std::size_t>(k)]);
  return s + "\n";
}

const char* const kZones = "0 0 0 0 0 0 0 0 0 0\n";

// The layout and velocity step of a spectrum of n channels over the velocity
// range of 256 channels of 0.078125 mm/s (-10 to 10 mm/s).
std::string layout_of(int n) { return std::to_string(n) + " 8 0 1 513\n"; }
std::string step_of(int n) {
  std::ostringstream s;
  s.precision(9);
  s << 0.078125 * hf::kClassicChannels / n;
  return s.str();
}

// An iron-like sextet with a small quadrupole shift; DI, GA, H1, SQ, CH and
// the base line are fitted from start values a little off. With convolution
// (conv = 10) the line shape is a Gaussian of width GA convolved with the
// fixed Lorentzian, whose sum over the fine grid makes the lines about twenty
// times deeper per unit of H1: the heights are scaled down to keep the depth.
// On n channels the same velocity range is cut into n steps.
Case sextet(const std::string& name, int conv, int n = hf::kClassicChannels) {
  const std::string h1 = conv == 0 ? "150000" : "6500";
  const std::string h1_start = conv == 0 ? "130000" : "5600";
  const std::string scale = step_of(n) + " 1 0 0 0.0\n";
  Case c;
  c.name = name;
  c.model = "SEXTET: TRUE MODEL\n" + layout_of(n) + scale + options({{10, 1}, {16, conv}}) +
            kZones + "0.02 0.13 " + h1 + " 0.05 330 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0 0\n";
  c.head = "SEXTET FIT: DI GA H1 SQ CH AND BASE LINE\n" + layout_of(n) + scale +
           options({{16, conv}}) + kZones + "0.0 0.15 " + h1_start +
           " 0.02 320 0 0 0 0 0 0\n1 1 1 1 1 0 0 0 0 0 0\n";
  return c;
}

// The sextet of an iron foil of effective thickness 10 by the transmission
// integral (THICK), on n channels over the same velocity range: DI, GA, t,
// SQ, CH and the base line fitted.
Case thick_sextet(const std::string& name, int n) {
  const std::string scale = step_of(n) + " 1 0 0 0.0\n";
  Case c;
  c.name = name;
  c.model = "THICK SEXTET: TRUE MODEL\nTHICK fs=0.7\n" + layout_of(n) + scale + options({{10, 1}}) +
            kZones + "0.02 0.13 10 0.05 330 0 0 0 0 0 0\n" + "0 0 0 0 0 0 0 0 0 0 0\n";
  c.head = "THICK SEXTET FIT: DI GA T SQ CH AND BASE LINE\nTHICK fs=0.7\n" + layout_of(n) + scale +
           options({}) + kZones + "0.0 0.15 8 0.02 320 0 0 0 0 0 0\n1 1 1 1 1 0 0 0 0 0 0\n";
  return c;
}

// Forty fields 80..548 kOe, 12 kOe apart, with a broad and a narrow peak of
// heights; the fit starts from equal heights and adjusts all forty.
Case distribution() {
  constexpr int kMembers = 40;
  Case c;
  c.name = "distribution40";
  c.model = "DISTRIBUTION: TRUE MODEL\n" + layout_of(hf::kClassicChannels) + "0.078125 " +
            std::to_string(kMembers) + " 0 0 0.0\n" + options({{10, 1}}) + kZones;
  for (int l = 1; l <= kMembers; ++l) {
    const double ch = 80.0 + 12.0 * (l - 1);
    const double broad = (ch - 330.0) / 60.0;
    const double narrow = (ch - 470.0) / 25.0;
    const double h = 2000.0 + 36000.0 * std::exp(-0.5 * broad * broad) +
                     20000.0 * std::exp(-0.5 * narrow * narrow);
    c.model += "0.0 0.12 " + std::to_string(h) + " 0 " + std::to_string(ch) +
               " 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0 0\n";
  }
  c.head = "DISTRIBUTION FIT: 40 FIELD HEIGHTS AND BASE LINE\n" + layout_of(hf::kClassicChannels) +
           "0.078125 " + std::to_string(kMembers) + " 1 " + std::to_string(kMembers) + " 0.0\n" +
           options({{13, 1}}) + kZones + "0.0 0.0 0.12 12000 0 0 80 12 0 0 0 0 0 0\n" +
           "0 0 1 0 0 0 0 0 0 0\n";
  return c;
}

// splitmix64 with Box-Muller: the same noise on every machine.
class Noise {
 public:
  explicit Noise(std::uint64_t start) : state_(start) {}
  double gaussian() {
    const double u1 = 1.0 - uniform();  // in (0, 1]
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  double uniform() {
    state_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z = z ^ (z >> 31);
    return static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
  }
  std::uint64_t state_;
};

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream f(path);
  f << text;
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

// The model of the case's true block at the base line kBase, channels 1..N.
std::vector<double> true_spectrum(const fs::path& model_path) {
  auto r = std::make_unique<hf::Records>();
  std::ostringstream discard;
  r->io.set_console(discard);
  r->io.attach(12, std::make_unique<std::ostringstream>());
  r->io.attach(7, std::make_unique<std::ostringstream>());
  r->io.open_input(9, model_path.string());
  auto title = hf::read_title(r->io.in(9));
  if (!title) throw std::runtime_error(model_path.string() + ": no block");
  hf::raz(*r);
  hf::Block b;
  b.number = 1;
  b.title = *title;
  if (!hf::read_block(*r, b)) throw std::runtime_error(model_path.string() + ": " + b.abandoned);
  r->un.B(b.layout.base_line()) = static_cast<hf::real>(kBase);
  std::vector<hf::real> ycalc(static_cast<std::size_t>(r->un.N));
  hf::Evaluation e;
  e.transfer = true;
  hf::evaluate(*r, b.layout,
               std::span<const hf::real>(r->un.B.data(), static_cast<std::size_t>(b.layout.size())),
               ycalc, e);
  std::vector<double> y(static_cast<std::size_t>(r->un.N) + 1, 0.0);
  for (std::size_t i = 0; i < ycalc.size(); ++i) y[i + 1] = ycalc[i];
  return y;
}

// A control file made for a case: its path and its text.
struct Control {
  fs::path path;
  std::string text;
};

// Writes <dir>/<name>.ctl: the fit block's records, then the noisy counts in
// the layout "(I4,8I8)".
Control make_control(const fs::path& dir, const Case& c, std::uint64_t start) {
  const fs::path model_path = dir / (c.name + "_model.ctl");
  write_file(model_path, c.model);
  const std::vector<double> y = true_spectrum(model_path);
  Noise noise(start);
  std::ostringstream text;
  text << c.head;
  hf::FormatCache formats;
  const int n = static_cast<int>(y.size()) - 1;
  for (int i = 1; i <= n; i += 8) {
    std::vector<hf::Item> items{i};
    for (int k = i; k < i + 8; ++k) {
      const double mu = k <= n ? y[static_cast<std::size_t>(k)] : 0.0;
      items.emplace_back(static_cast<int>(std::lround(mu + std::sqrt(mu) * noise.gaussian())));
    }
    hf::write_format(text, formats.get("(I4,8I8)"), items);
  }
  Control control{dir / (c.name + ".ctl"), text.str()};
  write_file(control.path, control.text);
  return control;
}

int run_block(const fs::path& control, const hf::FitOptions& fit = {}) {
  std::ostringstream console;
  std::ostringstream err;
  const int status = hf::run(control.string(), hf::ViewOptions{}, console, err, fit);
  if (status != 0) throw std::runtime_error(control.string() + ": " + err.str());
  return status;
}

// Passes of the fit, counted in the report of one run.
int count_passes(const fs::path& control) {
  run_block(control);
  fs::path report = control;
  report.replace_extension(".doc");
  std::ifstream f(report);
  int passes = 0;
  for (std::string line; std::getline(f, line);) {
    if (line.find("NUMERO DU PASSAGE") != std::string::npos) ++passes;
  }
  return passes;
}

void set_counters(benchmark::State& state, int passes) {
  state.counters["passes"] = passes;
  // Seconds per pass (of the measured time of one block).
  state.counters["per_pass"] = benchmark::Counter(
      passes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The whole run: control file read, fit, report and result files written.
void BM_block(benchmark::State& state, const fs::path& control, int passes) {
  for (auto _ : state) benchmark::DoNotOptimize(run_block(control));
  set_counters(state, passes);
}

// A whole run of a control file holding `blocks` copies of the block: the
// process start and the records made once are spread over many blocks, so the
// time per block is what a long run pays for each.
void BM_run(benchmark::State& state, const fs::path& control, int blocks) {
  for (auto _ : state) benchmark::DoNotOptimize(run_block(control));
  state.counters["per_block"] = benchmark::Counter(
      blocks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The control file of `blocks` copies of a case's block, beside it.
fs::path repeat_control(const Control& control, int blocks) {
  fs::path path = control.path;
  path.replace_filename(control.path.stem().string() + "_x" + std::to_string(blocks) + ".ctl");
  std::string text;
  for (int k = 0; k < blocks; ++k) text += control.text;
  write_file(path, text);
  return path;
}

// The whole run with a bootstrap of `refits` refits on `threads` threads.
void BM_bootstrap(benchmark::State& state, const fs::path& control, int refits, int threads) {
  hf::FitOptions fit;
  fit.bootstrap = refits;
  fit.workers = threads;
  for (auto _ : state) benchmark::DoNotOptimize(run_block(control, fit));
}

// The same block without files, as one block of a longer run: read from
// memory into the records of the run (made once, as a run makes them), reset,
// fitted, the report into a string; the options of the cases open no result
// file inside fit_block. With fixed passes the fit never meets its tolerance
// and runs to the pass limit, so that spectra of different sizes compare pass
// for pass.
void BM_fit(benchmark::State& state, const Control& control, bool fixed_passes) {
  const hf::RunNames names = hf::derive_names(control.path.string());
  auto r = std::make_unique<hf::Records>();
  std::ostringstream console;
  r->io.set_console(console);
  int passes = 0;
  for (auto _ : state) {
    console.str("");
    r->io.attach(12, std::make_unique<std::ostringstream>());
    r->io.attach(7, std::make_unique<std::ostringstream>());
    r->io.attach_input(9, hf::LineSource(control.path.string(), control.text));
    hf::Block b;
    b.number = 1;
    b.title = hf::read_title(r->io.in(9)).value();
    hf::raz(*r);
    if (!hf::read_block(*r, b)) throw std::runtime_error(b.abandoned);
    if (fixed_passes) b.fit_options.tolerance = 0.0f;
    hf::fit_block(*r, b, names, nullptr);
    benchmark::DoNotOptimize(r->un.B.data());
    passes = r->comp.NPASS;
  }
  set_counters(state, passes);
}

// The fit alone: BM_fit with every write dropped unmade (report, listings,
// console), so that what is left is the fit and the figures its report
// computes. With the floor below, the two parts of a block of a long run.
void BM_quiet(benchmark::State& state, const Control& control) {
  const hf::RunNames names = hf::derive_names(control.path.string());
  auto r = std::make_unique<hf::Records>();
  std::ostringstream console;
  r->io.set_console(console);
  for (int unit = 0; unit < 64; ++unit) r->io.discard_writes(unit);
  int passes = 0;
  for (auto _ : state) {
    r->io.attach(12, std::make_unique<std::ostringstream>());
    r->io.attach(7, std::make_unique<std::ostringstream>());
    r->io.attach_input(9, hf::LineSource(control.path.string(), control.text));
    hf::Block b;
    b.number = 1;
    b.title = hf::read_title(r->io.in(9)).value();
    hf::raz(*r);
    if (!hf::read_block(*r, b)) throw std::runtime_error(b.abandoned);
    hf::fit_block(*r, b, names, nullptr);
    benchmark::DoNotOptimize(r->un.B.data());
    passes = r->comp.NPASS;
  }
  set_counters(state, passes);
}

// The writes of one block of a long run, as the run asks for them: the
// formatted and free-format writes with their items, the texts written as they
// stand, the files opened and closed and the flush that ends the block.
struct BlockWrites {
  hf::WriteLog log;
  std::size_t first = 0;  // the entries of the second block: first .. end
  std::size_t end = 0;
  std::vector<const hf::Format*> formats;  // of each entry, parsed once
};

std::string read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs two blocks of the case in `dir` as the program's run does (run files
// opened, banner, then title, reading, fit and result files of each block,
// everything flushed at its end) on records that log every write, and checks
// that the files are byte for byte those of the program's own run of the same
// two blocks in `ref`. The second block's entries are those of any block of a
// long run after its first.
std::unique_ptr<BlockWrites> log_block_writes(const Control& control, const fs::path& dir,
                                              const fs::path& ref, hf::FormatCache& formats) {
  const std::string text = control.text + control.text;
  const std::string name = control.path.stem().string() + "_x2.ctl";
  fs::create_directories(dir);
  fs::create_directories(ref);
  write_file(dir / name, text);
  write_file(ref / name, text);
  auto w = std::make_unique<BlockWrites>();
  {
    const hf::RunNames names = hf::derive_names((dir / name).string());
    auto r = std::make_unique<hf::Records>();
    std::ostringstream console;
    r->io.set_console(console);
    r->io.set_listing_file((dir / "fort.7").string());
    r->io.open_input(9, names.control);
    r->io.log_writes(&w->log);
    r->io.open(12, names.report);
    r->io.open(13, names.fit);
    r->io.open(14, names.table);
    r->io.open(15, names.params);
    hf::raz(*r);
    r->io.write(r->report(), "(' Version mai 2001 ')");
    for (int number = 1; number <= 2; ++number) {
      hf::Block b;
      if (!hf::read_block_title(r->io.in(9), b)) throw std::runtime_error("no second block");
      b.number = number;
      if (number == 2) w->first = w->log.entries.size();
      hf::write_title(*r, r->report(), b.title);
      b.previous_n = r->un.N;
      hf::raz(*r);
      r->fig = hf::Figures{};
      if (!hf::read_block(*r, b)) throw std::runtime_error(b.abandoned);
      hf::fit_block(*r, b, names, nullptr);
      hf::write_results(*r, b, names);
      r->io.flush_all();
    }
    w->end = w->log.entries.size();
    r->io.log_writes(nullptr);
    r->io.close_all();
  }
  const fs::path previous = fs::current_path();
  fs::current_path(ref);
  run_block(ref / name);
  fs::current_path(previous);
  for (const auto& entry : fs::directory_iterator(ref)) {
    const fs::path mine = dir / entry.path().filename();
    if (read_file(mine) != read_file(entry.path()))
      throw std::runtime_error(mine.string() + " differs from the run's " + entry.path().string());
  }
  for (const hf::WriteLog::Entry& e : w->log.entries) {
    w->formats.push_back(e.kind == hf::WriteLog::Kind::format ? &formats.get(e.text) : nullptr);
  }
  return w;
}

// The least work of a block's output: the text of every write made from the
// logged items by the format-list writer (formats parsed once, items ready,
// the text of each unit gathered in a string kept from block to block), and
// the bytes handed to the system as the run hands them: one write per file
// at the flush ending the block, the files a block rewrites opened, written
// and closed, the console to /dev/null. The run files are rewound every 100
// blocks, as a run of 100 blocks would start them anew.
class Floor {
 public:
  Floor(const BlockWrites& w, bool do_format, bool do_write)
      : w_(w), format_(do_format), write_(do_write) {
    // The run files and the listing stay open from the first block on.
    for (std::size_t k = 0; k < w.first; ++k) {
      const hf::WriteLog::Entry& e = w.log.entries[k];
      if (e.kind == hf::WriteLog::Kind::open) paths_[e.unit] = e.text;
      if (e.kind == hf::WriteLog::Kind::close) paths_.erase(e.unit);
    }
    for (const auto& [unit, path] : paths_) fds_[unit] = open_file(path);
    fds_[hf::Io::kConsole] = open_file("/dev/null");
    // Without formatting, the texts of a block are made once, here.
    if (!format_) make_texts();
  }
  ~Floor() {
    for (const auto& [unit, fd] : fds_) ::close(fd);
  }
  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;

  void block() {
    if (format_) make_texts();
    if (!write_) return;
    if (++blocks_ % 100 == 0) {
      for (const auto& [unit, path] : paths_) {
        if (::ftruncate(fds_.at(unit), 0) != 0 || ::lseek(fds_.at(unit), 0, SEEK_SET) != 0)
          throw std::runtime_error("cannot rewind " + path);
      }
    }
    for (std::size_t k = w_.first; k < w_.end; ++k) {
      const hf::WriteLog::Entry& e = w_.log.entries[k];
      if (e.kind == hf::WriteLog::Kind::open) {
        fds_[e.unit] = open_file(e.text);
      } else if (e.kind == hf::WriteLog::Kind::close) {
        put(e.unit);
        ::close(fds_.at(e.unit));
        fds_.erase(e.unit);
      } else if (e.kind == hf::WriteLog::Kind::flush) {
        for (const auto& [unit, fd] : fds_) put(unit);
      }
    }
  }

  // The bytes of the block's files (the console not counted).
  std::size_t bytes() const {
    std::size_t n = 0;
    for (const auto& [unit, t] : texts_) n += unit >= 0 && unit != hf::Io::kConsole ? t.size() : 0;
    return n;
  }

 private:
  static int open_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    return fd;
  }
  // The text of every unit for one block (unit -1: the count listings,
  // formatted once and written as text to both their units).
  void make_texts() {
    for (auto& [unit, t] : texts_) t.clear();
    for (std::size_t k = w_.first; k < w_.end; ++k) {
      const hf::WriteLog::Entry& e = w_.log.entries[k];
      if (e.kind == hf::WriteLog::Kind::format) {
        hf::append_format(texts_[e.unit], *w_.formats[k], e.items);
      } else if (e.kind == hf::WriteLog::Kind::list) {
        hf::append_list(texts_[e.unit], e.items);
      } else if (e.kind == hf::WriteLog::Kind::text) {
        texts_[e.unit].append(e.text);
      }
    }
  }
  void put(int unit) {
    const std::string& t = texts_[unit];
    if (!t.empty() && ::write(fds_.at(unit), t.data(), t.size()) != static_cast<ssize_t>(t.size()))
      throw std::runtime_error("cannot write unit " + std::to_string(unit));
  }

  const BlockWrites& w_;
  bool format_;
  bool write_;
  long blocks_ = 0;
  std::map<int, std::string> paths_;
  std::map<int, int> fds_;
  std::map<int, std::string> texts_;
};

// The floor of a block's output: formatting and writing (`part` 0), the
// formatting alone into strings (1), the writing alone of bytes made once (2).
// Counter: the bytes of the block's files.
void BM_floor(benchmark::State& state, const BlockWrites* w, int part) {
  Floor floor(*w, part != 2, part != 1);
  for (auto _ : state) floor.block();
  state.counters["bytes"] = static_cast<double>(floor.bytes());
}

// The same block as one run on a text in memory, as the Python module's fit
// makes it: no report kept, no result file, the block's record in the run's
// JSON document without the line spectrum of each subspectrum.
void BM_text(benchmark::State& state, const Control& control) {
  hf::ViewOptions view;
  nlohmann::ordered_json document;
  view.document = &document;
  view.components = false;
  for (auto _ : state) {
    std::ostringstream console;
    std::ostringstream err;
    if (hf::run_text(control.text, control.path.string(), view, console, err) != 0)
      throw std::runtime_error(err.str());
    benchmark::DoNotOptimize(document);
  }
}

// The temporary folder of the control and result files, and the working
// directory while it lives (the run writes its secondary listing file there).
// Removed at the end unless the environment sets HYPERFIT_BENCH_KEEP; its path
// is then printed, for a look at the control files and reports.
class TempDir {
 public:
  TempDir() : keep_(std::getenv("HYPERFIT_BENCH_KEEP") != nullptr), previous_(fs::current_path()) {
    std::string tmpl = (fs::temp_directory_path() / "hyperfit-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot make " + tmpl);
    path_ = tmpl;
    fs::current_path(path_);
    if (keep_) std::cerr << "bench_fit: files kept in " << path_.string() << '\n';
  }
  ~TempDir() {
    std::error_code ec;
    fs::current_path(previous_, ec);
    if (!keep_) fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  bool keep_;
  fs::path previous_;
  fs::path path_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    TempDir dir;
    const std::vector<Case> cases = {sextet("sextet", 0), distribution(),
                                     sextet("sextet_convol10", 10), thick_sextet("thick256", 256),
                                     thick_sextet("thick512", 512)};
    std::uint64_t start = 21;
    hf::FormatCache formats;
    std::vector<std::unique_ptr<BlockWrites>> writes;
    for (const Case& c : cases) {
      const Control control = make_control(dir.path(), c, start++);
      const int passes = count_passes(control.path);
      benchmark::RegisterBenchmark(("BM_block_" + c.name).c_str(), BM_block, control.path, passes)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_fit_" + c.name).c_str(), BM_fit, control, false)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_text_" + c.name).c_str(), BM_text, control)
          ->Unit(benchmark::kMillisecond);
      if (c.name.rfind("thick", 0) != 0)
        benchmark::RegisterBenchmark(("BM_run100_" + c.name).c_str(), BM_run,
                                     repeat_control(control, 100), 100)
            ->Unit(benchmark::kMillisecond);
      if (c.name == "sextet" || c.name == "distribution40") {
        benchmark::RegisterBenchmark(("BM_quiet_" + c.name).c_str(), BM_quiet, control)
            ->Unit(benchmark::kMillisecond);
        writes.push_back(log_block_writes(control, dir.path() / ("floor_" + c.name),
                                          dir.path() / ("floor_run_" + c.name), formats));
        for (const auto& [part, what] : {std::pair{0, ""}, {1, "_format"}, {2, "_write"}})
          benchmark::RegisterBenchmark(("BM_floor" + std::string(what) + "_" + c.name).c_str(),
                                       BM_floor, writes.back().get(), part)
              ->Unit(benchmark::kMillisecond);
      }
      if (c.name != "sextet") continue;
      // 1000 bootstrap refits of the sextet, on one thread and on two.
      for (int threads : {1, 2})
        benchmark::RegisterBenchmark(
            ("BM_bootstrap1000_sextet/threads:" + std::to_string(threads)).c_str(), BM_bootstrap,
            control.path, 1000, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    // The sextet on the classic 256 channels and on the most working channels,
    // pass for pass.
    for (const Case& c : {sextet("sextet", 0), sextet("sextet2048", 0, hf::kMaxChannels)}) {
      const Control control = make_control(dir.path(), c, start++);
      benchmark::RegisterBenchmark(("BM_passes_" + c.name).c_str(), BM_fit, control, true)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  } catch (const std::exception& e) {
    std::cerr << "bench_fit: " << e.what() << '\n';
    return 2;
  }
  return 0;
}
