#include "analysis/fit_driver.hpp"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/calibration.hpp"
#include "analysis/fit_checks.hpp"
#include "analysis/resample.hpp"
#include "core/counts.hpp"
#include "core/listing.hpp"
#include "data/lectu.hpp"
#include "data/perf.hpp"
#include "data/poids.hpp"
#include "fit/calc.hpp"
#include "fit/deriv.hpp"
#include "fit/evaluate.hpp"
#include "fit/mamagt.hpp"
#include "fit/minv.hpp"
#include "model/graph.hpp"
#include "model/rth.hpp"
#include "report/correlations.hpp"
#include "report/ctrad.hpp"
#include "report/sortie.hpp"
#include "report/trace.hpp"
#include "structure/connex.hpp"
#include "text/errors.hpp"

namespace hf {

namespace {

// Checks made once per block, before the fit, on what the tables and the
// model can hold.
void check_block(Records& r) {
  if (r.un.N < kMinChannels) {
    throw BlockAbandoned("the working spectrum has " + std::to_string(r.un.N) +
                         " channels; at least " + std::to_string(kMinChannels) +
                         " are needed for the base line");
  }
  check_model_options(r);
  if (r.IOPT(5) != 0) check_connex_options(r);
}

// A spectrum of counts whose weighted channels all hold one value (0 for an
// empty one) has no line to fit: its counts or its axis are broken (a fold
// point far outside the recording re-centres every channel onto one). A block
// without counts (IOPT(10) = 1) computes on a spectrum of zeros by design, and
// a refit takes the spectrum the block before left: both are left alone.
void check_counts(const Records& r) {
  if (r.IOPT(10) != 0) return;
  const Un& u = r.un;
  int first = 0;
  int weighted = 0;
  for (int i = 1; i <= u.N; ++i) {
    if (r.deux.W(i) == 0.0f) continue;
    ++weighted;
    if (first == 0) {
      first = i;
    } else if (u.YEXP(i) != u.YEXP(first)) {
      return;
    }
  }
  if (first == 0) return;  // the zones check refuses this
  char value[32];
  std::snprintf(value, sizeof value, "%.9g", static_cast<double>(u.YEXP(first)));
  throw BlockAbandoned(std::string("the working spectrum is ") +
                       (u.YEXP(first) == 0.0f ? "empty" : "constant") + ": every one of its " +
                       std::to_string(weighted) + " fitted channels holds " + value +
                       " counts, nothing to fit; check the counts, the fold (ISYM, NPLI or the "
                       "fold point given) and the count offset IOPT(1)");
}

// Steps 14 to 18: the spectrum as fitted, its base line and weights.
void prepare(Records& r, const FitLayout& layout) {
  Un& u = r.un;
  // In 64 bits: a large offset must not overflow before it becomes a real.
  const real offset = static_cast<real>(static_cast<long long>(r.IOPT(1)) * 1000000LL);
  for (int i = 1; i <= u.N; ++i) u.YEXP(i) = u.YEXP(i) + offset;
  if (r.IOPT(10) == 1) {
    for (int i = 1; i <= u.N; ++i) u.YEXP(i) = 0.0f;
  }
  nivzer(r);
  if (r.deux.IZ(1) != 0) {
    poids(r);
    // Zones that leave fewer channels than parameters make the normal matrix
    // singular: the fit would report values without meaning.
    int weighted = 0;
    for (int i = 1; i <= u.N; ++i) weighted += r.deux.W(i) != 0.0f ? 1 : 0;
    if (weighted < u.NP) {
      throw BlockAbandoned("the excluded zones IZ leave " + std::to_string(weighted) + " of the " +
                           std::to_string(u.N) + " channels for " + std::to_string(u.NP) +
                           " fit parameters; at least as many channels" +
                           " as parameters are needed");
    }
  }
  check_counts(r);
  u.B(layout.base_line()) = r.deux.BASE;
}

// Step 20: ANORM becomes the inverse of the normal matrix.
void covariance(Records& r) {
  const int np = r.un.NP;
  real d = 0.0f;
  const std::vector<real> work =
      inverse_of_block(r.vir.ANORM.data(), decltype(Vir::ANORM)::rows, np, d);
  r.fig.singular = d == 0.0f;
  std::size_t k = 0;
  for (int j = 1; j <= np; ++j)
    for (int i = 1; i <= np; ++i) r.vir.ANORM(i, j) = work[k++];
}

// Step 21: final parameters with their standard deviations, and line tables.
void final_parameters(Records& r, const FitLayout& layout) {
  const std::span<const real> B(r.un.B.data(), static_cast<std::size_t>(layout.size()));
  if (r.blockv.thick) {
    // The line tables come with the model of all subspectra together.
    std::vector<real> ycalc(static_cast<std::size_t>(r.un.N));
    Evaluation e;
    e.transfer = true;
    evaluate(r, layout, B, ycalc, e);
    return;
  }
  transfer_block(r, layout, B);
  for (int l = 1; l <= r.un.NS; ++l) {
    transfer(r, layout, l, B);
    rth(r, l);
    Parhyp& p = r.parhyp;
    p.DI = r.th.PSUB(1, l);
    p.GA = r.th.PSUB(2, l);
    p.H1 = r.th.PSUB(3, l);
    graph(r, p.DI, p.GA, p.H1, r.un.N, l);
  }
}

// Step 23: the difference spectrum, its listing and its plot.
void difference(Records& r) {
  Un& u = r.un;
  for (int i = 1; i <= u.N; ++i) r.lect.ICOUNT(i) = trunc_count(u.YEXP(i) - u.YCALC(i));
  r.io.list(Io::kConsole, " iunits", r.report(), "io(6)", r.IOPT(6));
  if (r.IOPT(6) == 1) perf(r);
  if (r.IOPT(11) == 1) {
    for (int i = 1; i <= u.N; ++i) {
      u.YCALC(i) = static_cast<real>(r.lect.ICOUNT(i));
      u.YEXP(i) = static_cast<real>(r.lect.ICOUNT(i));
    }
    trace(r);
  }
}

// Step 24: the model as counts, in the report and in the calculated-spectrum
// file, which holds the last block that wrote it.
void model_listing(Records& r, const RunNames& names) {
  Un& u = r.un;
  for (int i = 1; i <= u.N; ++i) r.lect.ICOUNT(i) = trunc_count(u.YCALC(i));
  perf(r);
  const int calc_unit = r.unit.IUNIT(6);
  r.io.open(calc_unit, names.calc);
  {
    const ListingTo listing(r, calc_unit);
    perf(r);
  }
  r.io.close(calc_unit);
}

// A number of deviations as the console line gives it: 0.0073, 2.4.
std::string in_deviations(real v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2g", static_cast<double>(v));
  return buf;
}

}  // namespace

std::string convergence_line(const FitSummary& f, const FitLayout& layout) {
  const std::string value = f.largest_value != 0 ? layout.name(f.largest_value) : "";
  const std::string step = "(largest step " + in_deviations(f.largest_step) + " sd, " + value + ")";
  const bool stopped = f.reason == StopReason::converged;
  switch (f.convergence) {
    case Convergence::sigma:
      return "CONVERGED: the last pass moved every value by less than 0.01 of its deviation " +
             step + (stopped ? "" : ", though the fit reached the pass limit");
    case Convergence::cycle:
      return "CONVERGED: the last passes go between two points within 0.01 of each value's "
             "deviation " +
             step + (stopped ? "" : ", though the fit reached the pass limit");
    case Convergence::stalled:
      return "NOT CONVERGED: the last passes go between two points, " + value + " by " +
             in_deviations(f.largest_step) + " of its deviation";
    case Convergence::moving:
      return "NOT CONVERGED: " + value + " still moved by " + in_deviations(f.largest_step) +
             " of its deviation in the last pass" +
             (stopped ? " when the stop rule ended the fit" : "");
    case Convergence::undetermined:
      break;
  }
  return "CONVERGENCE UNDETERMINED: no step, or a deviation that is not a positive number";
}

void judge_fit(Records& r, Block& b) {
  const int NP = b.layout.size();
  std::vector<real> sd;
  // Deviations of a normal matrix that could not be inverted judge nothing.
  if (!r.fig.singular) {
    for (int m = 1; m <= NP; ++m) sd.push_back(standard_deviation(r, m));
  }
  judge_convergence(b.fit, sd);
  // A run with the fit options the program has always had keeps its console
  // as it always was; the JSON document has the judgement of every fit.
  if (b.fit_options.defaults()) return;
  r.io.write_text(Io::kConsole, " " + convergence_line(b.fit, b.layout) + "\n");
}

void prepare_fit(Records& r, Block& b) {
  check_block(r);
  prepare(r, b.layout);
  // The records show the limit and tolerance the fit runs with.
  r.comp.NMAX = b.fit_options.max_passes;
  r.parhyp.TOL = b.fit_options.tolerance;
}

namespace {

// A fit is reported only when it ended on finite values with a finite QUI2,
// and, on counts of the block's own, with a QUI2 above 0: a sum of squares of
// exactly 0 over channels with counts means the counts or the axis are
// broken, not a perfect model. (Without counts, IOPT(10) = 1, QUI2 is 0 by
// design.)
void check_result(const Records& r) {
  const Un& u = r.un;
  const auto text = [](real v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
    return std::string(b);
  };
  const std::string check = "; check the velocity step CN, the counts and the start values";
  for (int m = 1; m <= u.NP; ++m) {
    if (!std::isfinite(u.B(m))) {
      throw BlockAbandoned("the fit ended on B(" + std::to_string(m) + ") = " + text(u.B(m)) +
                           ", not a finite number; no fit is reported" + check);
    }
  }
  const int dof = u.N - u.NP;
  if (dof <= 0) return;
  const real QUI2 = chi_square(r).Q / static_cast<real>(dof);
  if (!std::isfinite(QUI2)) {
    throw BlockAbandoned("the fit ended with QUI2 = " + text(QUI2) +
                         ", not a finite number; no fit is reported" + check);
  }
  if (QUI2 == 0.0f && r.IOPT(10) == 0) {
    throw BlockAbandoned(
        "the fit ended with QUI2 = 0 exactly on counts: the model meets every count, which "
        "counts do not; no fit is reported" +
        check);
  }
}

}  // namespace

void report_fit(Records& r, Block& b, const RunNames& names) {
  const FitLayout& layout = b.layout;
  final_parameters(r, layout);
  check_result(r);
  sortie(r, layout, [&r, &b] { write_alpha_shifts(r, b); });
  ctrad(r);
  b.fit.QUI2 = r.fig.QUI2;
  const ChiSquare chi2 = chi_square(r);
  b.fit.chi2 = chi2.Q;
  b.fit.channels = chi2.channels;
  if (r.IOPT(6) != 0 || r.IOPT(11) != 0) difference(r);
  if (r.IOPT(7) != 0) model_listing(r, names);
  if (b.fit_options.correlations) write_correlations(r, layout, b.number);
  b.warnings = fit_warnings(r, b);
  write_warnings(r, b);
}

void fit_block(Records& r, Block& b, const RunNames& names, const CalibrationBook* book) {
  const FitLayout& layout = b.layout;
  prepare_fit(r, b);
  b.bounds = block_bounds(r, b);
  choose_start(r, b, book);
  Un& u = r.un;
  b.fit = mamagt(
      r, u.FITA.data(), decltype(Un::FITA)::rows, u.B.data(), u.YEXP.data(), u.N, layout.size(),
      b.fit_options, [&r, &layout] { calc(r, layout); }, r.deux.W.data(),
      [&r](int pass, std::span<const real> B, bool cut) { write_pass(r, pass, B, cut); },
      b.bounds ? &*b.bounds : nullptr);
  r.comp.NPASS = b.fit.passes;
  covariance(r);
  if (b.fit.reason == StopReason::pass_limit && r.fig.singular) b.fit.reason = StopReason::singular;
  judge_fit(r, b);
  report_fit(r, b, names);
}

}  // namespace hf
