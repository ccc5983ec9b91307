// The one writer of control-file text: a block description as the title,
// keyword lines, records and counts that the control-file reader reads back
// to the same description.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "block/block_description.hpp"

namespace hf {

// The shortest text that the control-file reader (and std::from_chars) reads
// back as v: "0.1", "1e-06", "-0", "3.4028235e+38". v must be finite.
std::string real_text(real v);

// The texts the writer takes: one line. A text it writes whole or quoted (a
// title, a line kept as it stood, a value or path of a keyword or FILE line:
// `whole_line`) holds anything but a line end (line feed or carriage return);
// any other text (a keyword, a key) no control character at all.
bool is_one_line(std::string_view t, bool whole_line);

// The control-file text of a block: its title line, keyword lines, the layout,
// scale, options and zones records, each subspectrum's records, the
// background title and counts, and the counts (count lines in the layout of
// IFORM, a FILE line, or the lines kept as they stood), every line ended by a
// line feed. Records are written one to a line, values separated by a blank;
// a keyword value or path is quoted when it must be. Throws DescriptionError naming
// the block (by its number), the field and what it expects, for
// anything that would not read back as it is: a text with a line break or
// another control character, a keyword that is not a word of letters or a
// key that is not one of letters and digits (a letter first),
// a real that is not finite, records that the block's NS, NS1, NS2, IOGV and
// IOPT do not read (or that it reads and the description lacks), counts
// that do not fill the count lines or do not fit their fields.
std::string write_control(const BlockDescription& block, int number = 1);

// Several blocks one after the other, numbered from 1 in the messages.
std::string write_control(std::span<const BlockDescription> blocks);

}  // namespace hf
