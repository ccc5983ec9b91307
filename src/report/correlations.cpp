/*
 * Reports the correlations of the adjusted values, taking each from `correlation(r, m, n)` over
 * positions 1..NP of the layout. `strong_correlations` walks the lower triangle row by row and
 * keeps pairs above `kStrongCorrelation` in magnitude. `write_correlations` first checks the
 * matrix is usable, then writes the position names, the triangle in bands, and one console line
 * per strong pair.
 */
#include "report/correlations.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "text/item.hpp"

namespace hf {

std::vector<CorrelatedPair> strong_correlations(const Records& r, const FitLayout& layout) {
  std::vector<CorrelatedPair> pairs;
  const int NP = layout.size();
  // The diagonal is skipped (m < n), so a value is never paired with itself.
  for (int n = 2; n <= NP; ++n) {
    for (int m = 1; m < n; ++m) {
      const double c = correlation(r, m, n);
      if (std::fabs(c) > kStrongCorrelation) pairs.push_back({m, n, c});
    }
  }
  return pairs;
}

void write_correlations(Records& r, const FitLayout& layout, int block) {
  const int u = r.report();
  const int NP = layout.size();
  bool defined = !r.fig.singular;
  // The loop stops at the first diagonal that is NaN; any such value makes the whole matrix
  // undefined.
  for (int m = 1; m <= NP && defined; ++m) defined = !std::isnan(correlation(r, m, m));
  r.io.list(u, " ");
  r.io.write(u, "(1X,A)", "CORRELATIONS OF THE ADJUSTED VALUES");
  if (!defined) {
    r.io.write(u, "(1X,A)", "NOT DEFINED: THE NORMAL MATRIX COULD NOT BE INVERTED");
    return;
  }
  for (int m = 1; m <= NP; ++m) r.io.write(u, "(1X,I4,2X,A)", m, layout.name(m));
  constexpr int kBand = 10;
  // With NP = 23 the bands are 1..10, 11..20 and 21..23; row m of a band takes columns
  // first..min(m, last), so row 5 of the first band holds 5 values.
  for (int first = 1; first <= NP; first += kBand) {
    const int last = std::min(NP, first + kBand - 1);
    std::vector<Item> head;
    for (int n = first; n <= last; ++n) head.push_back(Item(n));
    r.io.list(u, " ");
    r.io.write_items(u, "(7X,10I7)", head);
    for (int m = first; m <= NP; ++m) {
      std::vector<Item> row{Item(m)};
      for (int n = first; n <= std::min(m, last); ++n) {
        row.push_back(Item(correlation(r, m, n)));
      }
      r.io.write_items(u, "(1X,I4,2X,10F7.3)", row);
    }
  }
  for (const CorrelatedPair& p : strong_correlations(r, layout)) {
    char value[16];
    std::snprintf(value, sizeof value, "%.3f", p.r);
    r.io.write(Io::kConsole, "(1X,A)",
               "block " + std::to_string(block) + ": " + layout.name(p.m) + " and " +
                   layout.name(p.n) + " are strongly correlated (r = " + value + ")");
  }
}

}  // namespace hf
