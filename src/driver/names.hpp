// The check that no result file of a command is one of its inputs or another
// result (the names themselves are derived by derive_names, report/run_names.hpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/run_names.hpp"

namespace hf {

// A file of a command: its path, the words that name it in a message (the
// control file "a.ctl", the report "a.doc" of control file "a.ctl") and the
// run it belongs to (its place in the command).
struct NamedFile {
  std::string path;
  std::string label;
  int run = 0;
};

// The collisions among the files of a command: a result file that would be the
// same file as an input, or as a result of another run (or of the same run
// given twice). One message for each pair of runs that collide, naming the
// first two files found; empty when the names are clear. Paths are compared as
// files: "a.ctl", "./a.ctl", "sub/../a.ctl", and a symbolic or hard link to
// it name the same file. Nothing is opened or created.
std::vector<std::string> name_collisions(const std::vector<NamedFile>& inputs,
                                         const std::vector<NamedFile>& results);

}  // namespace hf
