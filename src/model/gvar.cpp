// Width ties of subspectrum l: copies the width of each leading line of
// GVT(.,l) to the lines tied to it, by the mode IOGV(l). Writes only GVT(.,l).
#include "model/gvar.hpp"

#include <cstddef>

namespace hf {

namespace {

// Mode 1 (and any other value but 0 and 3): one width per line of a doublet,
// 2, 5, 6 following 1 and 4, 7, 8 following 3.
constexpr int kDoublet[8] = {1, 1, 3, 3, 1, 1, 3, 3};
// Mode 2: one width per symmetric pair of a sextet, 7 following 2, 6 following
// 3, 5 following 4; lines 1 and 8 keep their own.
constexpr int kPairs[8] = {1, 2, 3, 4, 4, 3, 2, 8};

}  // namespace

int leading_line(int mode, int j) {
  if (mode == 0 || mode == 3) return j;
  const auto i = static_cast<std::size_t>(j - 1);
  return mode == 2 ? kPairs[i] : kDoublet[i];
}

void tie_lines(FArray2<real, 8, kMaxSubspectra>& table, int mode, int l) {
  // No line is both a leading line and tied, so the order of the copies does
  // not matter.
  for (int j = 1; j <= 8; ++j) table(j, l) = table(leading_line(mode, j), l);
}

void gvar(Records& r, int l) { tie_lines(r.th.GVT, r.th.IOGV(l), l); }

}  // namespace hf
