// The run driver: control-file names, their check, run files, banner and
// block loop; several control files in one command, up to N at once.
#pragma once

#include <ostream>
#include <string>

#include "fit/options.hpp"
#include "view/view.hpp"

namespace hf {

// One run on the control file named by `control` (or, when it is empty, by
// fichier.tmp in the working directory), with its secondary listing fort.7 in
// the working directory; console lines go to `console`, diagnostics to `err`.
// The result names are checked against the inputs first: on a collision
// nothing is written. Returns the exit status: 0 done, 1 stopped by
// "pas bien !", 2 unreadable input or colliding names, 3 an output that
// cannot be written. Every fit runs with the given options.
int run(const std::string& control, const ViewOptions& view, std::ostream& console,
        std::ostream& err, const FitOptions& fit = {});

// Entry point of the program: options and control files, then one run per
// control file; the drawing library's caches are freed once, at the end.
int main_entry(int argc, char** argv);

}  // namespace hf
