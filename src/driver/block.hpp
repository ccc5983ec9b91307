// Reading one block of the control file: records R2 to R11 after the title,
// with their echoes, the parameter table and the building of the fit vector.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"
#include "driver/keywords.hpp"
#include "fit/options.hpp"
#include "report/block_result.hpp"
#include "spec/block_spec.hpp"
#include "text/reader.hpp"

namespace hf {

// A block as the reader builds it: what its result files, pictures and JSON
// read (BlockResult), and what only the reading and the fit need.
struct Block : BlockResult {
  int previous_n = kDefaultChannels;  // working channels of the spectrum the block before left
  FitOptions fit_options;             // what the command line asks of every fit
  BlockOptions options;               // set by the block's keyword lines
  // VELOCITY table= or sine=: the velocity of every raw channel, mm/s.
  std::vector<double> raw_velocity;
  // The block as read: every keyword line, record and count, as read_block
  // found it (or the specification it read back).
  BlockSpec spec;
};

// The blocks a run reads at most; a control file's blocks after them are
// not read.
inline constexpr int kMaxBlocks = 100;

// The magnitudes of a velocity step, mm/s per channel, a block computes
// with: a normal single-precision number of at least kMinVelocityStep (1e-6
// mm/s, a velocity range of 0.004 mm/s over 4096 channels, far below any
// drive; a step of 1e-40 is a subnormal number and turns the fit into NaN)
// and, for a calibration file, at most kMaxVelocityStep (100 mm/s per channel,
// beyond any drive).
inline constexpr real kMinVelocityStep = 1e-6f;
inline constexpr real kMaxVelocityStep = 100.0f;

// Whether CN is a normal number (finite) of magnitude at least kMinVelocityStep.
bool velocity_step_usable(real CN);

class CalibrationBook;

// Reads the records of a block whose title has been read and the records reset.
// Returns false when the block was abandoned: its message has been written to
// the report and the console, and the rest of the block has been read past, so
// the next block starts at its title. A block that takes its velocity scale
// from the calibration made before it finds it in `book`.
// Every value read is kept in b.spec, its title b.title_line.
bool read_block(Records& r, Block& b, const CalibrationBook* book = nullptr);

// The same on a block's specification read back in place of its lines:
// every check, echo, abandon and report line as for the text it stands for.
// A record the specification lacks where the text would read one (a
// subspectrum of NS, the width record of IOGV = 3, the counts, the
// background) is an InputError in the specification's wording
// (InputError::in_specification), its file the name of the control unit 9:
// a run over specifications attaches there no lines under the name it was
// given, and the files a specification names (FILE lines, calibration
// files, velocity tables) are found from that name's folder.
bool read_block(Records& r, Block& b, const BlockSpec& spec, const CalibrationBook* book = nullptr);

// Reads the title of the next block from the control file into b.title and
// b.title_line (the line without its trailing blanks); false at the end of
// the file, or when only blank lines are left.
bool read_block_title(LineSource& in, Block& b);

// The specifications of every block of a control file (a path, or a text and
// the name it bears in messages and for the files it names), read as a run
// reads them but without fitting anything and writing nothing. A block that
// needs a fit before it (VELOCITY calibration=previous) is abandoned here and
// read past; its specification still holds every record, its count lines as
// counts when they read as such. Throws InputError as a run would stop on it.
std::vector<BlockSpec> read_control_specs(const std::string& path);
std::vector<BlockSpec> read_control_specs(std::string_view text, const std::string& name);
std::vector<BlockSpec> read_control_specs(LineSource control);

// Writes an abandon message to the report and the console.
void write_abandon(Records& r, const std::string& message);

}  // namespace hf
