// Line-printer plot of YEXP ("*") against YCALC ("X"), one line per channel
// from N down to 1, the largest value at the left. Reads YEXP, YCALC, N and
// IOPT(2); writes to the report.
#include "report/trace.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace hf {

namespace {

// Position 1..SC+1 of the value y on the scale XMAX (position 1) .. XMIN.
int plot_position(int SC, real XMAX, real XMIN, real y) {
  // Two equal constant curves leave no scale: every mark goes to position 1.
  if (XMAX == XMIN) return 1;
  real x = static_cast<real>(SC) * (XMAX - y) / (XMAX - XMIN);
  // Only a range too wide for single precision (an infinite or undefined
  // quotient) leaves 0..SC; such a mark goes to the minimum side.
  if (!(x >= 0.0f && x <= static_cast<real>(SC))) x = static_cast<real>(SC);
  return static_cast<int>(x) + 1;
}

}  // namespace

void trace(Records& r) {
  const Un& un = r.un;
  const int N = un.N;
  const int SC = r.IOPT(2) == 1 ? 107 : 119;
  const int u = r.report();

  real XMAX = un.YEXP(1);
  real XMIN = un.YEXP(1);
  for (int i = 1; i <= N; ++i) {
    if (un.YEXP(i) >= XMAX) XMAX = un.YEXP(i);
    if (un.YEXP(i) <= XMIN) XMIN = un.YEXP(i);
    if (un.YCALC(i) <= XMIN) XMIN = un.YCALC(i);
    if (un.YCALC(i) >= XMAX) XMAX = un.YCALC(i);
  }
  r.io.write(u, "(1X,/,' MAX = ',F10.0,'     MIN = ',F10.0)", XMAX, XMIN);

  std::string line;
  std::vector<Item> items;
  for (int i = N; i >= 1; --i) {
    const int J1 = plot_position(SC, XMAX, XMIN, un.YEXP(i));
    const int J2 = plot_position(SC, XMAX, XMIN, un.YCALC(i));
    const int JM = std::max(J1, J2);
    line.assign(static_cast<std::size_t>(JM), ' ');
    line[static_cast<std::size_t>(J2 - 1)] = 'X';
    line[static_cast<std::size_t>(J1 - 1)] = '*';
    items.clear();
    items.emplace_back(i);
    for (std::size_t j = 0; j < line.size(); ++j) {
      items.emplace_back(std::string_view(line).substr(j, 1));
    }
    r.io.write_items(u, "(1X,I4,2X,A1,120A1)", items);
  }
}

}  // namespace hf
