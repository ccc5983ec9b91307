// calc: the model of the fit at the current B. YCALC and the derivative
// columns of un.FITA are prepared (base line), every subspectrum is evaluated
// and differentiated in turn (evaluate, deriv), then the background column is
// set. The pass lines that go with each evaluation are written by write_pass.
#include "fit/calc.hpp"

#include <algorithm>

#include "fit/deriv.hpp"
#include "fit/evaluate.hpp"

namespace hf {

void calc(Records& r, const FitLayout& layout) {
  Un& un = r.un;
  const int N = un.N;
  const int NP = layout.size();
  const auto n = static_cast<std::size_t>(N);
  // This evaluation writes rows 1..N: raz clears them.
  un.FITA_rows = std::max(un.FITA_rows, N);
  for (int m = 1; m <= NP; ++m) {
    const real d = m == layout.base_line() ? 1.0f : 0.0f;
    real* c = un.FITA.column(m);
    for (std::size_t i = 0; i < n; ++i) c[i] = d;
  }

  const std::span<const real> B(un.B.data(), static_cast<std::size_t>(NP));
  Evaluation e;
  e.transfer = true;
  e.after = [&](int l) { derivatives(r, layout, l, B); };
  evaluate(r, layout, B, std::span<real>(un.FITA.column(NP + 2), n), e);

  if (const int m = layout.background(); m != 0) {
    real* c = un.FITA.column(m);
    for (std::size_t i = 0; i < n; ++i) c[i] = un.BRUIT.data()[i];
  }
}

void write_pass(Records& r, int pass, std::span<const real> B, bool cut) {
  r.io.write(r.report(), "(1X,'  NUMERO DU PASSAGE ',I6)", pass);
  r.io.write(r.report(), "(1X,' B CALC ',8E12.5)", B);
  r.io.write(Io::kConsole, "(1X,' B CALC ',8E12.5)", B);
  if (cut) r.io.write(r.report(), "(1X,' COUPURE   PAR    NMAX ')");
}

}  // namespace hf
