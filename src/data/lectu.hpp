// Count reader.
#pragma once

#include <span>
#include <vector>

#include "core/records.hpp"
#include "data/fold.hpp"

namespace hf {

// Fewest working channels a block may have: the base line and the slope
// correction read ten channels at each end.
inline constexpr int kMinChannels = 10;

// Reads the next count lines of the control file (unit 9) into YEXP (dest 1)
// or BRUIT (dest 2), folding (ISYM = 2) or mirror-summing, and sets N: the
// lines read (read_count_lines), then lectu_lines on them.
// A fold takes the fold point `given` when there is one, and searches for it
// as `search` says otherwise (a wider search asked for without ISYM = 2 is
// refused).
// Throws BlockAbandoned, after consuming the lines when their number is known,
// for a layout that check_layout rejects.
void lectu(Records& r, int dest, const GivenFoldPoint* given = nullptr,
           const FoldSearch& search = {});

// The same on counts read from a data file, NCAN of them, channel 1 first:
// they take the place of the count lines, and everything after the reading
// of the lines is done on them alike.
void lectu(Records& r, int dest, std::span<const int> counts, const GivenFoldPoint* given = nullptr,
           const FoldSearch& search = {});

// The count lines of one spectrum, read from the control file (unit 9): NCC
// fields of each of the (NCAN + NCC - 1) / NCC lines, in order (the last line
// may give more than NCAN). Throws BlockAbandoned (check_layout) when the
// layout does not say how many lines there are, InputError for a field that
// is no integer or the end of the file.
std::vector<int> read_count_lines(Records& r, int dest);

// lectu on count lines already read (by read_count_lines, or given as
// values): the same steps and checks as after the reading. The layout must
// be readable (NCAN and NCC within their ranges, as check_layout says); a
// field beyond `fields` reads as a blank field, 0.
void lectu_lines(Records& r, int dest, std::span<const int> fields,
                 const GivenFoldPoint* given = nullptr, const FoldSearch& search = {});

// Working channel count that the layout gives (the fold halves, as the mirror
// sum does).
int working_channels(const Lect& l);

// Throws BlockAbandoned with a one-line message when the layout of R2 (NCAN,
// NCC, ISYM, IFORM, NPLI) would read or write outside RAW, YEXP or BRUIT, or
// gives a working spectrum too short for the base line.
void check_layout(const Records& r);

// The default fold point 513 pairs the channels of a 512-channel recording;
// for a longer one (NCAN > 512) it stands for NCAN + 1, the mirror of the
// whole recording. Called once the layout record is read.
void resolve_npli(Lect& l);

// The fields of the count lines of one spectrum into RAW(1..NCAN) (the last
// line may fill a few channels beyond NCAN), then channels 1 and 2 take the
// value of channel 3. A field beyond `fields` is 0. Shared by the count
// reader and the fold.
void raw_from_lines(Lect& l, std::span<const int> fields);

// read_count_lines, then raw_from_lines.
void read_raw(Records& r, int dest);

}  // namespace hf
