// calc: one pass of the fit. Writes the pass number and B to the report (B
// also to the console), decides whether the minimiser must stop (pass limit
// NMAX or relative change below TOL), then evaluates YCALC and the derivative
// columns of FITA at B: base line, subspectra through deriv, background.
// Reads and writes comp.NPASS and calc.BOLD; sets calc.cut_by_nmax.
#include "fit/calc.hpp"

#include <cassert>
#include <cmath>
#include <span>

#include "fit/deriv.hpp"

namespace hf {

bool calc(Records& r, real& TOL) {
  Un& un = r.un;
  const int NP = un.NP;
  const int N = un.N;
  int& NPASS = r.comp.NPASS;
  const int NMAX = r.comp.NMAX;

  r.io.write(r.report(), "(1X,'  NUMERO DU PASSAGE ',I6)", NPASS);
  const std::span<const real> b(un.B.data(), static_cast<std::size_t>(NP));
  r.io.write(r.report(), "(1X,' B CALC ',8E12.5)", b);
  r.io.write(Io::kConsole, "(1X,' B CALC ',8E12.5)", b);
  if (NPASS == NMAX) r.io.write(r.report(), "(1X,' COUPURE   PAR    NMAX ')");

  bool stop = false;
  r.calc.cut_by_nmax = false;
  if (NPASS >= NMAX) {
    stop = true;
    r.calc.cut_by_nmax = true;
  } else if (NPASS > 1) {
    // The small constant lets a parameter at 0 take part: staying at 0 is a
    // change of 0.
    stop = true;
    for (int i = 1; i <= NP; ++i) {
      const real rel = std::fabs(un.B(i) - r.calc.BOLD(i)) / (std::fabs(un.B(i)) + 0.00001f);
      if (!(rel < TOL)) {
        stop = false;
        break;
      }
    }
  }
  for (int i = 1; i <= NP; ++i) r.calc.BOLD(i) = un.B(i);

  const real base = un.B(NP);
  real* ycalc = un.FITA.column(NP + 2);
  for (int m = 1; m <= NP - 1; ++m) {
    real* c = un.FITA.column(m);
    for (int i = 0; i < N; ++i) c[i] = 0.0f;
  }
  real* cbase = un.FITA.column(NP);
  for (int i = 0; i < N; ++i) {
    ycalc[i] = base;
    cbase[i] = 1.0f;
  }

  for (int l = 1; l <= un.NS; ++l) deriv(r, l, 0);

  const int mode = r.IOPT(4);
  if (mode == 1) {
    for (int i = 1; i <= N; ++i) ycalc[i - 1] = ycalc[i - 1] + un.HBRUIT * un.BRUIT(i);
  } else if (mode != 0) {
    assert(NP >= 2);
    const real hb = un.B(NP - 1);
    real* cb = un.FITA.column(NP - 1);
    for (int i = 1; i <= N; ++i) {
      ycalc[i - 1] = ycalc[i - 1] + hb * un.BRUIT(i);
      cb[i - 1] = un.BRUIT(i);
    }
  }

  ++NPASS;
  return stop;
}

}  // namespace hf
