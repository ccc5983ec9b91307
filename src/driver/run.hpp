// The run driver: control-file name, run files, banner and block loop.
#pragma once

#include <ostream>
#include <string>

#include "view/view.hpp"

namespace hf {

// One run on the control file named by `control` (or, when it is empty, by
// fichier.tmp in the working directory); console lines go to `console`,
// diagnostics to `err`. Returns the exit status: 0 done, 1 stopped by
// "pas bien !", 2 unreadable input, 3 an output that cannot be written.
int run(const std::string& control, const ViewOptions& view, std::ostream& console,
        std::ostream& err);

// Entry point of the program: options and arguments, then run().
int main_entry(int argc, char** argv);

}  // namespace hf
