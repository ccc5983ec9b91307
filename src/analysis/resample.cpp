/*
 * Runs the multistart and the parametric bootstrap of a fitted block, and formats the bootstrap
 * summary. bootstrap_block first asks not_bootstrapped for a reason to skip. Otherwise a Bootstrap
 * builds one Refit per worker from the block read again and evaluates the model at the fitted B to
 * get Poisson means. Workers then take replicate indices from a shared atomic counter; each draws
 * counts, refits from the fitted values, and stores its values followed by the quantities from
 * derived. figures turns the usable rows, column by column, into Spread rows, which
 * bootstrap_summary writes under a heading.
 */
#include "analysis/resample.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/block_records.hpp"
#include "core/random.hpp"
#include "fit/multistart.hpp"
#include "fit/refit.hpp"
#include "text/errors.hpp"

namespace hf {

namespace {

// The count offset IOPT(1) x 1000000 the fit adds to every count.
real count_offset(const Records& r) {
  // The product is formed in long long before converting to real; for example, IOPT(1) = 3 gives
  // an offset of 3000000.
  return static_cast<real>(static_cast<long long>(r.IOPT(1)) * 1000000LL);
}

// Why a fitted block cannot be bootstrapped; empty when it can.
std::string not_bootstrapped(const Records& r, const Block& b, bool fitted) {
  // The checks run in this order and the first that applies gives the reason; an empty string
  // means the block can be bootstrapped.
  if (!fitted) return "the block was abandoned";
  if (r.IOPT(10) == 1) return "the block has no counts (IOPT(10) = 1)";
  // For example, N = 5 with five adjusted parameters leaves no degrees of freedom, so the block is
  // skipped.
  if (r.un.N - b.layout.size() <= 0) return "the fit has no degrees of freedom (N <= NP)";
  if (b.fit.reason == StopReason::no_effect) return "the fit ended on a parameter without effect";
  if (r.fig.singular) return "the normal matrix of the fit could not be inverted";
  if (b.paired_fold)
    return "the block is folded in pairs (FOLD), whose model the refits do not take";
  if (b.unfold)
    return "the block is fitted unfolded (UNFOLD), whose two halves the refits do not take";
  return {};
}

// The quantities derived from the values a fit left in PSUB: the area share
// of every subspectrum (when there are several), the share-weighted mean and
// standard deviation of the distributed value (with a distribution), and the
// isomer shift of every subspectrum whose shift is fitted against alpha-iron
// (with a calibration zero). Names first, then values, in one order.
struct Derived {
  std::vector<std::string> names;
  std::vector<double> values;
};

// A subspectrum's area is |PSUB(2,l)| times PSUB(3,l), and shares are percentages of their sum;
// areas 2 and 6 give shares 25 and 75. figures pairs these names with replicate values by
// position, so every call must add the same entries in the same order.
Derived derived(const Records& r, const Block& b) {
  Derived d;
  const Th& t = r.th;
  const int NS = r.un.NS;
  const auto add = [&d](std::string name, double v) {
    d.names.push_back(std::move(name));
    d.values.push_back(v);
  };
  const auto area = [&t](int l) {
    return std::fabs(static_cast<double>(t.PSUB(2, l))) * static_cast<double>(t.PSUB(3, l));
  };
  std::vector<double> share(static_cast<std::size_t>(NS));
  double total = 0.0;
  for (int l = 1; l <= NS; ++l) total += area(l);
  for (int l = 1; l <= NS; ++l)
    share[static_cast<std::size_t>(l - 1)] = total != 0.0 ? 100.0 * area(l) / total : 0.0;
  if (NS > 1) {
    for (int l = 1; l <= NS; ++l)
      add("share of subspectrum " + std::to_string(l) + " (%)",
          share[static_cast<std::size_t>(l - 1)]);
  }
  if (r.IOPT(13) != 0) {
    // Reads the distributed value from PSUB row 5 when PSQ is zero and from row 4 otherwise; its
    // name comes from kValueNames[k-1].
    const int k = r.parsup.PSQ == 0.0f ? 5 : 4;
    double mean = 0.0, squares = 0.0;
    // This is the share-weighted mean and second moment, with the sd clamped at zero against
    // rounding. Values 1 and 3 at shares 50 and 50 give mean 2, squares 5 and sd 1.
    if (total != 0.0) {
      for (int l = 1; l <= NS; ++l) {
        const double p = t.PSUB(k, l);
        mean += p * share[static_cast<std::size_t>(l - 1)] / 100.0;
        squares += p * p * share[static_cast<std::size_t>(l - 1)] / 100.0;
      }
    }
    const std::string of = kValueNames[static_cast<std::size_t>(k - 1)];
    add("distribution mean of " + of, mean);
    add("distribution sd of " + of, std::sqrt(std::max(0.0, squares - mean * mean)));
  }
  if (b.alpha_zero) {
    for (int l = 1; l <= NS; ++l) {
      // Skips subspectra whose shift is not adjusted (value index 0) or is tied to another.
      if (b.layout.value(1, l) == 0 || b.layout.tied(1, l)) continue;
      add("DI of subspectrum " + std::to_string(l) + " against alpha-iron",
          static_cast<double>(t.PSUB(1, l)) - b.alpha_zero->value);
    }
  }
  return d;
}

// One refit of a bootstrap: whether it ended usable and by the pass limit,
// and its values then its derived quantities.
struct Replicate {
  bool usable = false;
  bool cut = false;
  std::vector<double> row;
};

class Bootstrap {
 public:
  // Holds references, so r and b must outlive the run.
  Bootstrap(Records& r, const Block& b, const CalibrationBook* book) : r_(r), b_(b), book_(book) {}

