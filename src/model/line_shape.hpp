// Width and height of one line of a subspectrum, shared by graph and convol.
#pragma once

#include "core/records.hpp"

namespace hf {

// Line j of subspectrum l has a width of its own, GVT(j,l), rather than GA:
// modes 1 and 2 vary every line; mode 3, and any mode outside 0..3, only the
// lines flagged in NBG.
inline bool own_width(const Records& r, int j, int l) {
  const int mode = r.th.IOGV(l);
  return mode == 1 || mode == 2 || (mode != 0 && r.th.NBG(j, l) != 0);
}

// Width G (in grid points of `step` mm/s) and height H of line j of subspectrum
// l. A line of variable width takes GVT(j,l) and the height H·GA/GVT(j,l), so
// that it keeps the area of width GA.
inline void line_shape(const Records& r, real GA, real H1, real step, int j, int l, real& G,
                       real& H) {
  G = GA / step;
  H = H1 * r.gra.RINT(j) / 8.0f;
  if (own_width(r, j, l)) {
    G = r.th.GVT(j, l) / step;
    H = H * GA / r.th.GVT(j, l);
  }
}

// Line j of subspectrum l on a grid of `step` mm/s whose velocity zero lies
// at point C: its width G and height H (line_shape) and its position X0, in
// grid points, also written into the line tables raies.G/H/X0.
struct PlacedLine {
  real G = 0.0f;
  real H = 0.0f;
  real X0 = 0.0f;
};
inline PlacedLine place_line(Records& r, real DI, real GA, real H1, real step, real C, int j,
                             int l) {
  PlacedLine p;
  line_shape(r, GA, H1, step, j, l, p.G, p.H);
  p.X0 = (r.gra.VOFF(j) + DI) / step + C;
  r.raies.G(j, l) = p.G;
  r.raies.H(j, l) = p.H;
  r.raies.X0(j, l) = p.X0;
  return p;
}

}  // namespace hf
