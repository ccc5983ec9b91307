// Width ties of subspectrum l: copies the width of each leading line of
// GVT(.,l) to the lines tied to it, by the mode IOGV(l). Writes only GVT(.,l).
#include "model/gvar.hpp"

namespace hf {

void gvar(Records& r, int l) {
  auto& GVT = r.th.GVT;
  const int mode = r.th.IOGV(l);
  if (mode == 3) return;
  if (mode == 2) {
    // One width per symmetric pair of a sextet; lines 1 and 8 keep their own.
    GVT(7, l) = GVT(2, l);
    GVT(6, l) = GVT(3, l);
    GVT(5, l) = GVT(4, l);
    return;
  }
  // Mode 1 (and any other value): one width per line of a doublet.
  GVT(2, l) = GVT(1, l);
  GVT(5, l) = GVT(1, l);
  GVT(6, l) = GVT(1, l);
  GVT(4, l) = GVT(3, l);
  GVT(7, l) = GVT(3, l);
  GVT(8, l) = GVT(3, l);
}

}  // namespace hf
