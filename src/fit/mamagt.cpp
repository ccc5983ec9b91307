// mamagt: damped least squares. Each pass tells the observer, makes the stop
// test of the options and has the model evaluated at B into A (columns 1..NP
// derivatives, NP+2 the calculated spectrum); each step solves the normal
// equations scaled to unit diagonal with LAMBDA added to it. Leaves the last
// sum of squares in vir.SSQ and the unscaled normal matrix of the last
// formation in vir.ANORM; its only message goes to the report. The normal
// matrix and the gradient are formed in a work matrix of NP rows beside A, so
// their solution does not stride through A's long columns; A is only read.
#include "fit/mamagt.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "fit/bounds.hpp"
#include "fit/layout.hpp"
#include "fit/minv.hpp"
#include "model/channel_sums.hpp"

namespace hf {

namespace {

// The sigma stop rule, after a step from BSAVE to B: every parameter moved by
// less than 0.01 of its standard deviation, from the inverse of the normal
// matrix of the step (still in vir.ANORM) and the sum of squares of the point
// reached (vir.SSQ), as the report would give them if the fit stopped here.
bool moved_within_sigma(const Records& r, const real* B, const real* BSAVE, int N, int NP) {
  real D = 0.0f;
  const std::vector<real> inverse =
      inverse_of_block(r.vir.ANORM.data(), decltype(Vir::ANORM)::rows, NP, D);
  for (int m = 0; m < NP; ++m) {
    const real mm = inverse[static_cast<std::size_t>(m) * static_cast<std::size_t>(NP + 1)];
    const real sd = standard_deviation(mm, r.vir.SSQ, N, NP);
    if (!(std::fabs(B[m] - BSAVE[m]) < 0.01f * sd)) return false;
  }
  return true;
}

}  // namespace

Damping::Point Damping::take(real S, real foreseen) {
  ++counted_;
  if (counted_ == 1) {
    SOLD_ = S;
    return Point::first;
  }
  if (S < SOLD_) {
    if (rule_ == StopRule::sigma) {
      const real rho = (SOLD_ - S) / foreseen;
      const real t = 2.0f * rho - 1.0f;
      // A gain that cannot be judged (nothing foreseen) counts as none.
      const real factor = foreseen > 0.0f && std::isfinite(rho) ? 1.0f - t * t * t : 2.0f;
      LAMBDA_ = LAMBDA_ * std::max(1.0f / 3.0f, std::min(factor, 2.0f));
      rise_ = 5.0f;
    } else {
      LAMBDA_ = LAMBDA_ / 5.0f;
    }
    SOLD_ = S;
    return Point::lower;
  }
  if (rule_ == StopRule::sigma) {
    LAMBDA_ = LAMBDA_ * rise_;
    rise_ = rise_ * 2.0f;
  } else {
    LAMBDA_ = LAMBDA_ * 5.0f;
  }
  --counted_;
  return Point::higher;
}

real foreseen_fall(std::span<const real> g, std::span<const real> d, real LAMBDA) {
  real gd = 0.0f;
  real dd = 0.0f;
  for (std::size_t i = 0; i < d.size(); ++i) {
    gd = gd + g[i] * d[i];
    dd = dd + d[i] * d[i];
  }
  return gd + LAMBDA * dd;
}

void PassTail::take(std::span<const real> B) {
  if (points_.size() == 4) points_.erase(points_.begin());
  points_.emplace_back(B.begin(), B.end());
}

bool PassTail::cycle() const {
  return points_.size() == 4 && points_[3] == points_[1] && points_[2] == points_[0];
}

std::vector<real> PassTail::last_step() const {
  std::vector<real> step;
  const std::size_t n = points_.size();
  if (n < 2) return step;
  for (std::size_t i = 0; i < points_[n - 1].size(); ++i)
    step.push_back(points_[n - 1][i] - points_[n - 2][i]);
  return step;
}

bool pass_stops(bool cut, int pass, std::span<const real> B, std::span<const real> BOLD,
                const FitOptions& options, FitSummary& summary) {
  if (cut) {
    summary.reason = StopReason::pass_limit;
    return true;
  }
  return options.stop == StopRule::relative && pass > 1 &&
         relative_change_below(B, BOLD, options.tolerance);
}

bool relative_change_below(std::span<const real> B, std::span<const real> BOLD, real TOL) {
  // The small constant lets a parameter at 0 take part: staying at 0 is a
  // change of 0.
  for (std::size_t i = 0; i < B.size(); ++i) {
    const real rel = std::fabs(B[i] - BOLD[i]) / (std::fabs(B[i]) + 0.00001f);
    if (!(rel < TOL)) return false;
  }
  return true;
}

FitSummary mamagt(Records& r, const real* A, int IA, real* B, const real* YEXP, int N, int NP,
                  const FitOptions& options, const Model& model, const real* W,
                  const PassObserver& observer, const ParameterBounds* bounds) {
  assert(NP >= 1 && NP <= kMaxParams && N >= 1 && N <= IA);
  // A bounded fit starts inside its bounds.
  std::optional<BoundedSteps> bounded;
  if (bounds != nullptr) {
    bounds->project(B, NP);
    bounded.emplace(*bounds, NP);
  }
  auto col = [A, IA](int j) -> const real* { return A + static_cast<std::size_t>(IA * (j - 1)); };
  const int NP1 = NP + 1;
  const int NP2 = NP + 2;
  // The normal matrix in columns 1..NP and the gradient (then the step) in
  // column NP+1, NP rows each.
  std::vector<real> M(static_cast<std::size_t>(NP) * static_cast<std::size_t>(NP1));
  auto a = [&M, NP](int i, int j) -> real& {
    return M[static_cast<std::size_t>((i - 1) + NP * (j - 1))];
  };

  // The scale factors.
  std::array<real, kMaxParams> D{};
  // The point before the last step; also the solver's permutation record.
  std::array<real, kMaxParams> BSAVE{};
  // Columns 1..NP of A by channel: row k holds A(k+1, 1..NP), then zeros;
  // the residuals of the channels; the gradient and the rows of the normal
  // matrix, of the same length.
  const auto stride = static_cast<std::size_t>(normal_stride(NP));
  std::vector<real> rows(static_cast<std::size_t>(N) * stride, 0.0f);
  std::vector<real> residual(static_cast<std::size_t>(N));
  std::vector<real> gradient(stride);
  std::vector<real> square(static_cast<std::size_t>(NP) * stride);
  const VectorUnit unit = widest_vector_unit();
  auto row = [&rows, stride](int k) { return rows.data() + static_cast<std::size_t>(k) * stride; };

  for (int j = 1; j <= NP; ++j) {
    for (int i = 1; i <= NP; ++i) r.vir.ANORM(i, j) = 0.0f;
  }
  Damping damping(options.stop);
  // The sigma rule's damping: the scaled gradient of the last step and the
  // fall of S it foresaw.
  std::vector<real> scaled_gradient(static_cast<std::size_t>(NP));
  std::vector<real> scaled_step(static_cast<std::size_t>(NP));
  real foreseen = 0.0f;

  FitSummary summary;
  summary.options = options;
  // One pass: the observer, the stop test against the B of the pass before,
  // then the model at B whatever the test says.
  std::array<real, kMaxParams> BOLD{};
  PassTail tail;
  int npass = 0;
  auto pass = [&]() {
    const std::span<const real> b(B, static_cast<std::size_t>(NP));
    const bool cut = npass >= options.max_passes;
    if (observer) observer(npass, b, cut);
    tail.take(b);
    const bool stop =
        pass_stops(cut, npass, b, std::span<const real>(BOLD.data(), b.size()), options, summary);
    for (int i = 0; i < NP; ++i) BOLD[static_cast<std::size_t>(i)] = B[i];
    model();
    ++npass;
    return stop;
  };
  auto done = [&]() {
    summary.passes = npass;
    summary.last_step = tail.last_step();
    summary.cycle = tail.cycle();
    summary.SSQ = r.vir.SSQ;
    return summary;
  };

  for (;;) {
    if (pass()) return done();

    const real* ycalc = col(NP2);
    real S = 0.0f;
    for (int k = 0; k < N; ++k) {
      const real d = YEXP[k] - ycalc[k];
      S = S + W[k] * (d * d);
    }
    r.vir.SSQ = S;

    const Damping::Point point = damping.take(S, foreseen);
    if (point == Damping::Point::lower) {
      if (options.stop == StopRule::sigma && moved_within_sigma(r, B, BSAVE.data(), N, NP))
        return done();
    } else if (point == Damping::Point::higher) {
      // Rejected: back to the last accepted point, whose derivatives the
      // model recomputes; the system is rebuilt there with more damping. A
      // step too small to matter that still does not lower S shows the fit at
      // its minimum, within the rounding of S: the sigma rule stops there.
      const bool small =
          options.stop == StopRule::sigma && moved_within_sigma(r, B, BSAVE.data(), N, NP);
      for (int i = 0; i < NP; ++i) B[i] = BSAVE[static_cast<std::size_t>(i)];
      // Back at that point, the sigma rule also stops when the step given up
      // is the one given up before (the damping no longer changes it): the
      // passes go between two points.
      if (pass() || small || (options.stop == StopRule::sigma && tail.cycle())) return done();
    }

    // The gradient and the normal matrix from a copy of the columns by
    // channel: the sums run side by side over the parameters, each still
    // taken alone over the channels in order.
    for (int i = 0; i < NP; ++i) {
      const real* ai = col(i + 1);
      for (int k = 0; k < N; ++k) row(k)[i] = ai[k];
    }
    for (int k = 0; k < N; ++k) residual[static_cast<std::size_t>(k)] = YEXP[k] - ycalc[k];
    normal_sums(unit, rows.data(), N, NP, static_cast<int>(stride), residual.data(), W,
                gradient.data(), square.data());
    // The sums with the smaller index first, as the matrix is symmetric.
    for (int i = 1; i <= NP; ++i) {
      a(i, NP1) = gradient[static_cast<std::size_t>(i - 1)];
      for (int j = i; j <= NP; ++j) {
        const real v =
            square[static_cast<std::size_t>(i - 1) * stride + static_cast<std::size_t>(j - 1)];
        a(i, j) = v;
        a(j, i) = v;
      }
    }

    for (int j = 1; j <= NP; ++j) {
      for (int i = 1; i <= NP; ++i) r.vir.ANORM(i, j) = a(i, j);
    }

    for (int i = 1; i <= NP; ++i) {
      const real Mii = a(i, i);
      if (Mii == 0.0f) {
        r.io.write(r.report(), "(1X,45H LA FONCTION EST INDEPENDANTE DU PARAMETRE NO,I4)", i);
        summary.reason = StopReason::no_effect;
        summary.parameter = i;
        return done();
      }
      const real Di = std::sqrt(Mii);
      D[static_cast<std::size_t>(i - 1)] = Di;
      a(i, NP1) = a(i, NP1) / Di;
    }

    for (int i = 1; i <= NP; ++i) {
      const real Di = D[static_cast<std::size_t>(i - 1)];
      for (int j = 1; j <= NP; ++j) {
        if (i < j) {
          a(i, j) = a(i, j) / (Di * D[static_cast<std::size_t>(j - 1)]);
        } else if (i == j) {
          a(i, i) = 1.0f + damping.LAMBDA();
        } else {
          a(i, j) = a(j, i);
        }
      }
    }

    if (bounds != nullptr) hold_on_bounds(*bounds, B, M.data(), NP);

    if (options.stop == StopRule::sigma) {
      for (int i = 1; i <= NP; ++i) scaled_gradient[static_cast<std::size_t>(i - 1)] = a(i, NP1);
    }
    int IERR = 0;
    alsb(M.data(), NP, NP, 1, BSAVE.data(), IERR, &r.io, r.report());
    ++summary.solves;
    summary.IERR = IERR;
    if (IERR != 0) ++summary.failed_solves;
    if (options.stop == StopRule::sigma) {
      for (int i = 1; i <= NP; ++i) scaled_step[static_cast<std::size_t>(i - 1)] = a(i, NP1);
      foreseen = foreseen_fall(scaled_gradient, scaled_step, damping.LAMBDA());
    }

    for (int i = 1; i <= NP; ++i) {
      a(i, NP1) = a(i, NP1) / D[static_cast<std::size_t>(i - 1)];
      BSAVE[static_cast<std::size_t>(i - 1)] = B[i - 1];
      B[i - 1] = B[i - 1] + a(i, NP1);
    }
    if (bounded) bounded->take(B, BSAVE.data());
  }
}

}  // namespace hf
