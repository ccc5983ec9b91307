// Count reader: reads one spectrum's count lines from the control file, cleans
// the end channels, mirror-sums about NPLI, corrects the slope (IOPT(20) = 1)
// and stores YEXP or BRUIT(1..N). Reads lect (layout), writes RAW, N, NPLI.
#include "data/lectu.hpp"

#include <algorithm>
#include <cassert>
#include <string>
#include <vector>

#include "data/fold.hpp"
#include "text/errors.hpp"

namespace hf {

namespace {

constexpr int kControl = 9;

// The lines can be read only when their number is defined and NCC fits the
// layout; NCAN within the table keeps every stored channel inside RAW.
bool readable(const Lect& l) {
  return l.NCAN >= 1 && l.NCAN <= kMaxRawChannels && l.NCC >= 1 && l.NCC <= count_fields(l.IFORM);
}

}  // namespace

int working_channels(const Lect& l) { return l.ISYM == 0 ? l.NCAN : l.NCAN / 2; }

void check_layout(const Records& r) {
  const Lect& l = r.lect;
  const std::string ncan = "NCAN = " + std::to_string(l.NCAN);
  if (l.NCAN < 1) throw BlockAbandoned(ncan + ": a spectrum needs at least one channel");
  if (l.NCAN > kMaxRawChannels)
    throw BlockAbandoned(ncan + " channels; at most " + std::to_string(kMaxRawChannels) +
                         " are allowed");
  if (l.NCC < 1 || l.NCC > count_fields(l.IFORM))
    throw BlockAbandoned("NCC = " + std::to_string(l.NCC) +
                         " counts per line with IFORM = " + std::to_string(l.IFORM) +
                         "; allowed are 1 to " + std::to_string(count_fields(l.IFORM)));
  const int n = working_channels(l);
  if (n > kMaxChannels)
    throw BlockAbandoned(ncan + " channels without folding; at most " +
                         std::to_string(kMaxChannels) + " are allowed");
  if (n < kMinChannels)
    throw BlockAbandoned(ncan + " gives " + std::to_string(n) + " working channels; at least " +
                         std::to_string(kMinChannels) + " are needed");
  const bool mirror_sum = l.ISYM != 0 && l.ISYM != 2;
  // A long recording mirrored about a point in its first three quarters would
  // add its first half to itself: NPLI is then most likely a value meant for
  // a shorter recording.
  if (mirror_sum && l.NCAN > kClassicRawChannels &&
      4 * static_cast<long long>(l.NPLI) <= 3 * static_cast<long long>(l.NCAN))
    throw BlockAbandoned("NPLI = " + std::to_string(l.NPLI) + " would pair the first half of " +
                         ncan + " channels with itself; above " +
                         std::to_string(kClassicRawChannels) +
                         " channels a mirror sum needs NPLI above 3/4 of NCAN, from " +
                         std::to_string(3 * static_cast<long long>(l.NCAN) / 4 + 1) + " to " +
                         std::to_string(l.NCAN + 1) + " (usually NCAN + 1)");
  if (mirror_sum && (l.NPLI < n + 1 || l.NPLI > l.NCAN + 1))
    throw BlockAbandoned("NPLI = " + std::to_string(l.NPLI) + " pairs channels that are not read" +
                         " (with " + ncan + " it must lie between " + std::to_string(n + 1) +
                         " and " + std::to_string(l.NCAN + 1) + ")");
}

void resolve_npli(Lect& l) {
  if (l.NCAN > kClassicRawChannels && l.NPLI == kDefaultNPLI) l.NPLI = l.NCAN + 1;
}

std::vector<int> read_count_lines(Records& r, int dest) {
  Lect& l = r.lect;
  if (!readable(l)) check_layout(r);  // throws: the lines cannot even be counted
  const std::string record = dest == 2 ? "background counts" : "spectrum counts";
  LineSource& src = r.io.in(kControl);
  const int lines = (l.NCAN + l.NCC - 1) / l.NCC;
  std::vector<int> fields(static_cast<std::size_t>(lines * l.NCC));
  for (int j = 0; j < lines; ++j)
    read_count_line(src, l.IFORM, l.NCC, fields.data() + j * l.NCC, record);
  return fields;
}

void raw_from_lines(Lect& l, std::span<const int> fields) {
  assert(readable(l));
  const int lines = (l.NCAN + l.NCC - 1) / l.NCC;
  // The last line may run past NCAN (and, for NCAN near the table's end,
  // past RAW).
  const int n = std::min(lines * l.NCC, kMaxRawChannels);
  for (int k = 0; k < n; ++k) {
    const auto at = static_cast<std::size_t>(k);
    l.RAW(k + 1) = at < fields.size() ? fields[at] : 0;
  }
  l.RAW(2) = l.RAW(3);
  l.RAW(1) = l.RAW(2);
}

void read_raw(Records& r, int dest) { raw_from_lines(r.lect, read_count_lines(r, dest)); }

namespace {

// Steps 3 to 7 of the count reader, on RAW as read: the working channels, the
// mirror sum, the last channel, the slope correction and the destination.
void from_raw(Records& r, int dest) {
  Lect& l = r.lect;
  int& N = r.un.N;
  N = l.NCAN;
  if (l.ISYM != 0) {
    N = l.NCAN / 2;
    // From the counts as read: below NPLI = 2N + 1 a mirror channel NPLI - q
    // may lie in the first half, and summed in place it would be read after
    // its own sum.
    FArray1<int, kMaxChannels> sum;
    for (int q = 1; q <= N; ++q) sum(q) = l.RAW(q) + l.RAW(l.NPLI - q);
    for (int q = 1; q <= N; ++q) l.RAW(q) = sum(q);
  }
  l.RAW(N) = l.RAW(N - 1);

  if (r.IOPT(20) == 1) {
    int S1 = 0;
    int S2 = 0;
    for (int q = 1; q <= 10; ++q) S1 += l.RAW(q);
    for (int q = N; q >= N - 9; --q) S2 += l.RAW(q);
    const real m1 = static_cast<real>(S1) / 10.0f;
    const real m2 = static_cast<real>(S2) / 10.0f;
    const real slope = (m2 - m1) / static_cast<real>(N - 1);
    for (int q = 1; q <= N; ++q)
      l.RAW(q) = static_cast<int>(static_cast<real>(l.RAW(q)) - static_cast<real>(q) * slope);
  }

  auto& out = dest == 2 ? r.un.BRUIT : r.un.YEXP;
  for (int q = 1; q <= N; ++q) out(q) = static_cast<real>(l.RAW(q));
}

// A wider search asked for where nothing is searched.
void check_search(const Lect& l, const FoldSearch& search) {
  if (search.wide && l.ISYM != 2)
    throw BlockAbandoned(
        "window= asks for a wider fold point search, but with ISYM = " + std::to_string(l.ISYM) +
        (l.ISYM == 0 ? " the block is not a mirror recording"
                     : " the halves are summed at NPLI, which is not searched") +
        "; a fold point search needs ISYM = 2");
}

}  // namespace

void lectu(Records& r, int dest, const GivenFoldPoint* given, const FoldSearch& search) {
  const std::vector<int> fields = read_count_lines(r, dest);
  lectu_lines(r, dest, fields, given, search);
}

void lectu_lines(Records& r, int dest, std::span<const int> fields, const GivenFoldPoint* given,
                 const FoldSearch& search) {
  assert(dest == 1 || dest == 2);
  Lect& l = r.lect;
  raw_from_lines(l, fields);
  if (l.ISYM == 2) {
    fold_raw(r, dest, given, search);
    r.un.N = l.NCAN / 2;
    return;
  }
  check_layout(r);  // the lines are consumed, so the next block reads correctly
  check_search(l, search);
  from_raw(r, dest);
}

void lectu(Records& r, int dest, std::span<const int> counts, const GivenFoldPoint* given,
           const FoldSearch& search) {
  assert(dest == 1 || dest == 2);
  Lect& l = r.lect;
  check_layout(r);
  check_search(l, search);
  assert(static_cast<int>(counts.size()) == l.NCAN);
  for (int q = 1; q <= l.NCAN; ++q) l.RAW(q) = counts[static_cast<std::size_t>(q - 1)];
  l.RAW(2) = l.RAW(3);
  l.RAW(1) = l.RAW(2);
  if (l.ISYM == 2) {
    fold_raw(r, dest, given, search);
    r.un.N = l.NCAN / 2;
    return;
  }
  from_raw(r, dest);
}

}  // namespace hf
