#include "driver/run.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <span>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/block_reader.hpp"
#include "analysis/calibration.hpp"
#include "analysis/data_input.hpp"
#include "analysis/fit_driver.hpp"
#include "analysis/resample.hpp"
#include "analysis/results_table.hpp"
#include "analysis/series.hpp"
#include "core/records.hpp"
#include "driver/fit_options.hpp"
#include "driver/names.hpp"
#include "driver/results.hpp"
#include "text/errors.hpp"
#include "text/reader.hpp"
#include "view/plot.hpp"
#include "view/view.hpp"

namespace hf {

// Where a run in memory takes its blocks from, and what it keeps of its
// outputs: the control text, or descriptions read back in its place.
struct MemoryRun {
  std::string_view text;
  const std::span<const BlockDescription>* descriptions = nullptr;
  RunTexts* texts = nullptr;
};

namespace {

const char* const kUsage =
    "usage: hyperfit [--help] [--plot] [--json] [--table] [-j N] [--max-passes N]\n"
    "                [--tolerance T] [--stop relative|sigma] [--correlations]\n"
    "                [--bootstrap N] [--seed S] [--starts K]\n"
    "                [--bounds physical|none] [FILE...]\n"
    "Fits the Mossbauer spectra of each control file FILE, block by block: one run\n"
    "per file. Without FILE the name of the control file is read from \"fichier.tmp\"\n"
    "in the working directory. The result files are named after the control file up\n"
    "to the last point of its name (NAME.ctl gives NAME.doc) and written beside it:\n"
    "NAME.doc (report), .fit, .dat, .par, and on request NAME_calc.exp and .dis.\n"
    "  --plot   also draws every fitted block k as NAME_k.svg and NAME_k.png\n"
    "  --json   also writes the results of the run to NAME.json\n"
    "  --table  also writes a row per fitted subspectrum, values with their\n"
    "           deviations, to the tab-separated table NAME.tsv\n"
    "  -j N     runs up to N control files at once (default 1)\n"
    "  --max-passes N  ends every fit after pass N (passes 0..N; default 20)\n"
    "  --tolerance T   relative change below which a fit stops (default 0.001)\n"
    "  --stop sigma    stops a fit once a step moves every parameter by less than\n"
    "                  0.01 of its standard deviation (default: relative)\n"
    "  --correlations  writes the correlations of the adjusted values below each\n"
    "                  block of the report and names pairs above 0.9 on the console\n"
    "  --bootstrap N   refits N spectra (1 to 100000) drawn with Poisson noise from\n"
    "                  every fitted model; the spread of each value goes to NAME.boot\n"
    "                  and the JSON (threads: the -j budget, all cores without -j)\n"
    "  --seed S        seed of the random numbers of --bootstrap and --starts\n"
    "                  (default 1)\n"
    "  --starts K      fits every block from K starts (1 to 1000), the given one and\n"
    "                  K - 1 drawn around it, and keeps the best\n"
    "  --bounds physical  holds every fit within the physical bounds (widths above\n"
    "                  a minimum, heights and fields >= 0, lines within the velocity\n"
    "                  range, ...); a block's BOUNDS line may say otherwise\n"
    "With one control file the count listings also go to fort.7 in the working\n"
    "directory. With several, every run is made, each writes its listings to its\n"
    "own NAME.fort7, and each run's console and error lines come out together, run\n"
    "after run in the order of the command. No result file may be a control file or\n"
    "a result file of another run: the command then ends before writing anything.\n"
    "Exit status, the highest of the runs': 0 done, 1 stopped by \"pas bien !\",\n"
    "2 unreadable input, a wrong command line or result names that collide,\n"
    "3 a result file could not be written.\n";

const char* const kTmp = "fichier.tmp";

// An unquoted name in fichier.tmp ends at a slash, a blank or a comma, so
// ./sub/run.ctl reads as ".". When the name read is no file and its line goes
// on after it, the message says how to write such a name.
void check_cut_name(LineSource lines, int line, const std::string& name) {
  std::error_code ec;
  const bool folder = std::filesystem::is_directory(name, ec);
  if (!folder && std::filesystem::exists(name, ec)) return;
  std::string_view text;
  for (int k = 0; k < line; ++k) text = lines.next().value_or("");
  const std::size_t at = text.find_first_not_of(" \t");
  if (at == std::string_view::npos || text.substr(at, name.size()) != name) return;
  const std::size_t after = at + name.size();
  const std::size_t end = text.find_last_not_of(" \t") + 1;
  if (after >= end) return;
  const char c = text[after];
  const char* const what = c == '/' ? "slash" : c == ',' ? "comma" : "blank";
  const std::string whole(text.substr(at, end - at));
  const char quote = whole.find('\'') == std::string::npos ? '\'' : '"';
  throw InputError(
      kTmp, line, "control-file name \"" + name + "\", read up to the " + what + " after it",
      std::string("a readable file (a name holding a slash, a blank or a comma must be "
                  "quoted in fichier.tmp, as in ") +
          quote + whole + quote + ", or given on the command line)",
      folder ? "a folder" : "no such file");
}

// The control-file name: the one text item of fichier.tmp.
std::string control_name_from_tmp() {
  LineSource src = LineSource::from_file(kTmp);
  const LineSource lines = src;
  std::string name;
  const Target target = &name;
  read_free(src, "control-file name", std::span<const Target>(&target, 1));
  if (name.empty())
    throw InputError(kTmp, src.line_number(), "control-file name", "the name of the control file");
  check_cut_name(lines, src.line_number(), name);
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

// One run of a command: its file names and where its count listings go.
struct RunPlan {
  RunNames names;
  std::string listing;
};

// Every file the run may write, as named by RunView for --plot and --json.
std::vector<NamedFile> result_files(const RunPlan& p, const ViewOptions& view,
                                    const FitOptions& fit, int run) {
  const RunNames& n = p.names;
  std::vector<NamedFile> v;
  const auto add = [&](const char* what, const std::string& path) {
    v.push_back(
        {path,
         std::string("the ") + what + " \"" + path + "\" of control file \"" + n.control + "\"",
         run});
  };
  add("report", n.report);
  add("fit file", n.fit);
  add("velocity table", n.table);
  add("parameter table", n.params);
  add("calculated-spectrum file", n.calc);
  add("distribution file", n.dist);
  add("secondary listing", p.listing);
  if (view.json) {
    add("JSON results", n.stem + ".json");
    add("JSON results being written", n.stem + ".json.part");
  }
  if (view.table) add("results table", n.results);
  if (fit.bootstrap > 0) add("bootstrap summary", n.stem + ".boot");
  if (view.plot) {
    for (int k = 1; k <= kMaxBlocks; ++k) {
      const std::string stem = n.stem + "_" + std::to_string(k);
      add("picture", stem + ".svg");
      add("picture", stem + ".png");
      add("series picture", series_picture_stem(n, k) + ".svg");
      add("series picture", series_picture_stem(n, k) + ".png");
    }
  }
  return v;
}

// The runs of a command on the control files named, with the inputs read
// before them (fichier.tmp). Their result names are checked against every
// input and against one another before any file is opened: on a collision
// the messages go to err and the list is empty.
std::vector<RunPlan> plan_runs(const std::vector<std::string>& controls,
                               std::vector<NamedFile> inputs, const ViewOptions& view,
                               const FitOptions& fit, std::ostream& err) {
  std::vector<RunPlan> plans;
  std::vector<NamedFile> results;
  for (const auto& control : controls) {
    const int run = static_cast<int>(plans.size());
    RunPlan p{derive_names(control), "fort.7"};
    if (controls.size() > 1) p.listing = p.names.listing;
    inputs.push_back({control, "the control file \"" + control + "\"", run});
    // The data files its FILE lines name are inputs too, and so are the
    // calibration files its VELOCITY lines read; those its CALIBRATION lines
    // save are results.
    for (const auto& data : data_file_paths(control))
      inputs.push_back(
          {data, "the data file \"" + data + "\" of control file \"" + control + "\"", run});
    const CalibrationFiles calibrations = calibration_files(control);
    const auto of = [&](const char* what, const std::string& path) {
      return NamedFile{
          path,
          std::string("the ") + what + " \"" + path + "\" of control file \"" + control + "\"",
          run};
    };
    for (const auto& f : calibrations.read) inputs.push_back(of("calibration file read", f));
    for (const auto& f : calibrations.tables) inputs.push_back(of("velocity table", f));
    auto files = result_files(p, view, fit, run);
    for (const auto& f : calibrations.saved) files.push_back(of("calibration file saved", f));
    if (calibrations.velocity)
      files.push_back(of("table of shifts against alpha-iron", p.names.shifts));
    results.insert(results.end(), files.begin(), files.end());
    plans.push_back(std::move(p));
  }
  const auto collisions = name_collisions(inputs, results);
  for (const auto& m : collisions) err << "hyperfit: " << m << '\n';
  if (!collisions.empty()) plans.clear();
  return plans;
}

// A stream that appends what is written to it to a string of its caller's.
class StringStream : public std::ostream {
 public:
  explicit StringStream(std::string& text) : std::ostream(nullptr), buf_(text) { rdbuf(&buf_); }

 private:
  struct Buf : std::streambuf {
    explicit Buf(std::string& s) : out(s) {}
    int_type overflow(int_type c) override {
      if (!traits_type::eq_int_type(c, traits_type::eof())) out += traits_type::to_char_type(c);
      return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      out.append(s, static_cast<std::size_t>(n));
      return n;
    }
    std::string& out;
  };
  Buf buf_;
};

// Fits the blocks of the control file one after the other (or of `descriptions`,
// each read back in place of its text); with `table` the rows of every
// fitted block go to the results table. A block that takes its velocity
// scale from a calibration finds it among those made before it. Without
// `result_files` a fitted block writes only its report: the parameter and
// velocity tables, the fit file and the shift table are left out.
void run_blocks(Records& r, const RunNames& names, RunView& view, const FitOptions& fit,
                const ViewOptions& options, bool result_files,
                const std::span<const BlockDescription>* descriptions = nullptr) {
  CalibrationBook calibrations;
  SeriesRun series;
  if (descriptions != nullptr) {
    // A control file's blocks after the last a run reads are never reached;
    // descriptions are refused before anything is fitted.
    if (descriptions->size() > static_cast<std::size_t>(kMaxBlocks)) {
      throw InputError(InputError::InDescription{}, names.control,
                       "block " + std::to_string(kMaxBlocks + 1),
                       "at most " + std::to_string(kMaxBlocks) + " blocks in a run",
                       std::to_string(descriptions->size()) + " blocks");
    }
    series.read_ahead_from(*descriptions);
  }
  for (int number = 1; number <= kMaxBlocks; ++number) {
    Block b;
    const BlockDescription* description = nullptr;
    if (descriptions != nullptr) {
      if (static_cast<std::size_t>(number) > descriptions->size()) break;
      description = &(*descriptions)[static_cast<std::size_t>(number - 1)];
      b.title = title_of(description->title);
      b.title_line = description->title;
    } else if (!read_block_title(r.io.in(9), b)) {
      break;
    }
    b.number = number;
    b.fit_options = fit;
    write_title(r, r.report(), b.title);
    // A refit (IOPT(10) other than 0 and 1) fits the spectrum the block
    // before left, over the channels it had.
    b.previous_n = r.un.N;
    raz(r);
    r.fig = Figures{};  // the figures of a report belong to its block
    bool fitted = false;
    try {
      if (description != nullptr ? read_block(r, b, *description, &calibrations)
                                 : read_block(r, b, &calibrations)) {
        const bool calibrating = b.options.calibration.present;
        const real nominal = calibrating ? calibration_start(r, b) : 0.0f;
        series.fit(r, b, names, &calibrations);
        if (calibrating) calibration_finish(r, b, nominal);
        if (result_files) {
          write_results(r, b, names);
          write_shift_table(r, b, names.shifts);
        }
        fitted = true;
      }
    } catch (const BlockAbandoned& e) {
      write_abandon(r, e.what());
      b.abandoned = e.what();
    }
    if (fitted && options.table) write_results_table(r, b);
    if (b.options.calibration.present) calibrations.made(b);
    series.block_done(r, b, fitted, names, options.plot);
    r.io.flush_all();
    // The block's result files are complete before its bootstrap starts.
    if (fit.bootstrap > 0) {
      bootstrap_block(r, b, fitted, &calibrations);
      r.io.flush_all();
    }
    view.block_done(r, b, fitted);
  }
  series.run_end(r, names, options.plot);
  r.io.flush_all();
}

// One run whose names are checked: run files, banner and block loop. Returns
// its exit status. With `memory` the control file is its text (or its
// descriptions stand in place of one) and every output file stays in
// memory. The run works on `records` when given (records a run before it
// left), else on records of its own.
int run_plan(const RunPlan& plan, const ViewOptions& view_options, const FitOptions& fit_options,
             std::ostream& console, std::ostream& err, const MemoryRun* memory = nullptr,
             std::exception_ptr* failure = nullptr, Records* records = nullptr) {
  const auto keep = [failure] {
    if (failure != nullptr) *failure = std::current_exception();
  };
  std::unique_ptr<Records> own;
  if (records == nullptr) own = std::make_unique<Records>();
  Records* const r = records != nullptr ? records : own.get();
  r->io.set_console(console);
  r->io.set_error(err);
  r->io.set_listing_file(plan.listing);
  const RunNames& names = plan.names;
  try {
    if (memory != nullptr) {
      r->io.keep_in_memory();
      if (memory->texts != nullptr) {
        r->io.attach(Io::kListing, std::make_unique<StringStream>(memory->texts->listing),
                     plan.listing);
      } else {
        // No one reads the lines of the console, the listing and the report.
        for (const int unit : {Io::kConsole, Io::kListing, 12}) r->io.discard_writes(unit);
      }
      // Descriptions are read from no lines, under the run's name.
      r->io.attach_input(9, LineSource(names.control, memory->text));
    } else {
      // The control file must exist: a missing one is not created.
      r->io.open_input(9, names.control);
    }
    r->io.open(12, names.report);
    if (memory != nullptr && memory->texts != nullptr)
      r->io.attach(12, std::make_unique<StringStream>(memory->texts->report), names.report);
    r->io.open(13, names.fit);
    r->io.open(14, names.table);
    r->io.open(15, names.params);
    if (view_options.table) open_results_table(*r, names.results);
    if (fit_options.bootstrap > 0) open_bootstrap_summary(*r, names.stem + ".boot");
    raz(*r);
    r->io.write(r->report(), "(' Version mai 2001 ')");
    RunView view(view_options, names);
    run_blocks(*r, names, view, fit_options, view_options, memory == nullptr,
               memory != nullptr ? memory->descriptions : nullptr);
    r->io.close_all();
  } catch (const OutputError& e) {
    keep();
    // The other files keep what they hold; their own failures, which the
    // same cause most often brings, are not reported.
    r->io.close_all_quietly();
    err << "hyperfit: " << e.what() << '\n';
    return 3;
  } catch (const InputError& e) {
    keep();
    err << "hyperfit: " << e.what() << '\n';
    return close_after_failure(r->io, err, 2);
  } catch (const StopRun& e) {
    keep();
    err << "STOP " << e.what() << " statement executed\n";
    return close_after_failure(r->io, err, 1);
  }
  return 0;
}

// The runs of a command of several control files, up to `jobs` at once, each
// in a thread of its own with its own records. A run's console and error lines
// are kept until it ends and then written whole, under a heading that names
// its control file, in the order of the command. Returns the highest status.
int run_all(const std::vector<RunPlan>& plans, const ViewOptions& view, const FitOptions& fit,
            int jobs) {
  struct Output {
    std::string console, error;
    bool done = false;
  };
  std::vector<Output> outputs(plans.size());
  std::atomic<std::size_t> next_run{0};
  std::mutex written;  // guards outputs, next_write, worst and the streams
  std::size_t next_write = 0;
  int worst = 0;

  const auto work = [&] {
    for (std::size_t i = next_run++; i < plans.size(); i = next_run++) {
      std::ostringstream console, error;
      int status = 2;
      try {
        status = run_plan(plans[i], view, fit, console, error);
      } catch (const std::exception& e) {
        // Not met in a sound run; the other runs go on all the same.
        error << "hyperfit: " << e.what() << '\n';
      }
      const std::lock_guard<std::mutex> lock(written);
      worst = std::max(worst, status);
      outputs[i] = {console.str(), error.str(), true};
      for (; next_write < plans.size() && outputs[next_write].done; ++next_write) {
        Output& o = outputs[next_write];
        const std::string heading = "==> " + plans[next_write].names.control + " <==\n";
        std::cout << heading << o.console << std::flush;
        if (!o.error.empty()) std::cerr << heading << o.error << std::flush;
        o = Output{{}, {}, true};
      }
    }
  };
  const std::size_t threads = std::min(plans.size(), static_cast<std::size_t>(jobs));
  std::vector<std::thread> helpers;
  try {
    for (std::size_t k = 1; k < threads; ++k) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: the runs share those that were started.
  }
  work();
  for (auto& t : helpers) t.join();
  return worst;
}

// The value of -j: a whole number of runs at once, at least 1.
bool parse_jobs(std::string_view text, int& jobs) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), jobs);
  return r.ec == std::errc{} && r.ptr == text.data() + text.size() && jobs >= 1;
}

