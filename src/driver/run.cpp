#include "driver/run.hpp"

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "driver/block.hpp"
#include "driver/fit_driver.hpp"
#include "driver/names.hpp"
#include "core/records.hpp"
#include "driver/results.hpp"
#include "text/errors.hpp"
#include "text/reader.hpp"
#include "view/view.hpp"

namespace hf {

namespace {

constexpr int kMaxBlocks = 100;

const char* const kUsage =
    "usage: hyperfit [--help] [--plot] [--json] [FILE]\n"
    "Fits the Mossbauer spectra of the control file FILE, block by block.\n"
    "Without FILE the name of the control file is read from \"fichier.tmp\" in the\n"
    "working directory. The report and result files are named after the control\n"
    "file: FILE.doc (report), .fit, .dat, .par, and on request _calc.exp and .dis.\n"
    "  --plot   also draws every fitted block k as FILE_k.svg and FILE_k.png\n"
    "  --json   also writes the results of the run to FILE.json\n"
    "Exit status: 0 done, 1 stopped by \"pas bien !\", 2 unreadable input.\n";

// The control-file name: the argument, or the one text item of fichier.tmp.
std::string control_name(const std::string& argument) {
  if (!argument.empty()) return argument;
  const std::string tmp = "fichier.tmp";
  LineSource src = LineSource::from_file(tmp);
  std::string name;
  const Target target = &name;
  read_free(src, "control-file name", std::span<const Target>(&target, 1));
  if (name.empty())
    throw InputError(tmp, src.line_number(), "control-file name", "the name of the control file");
  return name;
}

// Closes the run files after a run that ended with `status`; a file that
// cannot be written then is reported too, after the first message.
int close_after_failure(Io& io, std::ostream& err, int status) {
  try {
    io.close_all();
  } catch (const OutputError& e) {
    err << "hyperfit: " << e.what() << '\n';
  }
  return status;
}

void run_blocks(Records& r, const RunNames& names, RunView& view) {
  for (int number = 1; number <= kMaxBlocks; ++number) {
    LineSource& in = r.io.in(9);
    auto title = read_title(in);
    if (!title) break;
    // Blank lines after the last block end the file as its end would: they
    // begin no block.
    if (title->find_first_not_of(' ') == std::string::npos && in.rest_blank()) break;
    Block b;
    b.number = number;
    b.title = *title;
    write_title(r, r.report(), b.title);
    // A refit (IOPT(10) other than 0 and 1) fits the spectrum the block
    // before left, over the channels it had.
    b.previous_n = r.un.N;
    raz(r);
    r.fig = Figures{};  // the figures of a report belong to its block
    bool fitted = false;
    try {
      if (read_block(r, b)) {
        fit_block(r, b, names);
        write_results(r, b, names);
        fitted = true;
      }
    } catch (const BlockAbandoned& e) {
      write_abandon(r, e.what());
      b.abandoned = e.what();
    }
    r.io.flush_all();
    view.block_done(r, b, fitted);
  }
}

}  // namespace

int run(const std::string& argument, const ViewOptions& view_options, std::ostream& console,
        std::ostream& err) {
  auto r = std::make_unique<Records>();
  r->io.set_console(console);
  r->io.set_error(err);
  try {
    const RunNames names = derive_names(control_name(argument));
    // The control file must exist: a missing one is not created.
    r->io.open_input(9, names.control);
    r->io.open(12, names.report);
    r->io.open(13, names.fit);
    r->io.open(14, names.table);
    r->io.open(15, names.params);
    raz(*r);
    r->io.write(r->report(), "(' Version mai 2001 ')");
    RunView view(view_options, names);
    run_blocks(*r, names, view);
    r->io.close_all();
  } catch (const OutputError& e) {
    // The other files keep what they hold; their own failures, which the
    // same cause most often brings, are not reported.
    r->io.close_all_quietly();
    err << "hyperfit: " << e.what() << '\n';
    return 3;
  } catch (const InputError& e) {
    err << "hyperfit: " << e.what() << '\n';
    return close_after_failure(r->io, err, 2);
  } catch (const StopRun& e) {
    err << "STOP " << e.what() << " statement executed\n";
    return close_after_failure(r->io, err, 1);
  }
  return 0;
}

int main_entry(int argc, char** argv) {
  std::string argument;
  ViewOptions view_options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (a == "--plot") {
      view_options.plot = true;
      continue;
    }
    if (a == "--json") {
      view_options.json = true;
      continue;
    }
    if (!a.empty() && a[0] == '-') {
      std::cerr << "hyperfit: unknown option \"" << a << "\"\n" << kUsage;
      return 2;
    }
    if (!argument.empty()) {
      std::cerr << "hyperfit: only one control file may be given\n" << kUsage;
      return 2;
    }
    argument = a;
  }

  return run(argument, view_options, std::cout, std::cerr);
}

}  // namespace hf
