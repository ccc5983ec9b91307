// Reduced chi-square of the fit: the deviations of YCALC from YEXP, weighted by
// W and divided by the counts, over N - NP degrees of freedom (less those the
// fit takes beyond B, fig.dof_taken). Reads YEXP, YCALC, W, N, NP; writes the QUI2 line of the
// report and r.fig.QUI2.
#include "report/ctrad.hpp"

namespace hf {

ChiSquare chi_square(const Records& r) {
  const Un& un = r.un;
  ChiSquare c;
  for (int i = 1; i <= un.N; ++i) {
    if (un.YEXP(i) != 0.0f) {
      const real d = un.YCALC(i) - un.YEXP(i);
      c.Q = c.Q + d * d * r.deux.W(i) / un.YEXP(i);
      if (r.deux.W(i) != 0.0f) ++c.channels;
    }
  }
  return c;
}

void ctrad(Records& r) {
  const Un& un = r.un;
  const real Q = chi_square(r).Q;
  const int dof = un.N - un.NP - r.fig.dof_taken;
  if (dof <= 0) {
    // No degree of freedom: QUI2 is set to 0 and the line says why instead.
    r.fig.QUI2 = 0.0f;
    r.io.write(r.report(), "(/,/,60X,'QUI2 NON DEFINI, N - NP =',I4,' DEGRES DE LIBERTE')", dof);
    return;
  }
  const real QUI2 = Q / static_cast<real>(dof);
  r.fig.QUI2 = QUI2;
  r.io.write(r.report(), "(/,/,60X,'QUI2 =',F13.8)", QUI2);
}

}  // namespace hf
