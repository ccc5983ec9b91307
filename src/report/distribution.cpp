// Distribution summary, the last part of the fit report.
#include "report/distribution.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace hf {

int bar_position(real share) {
  // Cells run from 1 to 72. Positions above 72 or below -20 go to the zero
  // line 2; so do those between -20 and 0, which have no cell either (a share
  // between -5.75 % exclusive and -0.5 % inclusive). Testing the real before
  // truncating also keeps huge or undefined shares out of the integer range.
  const real x = 4.0f * share + 1.0f;
  if (!(x > -1.0f && x < 72.0f)) return 2;
  return static_cast<int>(x) + 1;
}

real smoothed_height(const Th& t, int l) {
  return t.PPC(l + 2) != 0.0f ? t.PSUB(3, l) * t.PLIS(l + 1) / t.PPC(l + 2) : 0.0f;
}

void distribution(Records& r, real PCUM) {
  Th& th = r.th;
  const int NS = r.un.NS;
  const int u = r.report();

  th.PPC(1) = 0.0f;
  th.PPC(2) = 0.0f;
  th.PPC(NS + 3) = 0.0f;
  th.PPC(NS + 4) = 0.0f;
  th.H1LIS(1) = 0.0f;
  th.H1LIS(2) = 0.0f;
  th.H1LIS(NS + 3) = 0.0f;

  for (int k = 1; k <= NS + 2; ++k) {
    th.PLIS(k) = (th.PPC(k) + 2.0f * th.PPC(k + 1) + th.PPC(k + 2)) / 4.0f;
  }

  if (r.IOPT(14) == 0) {
    r.io.write(u, "(30X,'LISSAGE',19X,'%',22X,'%LISSE',/)");
    for (int k = 1; k <= NS + 2; ++k) {
      r.io.write(u, "(30X,2(20X,F6.2),/)", th.PPC(k + 1), th.PLIS(k));
    }
  } else {
    r.io.list(u, " ");
    r.io.write(u,
               "(3X,'LISSAGE',2X,'%',4X,'%LISSE',4X,'H1 LISSE',4X,"
               "'DIAGRAMME EN CARTOUCHES',/)");
    r.io.write(u, "(38X,'0',19X,'5%',17X,'10%')");
    for (int l = 1; l <= NS; ++l) th.H1LIS(l + 2) = smoothed_height(th, l);
    // The bar: JM characters, "X" at the share, "*" over it at the smoothed
    // share, "!" last so that the zero line shows through both.
    std::string bar;
    std::vector<Item> items;
    for (int k = 1; k <= NS + 2; ++k) {
      const int J1 = bar_position(th.PLIS(k));
      const int J2 = bar_position(th.PPC(k + 1));
      const int JM = std::max(J1, J2);
      bar.assign(static_cast<std::size_t>(JM), ' ');
      bar[static_cast<std::size_t>(J2 - 1)] = 'X';
      bar[static_cast<std::size_t>(J1 - 1)] = '*';
      if (JM >= 2) bar[1] = '!';
      items = make_items(th.PPC(k + 1), th.PLIS(k), th.H1LIS(k + 1));
      for (std::size_t j = 0; j < bar.size(); ++j) {
        items.emplace_back(std::string_view(bar).substr(j, 1));
      }
      r.io.write_items(u, "(2(5X,F6.2),(2X,F11.0),2X,A1,80A1)", items);
    }
  }

  // Means over the subspectra weighted by their shares, for DI, SQ, CH and
  // TETA only. Without any share (PCUM = 0, or no subspectrum) they are 0.
  FArray1<real, 7> MOY;
  FArray1<real, 7> QUAD;
  const int kept[4] = {1, 4, 5, 7};
  if (PCUM != 0.0f) {
    for (int k : kept) {
      for (int l = 1; l <= NS; ++l) {
        const real p = th.PSUB(k, l);
        MOY(k) = MOY(k) + p * th.PPC(l + 2) / PCUM;
        QUAD(k) = QUAD(k) + p * p * th.PPC(l + 2) / PCUM;
      }
    }
  }

  r.io.list(u, " ");
  r.io.write(u, "(' CALCUL SUR LES ',I3,' PREMIERS SPECTRES',/)", NS);
  r.io.write(u, "(1X,15X,'DI',5X,'GA',8X,'H1',9X,' SQ',10X,'CH',10X,'ETA',9X,'TETA')");
  r.io.write(u, "(' MOYENNE',5X,2F7.3,F12.3,4F12.3)", std::span<const real>(MOY.data(), 7));
  r.io.write(u, "(' QUADRATIQUE',2F7.3,F12.3,4F12.3)", std::span<const real>(QUAD.data(), 7));
}

}  // namespace hf
