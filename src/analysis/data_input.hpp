// Counts from data files: the glue between a block's FILE line and the
// data-file readers of src/data (which see bytes only): where the file is,
// reading it, the checks against the run's result files, the messages.
#pragma once

#include <string>
#include <vector>

#include "analysis/block_reader.hpp"
#include "analysis/input_file.hpp"
#include "data/data_file.hpp"

namespace hf {

// Reads the counts of a FILE line for a layout of NCAN raw channels: the file
// whole, its format, and the NCAN counts the line chooses (first_position).
// `what` names the destination ("spectrum" or "background"). Fills `info`.
// Throws BlockAbandoned, with a one-line message naming the data file, the
// line of it where the fault lies and what was expected there, for a file
// that cannot be read, is a result file of the run, or holds no such counts
// (or more than NCAN, none of them chosen).
std::vector<int> read_file_counts(const std::string& control, const std::string& path,
                                  const DataFileOptions& options, int NCAN, const std::string& what,
                                  DataFileInfo& info);

// The data files a control file names, as the run would open them: the path
// of every line whose first word is FILE (in any case), wherever it stands,
// from the folder of the control file. The run driver counts them among the
// inputs that no result file may overwrite, before any file is opened; it may
// name more files than the blocks read, never fewer. Empty when the control
// file cannot be read (the run then says why).
std::vector<std::string> data_file_paths(const std::string& control);

}  // namespace hf