  BootstrapResult run() {
    const FitOptions& o = b_.fit_options;
    const int n = o.bootstrap;
    // bootstrap_block returns early unless n is at least 1, which std::clamp needs for its bounds
    // to be ordered.
    const int workers = std::clamp(o.workers, 1, n);
    // Records of its own for every thread, made once: the block read again
    // from its description and prepared as for its fit.
    for (int w = 0; w < workers; ++w)
      refits_.push_back(std::make_unique<Refit>(fit_records_again(b_, r_, book_, sink_), b_.layout,
                                                o, b_.bounds.value_or(ParameterBounds{})));
    Refit& first = *refits_.front();
    const int NP = b_.layout.size();
    fitted_.assign(r_.un.B.data(), r_.un.B.data() + NP);
    // The count offset is removed so that mean_ holds the Poisson means; work adds it back to
    // every drawn count.
    mean_ = first.model(fitted_);
    const real offset = count_offset(r_);
    for (real& y : mean_) y = y - offset;
    // The quantities at the fit come from the first refit's records, read after its model was
    // evaluated at the fitted values.
    const Derived at_fit = derived(first.records(), b_);
    // Sized before any thread starts, so each worker writes only its own elements and needs no
    // lock.
    replicates_.resize(static_cast<std::size_t>(n));
    start_ = std::chrono::steady_clock::now();
    last_said_ = start_;

    std::vector<std::thread> helpers;
    try {
      // Helpers are workers 1 and up; the calling thread is worker 0.
      for (int w = 1; w < workers; ++w) helpers.emplace_back([this, w] { work(w, false); });
    } catch (const std::system_error&) {
      // No more threads to be had: the refits share those that were started.
    }
    // If fewer threads started, the shared counter still hands every replicate to some running
    // worker.
    work(0, true);
    for (auto& t : helpers) t.join();
    // All threads are joined before the first captured exception is rethrown, because they use
    // this object.
    if (failure_) std::rethrow_exception(failure_);
    return figures(at_fit);
  }

 private:
  // Refits replicates, taking the next one not taken, until none is left;
  // the calling thread also says the progress.
  void work(int w, bool speaks) {
    try {
      Refit& refit = *refits_[static_cast<std::size_t>(w)];
      const real offset = count_offset(r_);
      std::vector<real> y(mean_.size());
      // Each atomic fetch hands an index to exactly one thread. After a failure, failed_ stops the
      // others from taking new replicates.
      for (int i = next_++; i < static_cast<int>(replicates_.size()) && !failed_; i = next_++) {
        // The generator depends only on the seed, the block number and i+1, not on which thread
        // takes the replicate.
        Random g(stream_start(b_.fit_options.seed, static_cast<std::uint64_t>(b_.number),
                              static_cast<std::uint64_t>(i + 1)));
        for (std::size_t c = 0; c < y.size(); ++c)
          y[c] = static_cast<real>(g.poisson(mean_[c])) + offset;
        // Every refit starts from the block's fitted values, not from the previous replicate.
        const Refit::Result result = refit.fit(fitted_, y);
        Replicate& rep = replicates_[static_cast<std::size_t>(i)];
        rep.usable = result.usable();
        rep.cut = result.fit.cut();
        // A row holds the adjusted values followed by the derived values, in the column order
        // figures expects.
        rep.row.assign(result.B.begin(), result.B.end());
        const Derived d = derived(refit.records(), b_);
        rep.row.insert(rep.row.end(), d.values.begin(), d.values.end());
        ++done_;
        if (speaks) progress();
      }
    } catch (...) {
      // The lock keeps only the first exception.
      const std::lock_guard<std::mutex> lock(failure_lock_);
      if (!failure_) failure_ = std::current_exception();
      failed_ = true;
    }
  }

