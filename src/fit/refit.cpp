/*
 * Runs fits that write nothing, on records owned by this object. The constructor sends console,
 * error and report output to streams that are never read, and copies the counts once. Each fit
 * loads its counts and start into the records and runs mamagt with calc as the model, passing the
 * bounds when there are any. It then copies B out and transfers it for each l from 1 to NS. model
 * evaluates the spectrum at any B without fitting.
 */
#include "fit/refit.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "fit/calc.hpp"
#include "fit/deriv.hpp"
#include "fit/evaluate.hpp"
#include "fit/mamagt.hpp"

namespace hf {

bool Refit::Result::usable() const {
  // A result outside the bounds is never usable, however the fit ended, while a fit ended by the
  // pass limit still counts.
  if (!inside) return false;
  if (fit.reason == StopReason::no_effect || !std::isfinite(fit.SSQ)) return false;
  return std::all_of(B.begin(), B.end(), [](real x) { return std::isfinite(x); });
}

Refit::Refit(std::unique_ptr<Records> r, const FitLayout& layout, const FitOptions& options,
             ParameterBounds bounds)
    : r_(std::move(r)), layout_(layout), options_(options), bounds_(std::move(bounds)) {
  r_->io.set_console(discard_);
  r_->io.set_error(discard_);
  r_->io.attach(r_->report(), std::make_unique<std::ostringstream>());
  r_->comp.NMAX = options.max_passes;
  r_->parhyp.TOL = options.tolerance;
  yexp_.assign(r_->un.YEXP.data(), r_->un.YEXP.data() + r_->un.N);
}

Refit::Result Refit::fit(std::span<const real> start, std::span<const real> yexp) {
  Records& r = *r_;
  Un& u = r.un;
  const int NP = layout_.size();
  // The messages of the last fit (a parameter without effect, a singular
  // solve) are not kept.
  static_cast<std::ostringstream&>(r.io.out(r.report())).str({});
  // yexp is taken to hold N values and start NP; the copies do not check their sizes.
  std::copy(yexp.begin(), yexp.end(), u.YEXP.data());
  std::copy(start.begin(), start.end(), u.B.data());
  Result out;
  out.fit = mamagt(
      r, u.FITA.data(), decltype(Un::FITA)::rows, u.B.data(), u.YEXP.data(), u.N, NP, options_,
      [&r, this] { calc(r, layout_); }, r.deux.W.data(), {}, bounds_.empty() ? nullptr : &bounds_);
  out.B.assign(u.B.data(), u.B.data() + NP);
  out.inside = bounds_.empty() || bounds_.inside(out.B);
  const std::span<const real> B(out.B);
  for (int l = 1; l <= u.NS; ++l) transfer(r, layout_, l, B);
  return out;
}

Refit::Result Refit::fit(std::span<const real> start) { return fit(start, yexp_); }

std::vector<real> Refit::model(std::span<const real> B) {
  std::vector<real> y(static_cast<std::size_t>(r_->un.N));
  Evaluation e;
  e.transfer = true;
  evaluate(*r_, layout_, B, y, e);
  return y;
}

}  // namespace hf