// The threads each run's bootstrap may use: the budget of -j (every core
// without it) shared by the runs made at once.
int bootstrap_workers(bool jobs_given, int jobs, std::size_t runs) {
  const int budget =
      jobs_given ? jobs : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  const int at_once = std::max(1, std::min(jobs, static_cast<int>(runs)));
  return std::max(1, budget / at_once);
}

}  // namespace

int run(const std::string& argument, const ViewOptions& view_options, std::ostream& console,
        std::ostream& err, const FitOptions& fit_options, std::exception_ptr* failure) {
  std::vector<RunPlan> plans;
  try {
    std::vector<NamedFile> inputs;
    std::string control = argument;
    if (control.empty()) {
      control = control_name_from_tmp();
      inputs.push_back({kTmp, std::string("the file \"") + kTmp + "\"", 0});
    }
    plans = plan_runs({control}, std::move(inputs), view_options, fit_options, err);
  } catch (const InputError& e) {
    if (failure != nullptr) *failure = std::current_exception();
    err << "hyperfit: " << e.what() << '\n';
    return 2;
  }
  if (plans.empty()) return 2;
  return run_plan(plans.front(), view_options, fit_options, console, err, nullptr, failure);
}

int run_text(std::string_view text, const std::string& name, const ViewOptions& view,
             std::ostream& console, std::ostream& err, const FitOptions& fit,
             std::exception_ptr* failure, RunTexts* texts) {
  return TextRunner().run(text, name, view, console, err, fit, failure, texts);
}

