// Count reader.
#pragma once

#include <span>

#include "core/records.hpp"
#include "data/fold.hpp"

namespace hf {

// Fewest working channels a block may have: the base line and the slope
// correction read ten channels at each end.
inline constexpr int kMinChannels = 10;

// Reads the next count lines of the control file (unit 9) into YEXP (dest 1)
// or BRUIT (dest 2), folding (ISYM = 2) or mirror-summing, and sets N.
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

// The count lines of one spectrum into RAW(1..NCAN) (the last line may fill a
// few channels beyond NCAN), then channels 1 and 2 take the value of channel 3.
// Shared by the count reader and the fold.
void read_raw(Records& r, int dest);

}  // namespace hf
