// Count listing: ICOUNT(1..N) in the count-line layout of the block (IFORM,
// NCC), to the secondary listing file (unit 7) and then to the current
// listing destination IUNIT(2). Reads lect, N, unit.
#include "data/perf.hpp"

#include <cassert>
#include <string>
#include <string_view>
#include <vector>

#include "text/format.hpp"

namespace hf {

void perf(Records& r) {
  const Lect& l = r.lect;
  const int N = r.un.N;
  const int NCC = l.NCC;
  assert(NCC >= 1 && NCC <= 10 && N <= decltype(Lect::ICOUNT)::extent);
  std::string_view fmt = "(I4,8I8)";
  if (l.IFORM == 2) fmt = "(I4,8(I8,1X))";
  if (l.IFORM == 3) fmt = "(I4,10I7)";
  const Format& format = r.io.formats().get(fmt);

  // The lines are made once, for both destinations.
  const int lines = (N + NCC - 1) / NCC;
  std::string text;
  std::vector<std::size_t> ends;
  std::vector<Item> items;
  for (int j = 0; j < lines; ++j) {
    const int c = j * NCC + 1;
    items.clear();
    items.emplace_back(c);
    // The last line keeps all NCC fields; those past channel N read back as 0
    // and beyond NCAN are ignored by the count reader.
    for (int k = 0; k < NCC; ++k) items.emplace_back(c + k <= N ? l.ICOUNT(c + k) : 0);
    r.io.format_lines(text, fmt, format, items);
    ends.push_back(text.size());
  }
  const int report = r.report();
  if (report != Io::kListing) {
    r.io.write_text(Io::kListing, text);
    r.io.write_text(report, text);
    return;
  }
  // Both destinations are one file: each line twice in turn.
  std::size_t start = 0;
  for (const std::size_t end : ends) {
    const std::string_view line = std::string_view(text).substr(start, end - start);
    r.io.write_text(Io::kListing, line);
    r.io.write_text(report, line);
    start = end;
  }
}

}  // namespace hf