  // A line on the console every two seconds once the bootstrap has run two.
  void progress() {
    const auto now = std::chrono::steady_clock::now();
    // Stays silent for the first two seconds, then speaks at most once every two seconds. Only
    // worker 0 calls this, so last_said_ is not shared.
    if (now - start_ < std::chrono::seconds(2) || now - last_said_ < std::chrono::seconds(2))
      return;
    last_said_ = now;
    r_.io.write(Io::kConsole, "(1X,'BOOTSTRAP OF BLOCK',I4,':',I7,' OF',I7,' REFITS DONE')",
                b_.number, done_.load(), static_cast<int>(replicates_.size()));
  }

  BootstrapResult figures(const Derived& at_fit) {
    BootstrapResult out;
    out.replicates = static_cast<int>(replicates_.size());
    out.seed = b_.fit_options.seed;
    out.folded = r_.lect.ISYM != 0;
    const int NP = b_.layout.size();
    const std::size_t columns = static_cast<std::size_t>(NP) + at_fit.values.size();
    for (const Replicate& rep : replicates_) {
      // failed counts unusable refits; pass_limit counts usable refits that were cut by the pass
      // limit.
      out.failed += rep.usable ? 0 : 1;
      out.pass_limit += rep.usable && rep.cut ? 1 : 0;
    }
    for (std::size_t c = 0; c < columns; ++c) {
      std::vector<double> x;
      for (const Replicate& rep : replicates_)
        if (rep.usable) x.push_back(rep.row[c]);
      Spread s = spread_of(x);
      if (c < static_cast<std::size_t>(NP)) {
        s.name = b_.layout.name(static_cast<int>(c) + 1);
        s.fitted = fitted_[c];
        out.values.push_back(s);
        continue;
      }
      const std::size_t k = c - static_cast<std::size_t>(NP);
      s.name = at_fit.names[k];
      s.fitted = at_fit.values[k];
      // Such names exist only when b.alpha_zero is set. A refit sd of 0.010 and a zero sigma of
      // 0.005 give sqrt(0.0001 + 0.000025), about 0.0112.
      if (s.name.find("alpha-iron") != std::string::npos) {
        const double zero = b_.alpha_zero->sigma;
        s.sd = std::sqrt(s.sd * s.sd + zero * zero);
        s.note =
            "sd with the deviation of the calibration zero added in quadrature; the intervals "
            "are those of the refits alone";
      }
      out.derived.push_back(s);
    }
    return out;
  }

