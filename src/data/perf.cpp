// Count listing: ICOUNT(1..N) in the count-line layout of the block (IFORM,
// NCC), each line to the secondary listing file (unit 7) and then to the
// current listing destination IUNIT(2). Reads lect, N, unit.
#include "data/perf.hpp"

#include <cassert>
#include <span>
#include <string_view>

namespace hf {

void perf(Records& r) {
  const Lect& l = r.lect;
  const int N = r.un.N;
  const int NCC = l.NCC;
  assert(NCC >= 1 && NCC <= 10 && N <= decltype(Lect::ICOUNT)::extent);
  std::string_view fmt = "(I4,8I8)";
  if (l.IFORM == 2) fmt = "(I4,8(I8,1X))";
  if (l.IFORM == 3) fmt = "(I4,10I7)";

  const int lines = (N + NCC - 1) / NCC;
  int buf[10];
  for (int j = 0; j < lines; ++j) {
    const int c = j * NCC + 1;
    // The last line keeps all NCC fields; those past channel N read back as 0
    // and beyond NCAN are ignored by the count reader.
    for (int k = 0; k < NCC; ++k) buf[k] = c + k <= N ? l.ICOUNT(c + k) : 0;
    const std::span<const int> counts(buf, static_cast<std::size_t>(NCC));
    r.io.write(Io::kListing, fmt, c, counts);
    r.io.write(r.report(), fmt, c, counts);
  }
}

}  // namespace hf
