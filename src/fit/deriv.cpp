// deriv: subspectrum l of the model. Always carries its adjusted entries from
// un.B into th.PSUB/th.GVT with their standard deviations (vir.SIGP/SIGG, from
// vir.ANORM and vir.SSQ; 0 for the entries not adjusted). Outside mode 1 it
// also subtracts its line spectrum from YCALC and adds its numerical
// derivatives into the columns of un.FITA.
#include "fit/deriv.hpp"

#include <array>
#include <cmath>
#include <cstddef>

#include "model/graph.hpp"
#include "model/gvar.hpp"
#include "model/rth.hpp"
#include "structure/connex.hpp"

namespace hf {

namespace {

// Standard deviation of the fit parameter at position m. Without degrees of
// freedom (N <= NP) there is no estimate of the scatter: 0 is written.
real standard_deviation(const Records& r, int m) {
  const int dof = r.un.N - r.un.NP;
  if (dof <= 0) return 0.0f;
  return std::sqrt(std::fabs(r.vir.ANORM(m, m)) * r.vir.SSQ / static_cast<real>(dof));
}

}  // namespace

void deriv(Records& r, int l, int mode) {
  Th& th = r.th;
  Un& un = r.un;

  // A value the fit does not adjust in this block has no standard deviation:
  // 0, not what an earlier block left. A tied value (flag 2) has that of the
  // parameter it shares; one the spin-structure generator computes (flag 3)
  // has none.
  for (int k = 1; k <= 10; ++k) {
    const int nb = th.NB(k, l);
    r.vir.SIGP(k, l) = 0.0f;
    if (nb == 1 || nb == 2) {
      const int m = r.add.IPAR(k, l);
      th.PSUB(k, l) = un.B(m);
      r.vir.SIGP(k, l) = standard_deviation(r, m);
    } else if (nb == 3 && r.IOPT(5) != 0) {
      connex(r);
    }
  }
  if (r.IOPT(9) == 1) {
    th.PSUB(9, l) = th.PSUB(7, l);
    th.PSUB(10, l) = th.PSUB(8, l);
  }
  for (int j = 1; j <= 8; ++j) {
    th.GVT(j, l) = th.PSUB(2, l);
    r.vir.SIGG(j, l) = 0.0f;
    if (th.NBG(j, l) != 0) {
      const int m = r.add.IPARG(j, l);
      th.GVT(j, l) = un.B(m);
      r.vir.SIGG(j, l) = standard_deviation(r, m);
    }
  }
  // A width copied from its leading line carries the leading line's deviation.
  const bool tied_widths = th.IOGV(l) != 0;
  if (tied_widths) {
    gvar(r, l);
    tie_lines(r.vir.SIGG, th.IOGV(l), l);
  }
  if (mode == 1) return;

  const int N = un.N;
  const real DI = th.PSUB(1, l);
  const real GA = th.PSUB(2, l);
  const real H1 = th.PSUB(3, l);
  const real CN = r.gra.CN;
  const real* YSUB = r.gra.YSUB.data();
  real* ycalc = un.FITA.column(un.NP + 2);

  rth(r, l);
  graph(r, DI, GA, H1, N, l);
  std::array<real, 256> S0;
  for (int i = 0; i < N; ++i) {
    S0[static_cast<std::size_t>(i)] = YSUB[i];
    ycalc[i] = ycalc[i] - YSUB[i];
  }

  // Single-line widths: forward difference; each width owns its column.
  for (int j = 1; j <= 8; ++j) {
    if (th.NBG(j, l) == 0) continue;
    const int m = r.add.IPARG(j, l);
    const real h = 0.001f * CN;
    th.GVT(j, l) = un.B(m) + h;
    if (tied_widths) gvar(r, l);
    graph(r, DI, GA, H1, N, l);
    real* c = un.FITA.column(m);
    for (int i = 0; i < N; ++i) c[i] = (S0[static_cast<std::size_t>(i)] - YSUB[i]) / h;
    th.GVT(j, l) = un.B(m);
    if (tied_widths) gvar(r, l);
  }

  // Parameters: central differences, minus side first; the columns are
  // accumulated because tied subspectra share a position in B.
  std::array<real, 256> qminus;
  for (int k = 1; k <= 10; ++k) {
    const int nb = th.NB(k, l);
    if (nb != 1 && nb != 2) continue;
    real* c = un.FITA.column(r.add.IPAR(k, l));

    if (k == 3) {
      // YSUB is proportional to H1, so its derivative is -YSUB/H1 without a
      // new evaluation. At H1 = 0 that quotient is undefined: the derivative
      // is then the spectrum of unit height.
      if (H1 != 0.0f) {
        for (int i = 0; i < N; ++i) {
          const real q = -S0[static_cast<std::size_t>(i)] / H1;
          c[i] = c[i] + (q + q) / 2.0f;
        }
      } else {
        graph(r, DI, GA, 1.0f, N, l);
        for (int i = 0; i < N; ++i) {
          const real q = -YSUB[i];
          c[i] = c[i] + (q + q) / 2.0f;
        }
      }
      continue;
    }

    for (int side = 0; side < 2; ++side) {
      const real s = side == 0 ? -1.0f : 1.0f;
      real step;
      if (k == 1) {
        step = s * 0.001f * CN;
        graph(r, DI + step, GA, H1, N, l);
      } else if (k == 2) {
        step = s * 0.001f * CN;
        graph(r, DI, GA + step, H1, N, l);
      } else {
        step = s * 0.01f;
        th.PSUB(k, l) = th.PSUB(k, l) + step;
        rth(r, l);
        th.PSUB(k, l) = th.PSUB(k, l) - step;
        graph(r, DI, GA, H1, N, l);
      }
      if (side == 0) {
        for (int i = 0; i < N; ++i) {
          qminus[static_cast<std::size_t>(i)] = (S0[static_cast<std::size_t>(i)] - YSUB[i]) / step;
        }
      } else {
        for (int i = 0; i < N; ++i) {
          const real qplus = (S0[static_cast<std::size_t>(i)] - YSUB[i]) / step;
          c[i] = c[i] + (qminus[static_cast<std::size_t>(i)] + qplus) / 2.0f;
        }
      }
    }
  }
}

}  // namespace hf