  Records& r_;
  const Block& b_;
  const CalibrationBook* book_;
  std::ostringstream sink_;  // what the reading again says: nothing the run keeps
  std::vector<std::unique_ptr<Refit>> refits_;
  std::vector<real> fitted_;  // B of the block's fit
  std::vector<real> mean_;    // the model's counts, before the offset
  std::vector<Replicate> replicates_;
  std::atomic<int> next_{0};
  std::atomic<int> done_{0};
  std::atomic<bool> failed_{false};
  std::mutex failure_lock_;
  std::exception_ptr failure_;
  std::chrono::steady_clock::time_point start_, last_said_;
};

std::string number(double v) {
  char buf[32];
  // Writes a leading space and then a 13-wide field with 6 significant digits, matching the
  // heading's columns.
  std::snprintf(buf, sizeof buf, " %13.6g", v);
  return buf;
}

std::string summary_rows(const std::vector<Spread>& rows) {
  std::string text;
  for (const Spread& s : rows) {
    char name[48];
    // Pads or truncates the name to 44 characters; the 48-byte buffer fits 2 spaces, 44 characters
    // and the terminator.
    std::snprintf(name, sizeof name, "  %-44.44s", s.name.c_str());
    text += name + number(s.fitted) + number(s.mean) + number(s.sd) + number(s.low68) +
            number(s.high68) + number(s.low95) + number(s.high95) + '\n';
    if (!s.note.empty()) text += "      (" + s.note + ")\n";
  }
  return text;
}

}  // namespace

void choose_start(Records& r, Block& b, const CalibrationBook* book) {
  const FitOptions& o = b.fit_options;
  // With one start or fewer, nothing is fitted and b.multistart is left unchanged.
  if (o.starts <= 1) return;
  std::ostringstream sink;
  // Messages from reading the block again go to the local sink and are discarded.
  Refit refit(fit_records_again(b, r, book, sink), b.layout, o,
              b.bounds.value_or(ParameterBounds{}));
  b.multistart = multistart(r, refit, o.starts, o.seed, b.number);
  const MultistartResult& m = *b.multistart;
  r.io.write(Io::kConsole,
             "(1X,'MULTISTART:',I5,' STARTS,',I5,' AT THE BEST MINIMUM SSQ=',E12.5,',',I3,"
             "' OTHER MINIMA,',I5,' FAILED')",
             m.starts, m.reached_best, m.best.SSQ,
             static_cast<int>(m.others.size()) + m.more_minima, m.failed);
  // Adds a warning line when minority() reports that most starts missed the best minimum.
  if (m.minority())
    r.io.write(Io::kConsole, "(1X,'MULTISTART: ONLY A MINORITY OF THE STARTS REACHED THE BEST')");
}

void bootstrap_block(Records& r, Block& b, bool fitted, const CalibrationBook* book) {
  // With no bootstrap requested, b.bootstrap is left unchanged and nothing is written.
  if (b.fit_options.bootstrap <= 0) return;
  BootstrapResult result;
  result.skipped = not_bootstrapped(r, b, fitted);
  if (result.skipped.empty()) {
    try {
      // On success the whole result is replaced, so skipped stays empty. A BlockAbandoned thrown
      // while reading the block again becomes a skip reason instead.
      result = Bootstrap(r, b, book).run();
    } catch (const BlockAbandoned& e) {
      result.skipped = e.what();
    }
  }
  if (result.skipped.empty()) {
    r.io.write(Io::kConsole,
               "(1X,'BOOTSTRAP OF BLOCK',I4,':',I7,' REFITS,',I7,' FAILED,',I7,"
               "' ENDED BY THE PASS LIMIT')",
               b.number, result.replicates, result.failed, result.pass_limit);
  }
  b.bootstrap = std::move(result);
  // Written only when open_bootstrap_summary has opened the unit; a skipped block still gets its
  // reason there.
  if (r.io.is_open(kBootstrapUnit)) r.io.out(kBootstrapUnit) << bootstrap_summary(b);
}

void open_bootstrap_summary(Records& r, const std::string& path) {
  r.io.open(kBootstrapUnit, path);
  r.io.out(kBootstrapUnit)
      << "Parametric bootstrap: every block's fitted model drawn again with Poisson noise\n"
         "and refitted from its fitted values. Figures over the refits that ended usable:\n"
         "mean, standard deviation, the 68 % interval (percentiles 16 and 84) and the\n"
         "95 % interval (percentiles 2.5 and 97.5).\n";
}

std::string bootstrap_summary(const Block& b) {
  std::string text = "\nblock " + std::to_string(b.number) + ": " + b.title + '\n';
  // A block never given a bootstrap result gets only its title line.
  if (!b.bootstrap) return text;
  const BootstrapResult& s = *b.bootstrap;
  if (!s.skipped.empty()) return text + "  not bootstrapped: " + s.skipped + '\n';
  text += "  " + std::to_string(s.replicates) + " refits, seed " + std::to_string(s.seed) + ": " +
          std::to_string(s.failed) + " failed, " + std::to_string(s.pass_limit) +
          " ended by the pass limit\n";
  if (s.folded)
    text += "  (the noise ignores the correlation between channels that the fold brings)\n";
  char heading[160];
  // The widths match summary_rows: a 44-character name, then 13-wide columns each after a space.
  std::snprintf(heading, sizeof heading, "  %-44s %13s %13s %13s %13s %13s %13s %13s\n", "quantity",
                "fitted", "mean", "sd", "68% low", "68% high", "95% low", "95% high");
  return text + heading + summary_rows(s.values) + summary_rows(s.derived);
}

}  // namespace hf