int run_descriptions(std::span<const BlockDescription> descriptions, const std::string& name,
                     const ViewOptions& view, std::ostream& console, std::ostream& err,
                     const FitOptions& fit, std::exception_ptr* failure, RunTexts* texts) {
  return TextRunner().run_descriptions(descriptions, name, view, console, err, fit, failure, texts);
}

TextRunner::TextRunner() : records_(std::make_unique<Records>()) {}

TextRunner::~TextRunner() = default;

int TextRunner::run(std::string_view text, const std::string& name, const ViewOptions& view,
                    std::ostream& console, std::ostream& err, const FitOptions& fit,
                    std::exception_ptr* failure, RunTexts* texts) {
  const MemoryRun memory{text, nullptr, texts};
  return run_in_memory(memory, name, view, console, err, fit, failure);
}

int TextRunner::run_descriptions(std::span<const BlockDescription> descriptions,
                                 const std::string& name, const ViewOptions& view,
                                 std::ostream& console, std::ostream& err, const FitOptions& fit,
                                 std::exception_ptr* failure, RunTexts* texts) {
  const MemoryRun memory{{}, &descriptions, texts};
  return run_in_memory(memory, name, view, console, err, fit, failure);
}

int TextRunner::run_in_memory(const MemoryRun& memory, const std::string& name,
                              const ViewOptions& view, std::ostream& console, std::ostream& err,
                              const FitOptions& fit, std::exception_ptr* failure) {
  ViewOptions kept = view;
  kept.json = false;
  kept.plot = false;
  kept.table = false;
  // The first block of a run finds no spectrum before it: a refit takes the
  // channels of new records, not those the last run left.
  records_->un.N = kDefaultChannels;
  // The streams of the call end with it: the records kept keep none of them.
  struct Release {
    std::unique_ptr<Records>& records;
    ~Release() {
      records->io.set_console(std::cout);
      records->io.set_error(std::cerr);
    }
  } release{records_};
  try {
    return run_plan(RunPlan{derive_names(name), "fort.7"}, kept, fit, console, err, &memory,
                    failure, records_.get());
  } catch (...) {
    // A failure the run does not report leaves records in no known state.
    records_ = std::make_unique<Records>();
    throw;
  }
}

