// The run driver: control-file names, their check, run files, banner and
// block loop; several control files in one command, up to N at once.
#pragma once

#include <exception>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "block/block_description.hpp"
#include "fit/options.hpp"
#include "view/view.hpp"

namespace hf {

struct Records;
struct MemoryRun;

// The report and the count listings of a run in memory, for a caller that
// reads them: with it nothing the run writes is dropped, and its console
// lines go to its console stream.
struct RunTexts {
  std::string report;
  std::string listing;
};

// One run on the control file named by `control` (or, when it is empty, by
// fichier.tmp in the working directory), with its secondary listing fort.7 in
// the working directory; console lines go to `console`, diagnostics to `err`.
// The result names are checked against the inputs first: on a collision
// nothing is written. Returns the exit status: 0 done, 1 stopped by
// "pas bien !", 2 unreadable input or colliding names, 3 an output that
// cannot be written. Every fit runs with the given options. When `failure` is
// given it receives the error that ended the run (InputError, OutputError or
// StopRun), if one did; colliding names leave it empty.
int run(const std::string& control, const ViewOptions& view, std::ostream& console,
        std::ostream& err, const FitOptions& fit = {}, std::exception_ptr* failure = nullptr);

// A run on a control text held in memory, named `name` in its messages (data
// files named by FILE lines are read relative to the folder of that name).
// Nothing is written: the report and the listing are streams in memory, the
// other result files are not made, and of the view only the document
// (view.document) is kept. Returns the exit status as run does. With `texts`
// the report and the listing are kept there.
int run_text(std::string_view text, const std::string& name, const ViewOptions& view,
             std::ostream& console, std::ostream& err, const FitOptions& fit = {},
             std::exception_ptr* failure = nullptr, RunTexts* texts = nullptr);

// The same run with its blocks from descriptions, each read back in place
// of its text (read_block with a BlockDescription), titles included: what run_text
// gives on the text they were read from. Calibrations made by blocks of the
// run serve the blocks after them, and a global series takes its later
// blocks from the descriptions that follow its first. `name` names the run
// in messages, and its folder holds the files that FILE lines, calibration
// files and velocity tables name.
int run_descriptions(std::span<const BlockDescription> descriptions, const std::string& name,
                     const ViewOptions& view, std::ostream& console, std::ostream& err,
                     const FitOptions& fit = {}, std::exception_ptr* failure = nullptr,
                     RunTexts* texts = nullptr);

// Runs on control texts held in memory, as run_text makes them, one after
// another on one set of records: every block resets the records it reads as
// the blocks of one run do, so a run gives what it gives on new records
// without making them anew (a megabyte, most of it the fit's work table).
// One run at a time: threads that run side by side take a runner each.
class TextRunner {
 public:
  TextRunner();
  ~TextRunner();
  TextRunner(const TextRunner&) = delete;
  TextRunner& operator=(const TextRunner&) = delete;

  int run(std::string_view text, const std::string& name, const ViewOptions& view,
          std::ostream& console, std::ostream& err, const FitOptions& fit = {},
          std::exception_ptr* failure = nullptr, RunTexts* texts = nullptr);
  int run_descriptions(std::span<const BlockDescription> descriptions, const std::string& name,
                       const ViewOptions& view, std::ostream& console, std::ostream& err,
                       const FitOptions& fit = {}, std::exception_ptr* failure = nullptr,
                       RunTexts* texts = nullptr);

 private:
  int run_in_memory(const MemoryRun& memory, const std::string& name, const ViewOptions& view,
                    std::ostream& console, std::ostream& err, const FitOptions& fit,
                    std::exception_ptr* failure);
  std::unique_ptr<Records> records_;
};

// Entry point of the program: options and control files, then one run per
// control file; the drawing library's caches are freed once, at the end.
int main_entry(int argc, char** argv);

}  // namespace hf
