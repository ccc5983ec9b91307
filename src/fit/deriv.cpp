// deriv: subspectrum l of the model. transfer carries its adjusted entries
// from B into th.PSUB/th.GVT with their standard deviations (vir.SIGP/SIGG,
// from vir.ANORM and vir.SSQ; 0 for the entries not adjusted); derivatives, once the model
// evaluation has subtracted its line spectrum from YCALC, adds its numerical derivatives into the
// columns of un.FITA.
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

real at(std::span<const real> B, int m) { return B[static_cast<std::size_t>(m - 1)]; }

}  // namespace

void transfer(Records& r, const FitLayout& layout, int l, std::span<const real> B) {
  Th& th = r.th;
  // A value the fit does not adjust in this block has no standard deviation:
  // 0, not what an earlier block left. A tied value (flag 2) has that of the
  // parameter it shares; one the spin-structure generator computes (flag 3)
  // has none.
  for (int k = 1; k <= 10; ++k) {
    r.vir.SIGP(k, l) = 0.0f;
    if (const int m = layout.value(k, l); m != 0) {
      th.PSUB(k, l) = at(B, m);
      r.vir.SIGP(k, l) = standard_deviation(r, m);
    } else if (th.NB(k, l) == 3 && r.IOPT(5) != 0) {
      connex(r);
    }
  }
  r.texture.SIGC(l) = 0.0f;
  if (const int m = layout.texture(l); m != 0) {
    r.texture.C(l) = at(B, m);
    r.texture.SIGC(l) = standard_deviation(r, m);
  }
  if (r.IOPT(9) == 1) {
    th.PSUB(9, l) = th.PSUB(7, l);
    th.PSUB(10, l) = th.PSUB(8, l);
  }
  for (int j = 1; j <= 8; ++j) {
    th.GVT(j, l) = th.PSUB(2, l);
    r.vir.SIGG(j, l) = 0.0f;
    if (const int m = layout.width(j, l); m != 0) {
      th.GVT(j, l) = at(B, m);
      r.vir.SIGG(j, l) = standard_deviation(r, m);
    }
  }
  // A width copied from its leading line carries the leading line's deviation.
  if (th.IOGV(l) != 0) {
    gvar(r, l);
    tie_lines(r.vir.SIGG, th.IOGV(l), l);
  }
}

void transfer_block(Records& r, const FitLayout& layout, std::span<const real> B) {
  for (int k = 1; k <= 4; ++k) {
    r.blockv.SIGV(k) = 0.0f;
    if (const int m = layout.block_value(k); m != 0) {
      r.blockv.V(k) = at(B, m);
      r.blockv.SIGV(k) = standard_deviation(r, m);
    }
  }
}

void derivatives(Records& r, const FitLayout& layout, int l, std::span<const real> B) {
  Th& th = r.th;
  Un& un = r.un;
  const int N = un.N;
  const real DI = th.PSUB(1, l);
  const real GA = th.PSUB(2, l);
  const real H1 = th.PSUB(3, l);
  const real CN = r.gra.CN;
  const real* YSUB = r.gra.YSUB.data();
  const bool tied_widths = th.IOGV(l) != 0;

  std::array<real, kMaxChannels> S0;
  for (int i = 0; i < N; ++i) S0[static_cast<std::size_t>(i)] = YSUB[i];

  // Single-line widths: forward difference; each width owns its column.
  for (int j = 1; j <= 8; ++j) {
    const int m = layout.width(j, l);
    if (m == 0) continue;
    const real h = 0.001f * CN;
    th.GVT(j, l) = at(B, m) + h;
    if (tied_widths) gvar(r, l);
    graph(r, DI, GA, H1, N, l);
    real* c = un.FITA.column(m);
    for (int i = 0; i < N; ++i) c[i] = (S0[static_cast<std::size_t>(i)] - YSUB[i]) / h;
    th.GVT(j, l) = at(B, m);
    if (tied_widths) gvar(r, l);
  }

  // Parameters: central differences, minus side first; the columns are
  // accumulated because tied subspectra share a position in B. With YSUB at
  // the value moved by `step`, one side of the difference into column c.
  std::array<real, kMaxChannels> qminus;
  const auto difference = [&](real* c, int side, real step) {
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
  };
  for (int k = 1; k <= 10; ++k) {
    const int m = layout.value(k, l);
    if (m == 0) continue;
    real* c = un.FITA.column(m);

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
      difference(c, side, step);
    }
  }

  // The texture, as the values of the pattern (its step 0.01).
  if (const int m = layout.texture(l); m != 0) {
    real* c = un.FITA.column(m);
    real& C = r.texture.C(l);
    const real C0 = C;
    for (int side = 0; side < 2; ++side) {
      const real step = side == 0 ? -0.01f : 0.01f;
      C = C0 + step;
      rth(r, l);
      graph(r, DI, GA, H1, N, l);
      difference(c, side, step);
    }
    C = C0;
  }
}

}  // namespace hf