int main_entry(int argc, char** argv) {
  std::vector<std::string> controls;
  ViewOptions view_options;
  FitOptions fit_options;
  int jobs = 1;
  bool jobs_given = false;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (options_end || a.empty() || a[0] != '-') {
      controls.push_back(a);
    } else if (a == "--") {
      options_end = true;
    } else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (const auto fit = parse_fit_option(argc, argv, i, fit_options)) {
      if (!fit->empty()) {
        std::cerr << "hyperfit: " << *fit << '\n' << kUsage;
        return 2;
      }
    } else if (a == "--plot") {
      view_options.plot = true;
    } else if (a == "--json") {
      view_options.json = true;
    } else if (a == "--table") {
      view_options.table = true;
    } else if (a.rfind("-j", 0) == 0) {
      const std::string value = a.size() > 2 ? a.substr(2) : i + 1 < argc ? argv[++i] : "";
      jobs_given = true;
      if (!parse_jobs(value, jobs)) {
        std::cerr << "hyperfit: -j: expected the number of runs at once, a whole number of at "
                     "least 1, found \""
                  << value << "\"\n"
                  << kUsage;
        return 2;
      }
    } else {
      std::cerr << "hyperfit: unknown option \"" << a << "\"\n" << kUsage;
      return 2;
    }
  }

  int status = 0;
  if (controls.size() <= 1) {
    fit_options.workers = bootstrap_workers(jobs_given, jobs, 1);
    status = run(controls.empty() ? "" : controls.front(), view_options, std::cout, std::cerr,
                 fit_options);
  } else {
    const auto plans = plan_runs(controls, {}, view_options, fit_options, std::cerr);
    fit_options.workers = bootstrap_workers(jobs_given, jobs, plans.size());
    status = plans.empty() ? 2 : run_all(plans, view_options, fit_options, jobs);
  }
  // Once no run can draw any more.
  if (view_options.plot) view::release_drawing_caches();
  return status;
}

}  // namespace hf
