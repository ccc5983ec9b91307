// Reading one block of the control file: records R2 to R11 after the title,
// with their echoes, the parameter table and the building of the fit vector.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/block.hpp"
#include "block/block_description.hpp"
#include "core/records.hpp"
#include "text/reader.hpp"

namespace hf {

// The blocks a run reads at most; a control file's blocks after them are
// not read.
inline constexpr int kMaxBlocks = 100;

class CalibrationBook;

// Reads the records of a block whose title has been read and the records reset.
// Returns false when the block was abandoned: its message has been written to
// the report and the console, and the rest of the block has been read past, so
// the next block starts at its title. A block that takes its velocity scale
// from the calibration made before it finds it in `book`.
// Every value read is kept in b.description, its title b.title_line.
bool read_block(Records& r, Block& b, const CalibrationBook* book = nullptr);

// The same on a block's description read back in place of its lines:
// every check, echo, abandon and report line as for the text it stands for.
// A record the description lacks where the text would read one (a
// subspectrum of NS, the width record of IOGV = 3, the counts, the
// background) is an InputError in the description's wording
// (InputError::in_description), its file the name of the control unit 9:
// a run over descriptions attaches there no lines under the name it was
// given, and the files a description names (FILE lines, calibration
// files, velocity tables) are found from that name's folder.
bool read_block(Records& r, Block& b, const BlockDescription& description,
                const CalibrationBook* book = nullptr);

// A block's FIT line over the options of the command line: each key the line
// gives replaces the command line's value for the block (the control file
// says how its blocks are fitted); the others stay.
void take_fit_line(const FitLineOptions& line, FitOptions& o);

// Reads the title of the next block from the control file into b.title and
// b.title_line (the line without its trailing blanks); false at the end of
// the file, or when only blank lines are left.
bool read_block_title(LineSource& in, Block& b);

// The descriptions of every block of a control file (a path, or a text and
// the name it bears in messages and for the files it names), read as a run
// reads them but without fitting anything and writing nothing. A block that
// needs a fit before it (VELOCITY calibration=previous) is abandoned here and
// read past; its description still holds every record, its count lines as
// counts when they read as such. Throws InputError as a run would stop on it.
std::vector<BlockDescription> read_control_descriptions(const std::string& path);
std::vector<BlockDescription> read_control_descriptions(std::string_view text,
                                                        const std::string& name);
std::vector<BlockDescription> read_control_descriptions(LineSource control);

}  // namespace hf
