// Counts from data files, for the block reader.
#include "analysis/data_input.hpp"

#include <algorithm>
#include <filesystem>

#include "analysis/keywords.hpp"
#include "data/sha256.hpp"
#include "report/run_names.hpp"
#include "text/errors.hpp"
#include "text/reader.hpp"

namespace hf {

namespace fs = std::filesystem;

namespace {

// The result file of the run that `resolved` names, as "the report"; empty
// when it names none. Files compared by their paths made absolute, so
// "./a.dat" and "a.dat" are one file.
std::string result_file_named(const std::string& control, const std::string& resolved) {
  // Lists every output of the run that derive_names gives, each with a word for the message, so
  // that a data file naming one of them is refused before it is read.
  const RunNames n = derive_names(control);
  const struct {
    const char* what;
    std::string path;
  } results[] = {{"report", n.report},
                 {"fit file", n.fit},
                 {"velocity table", n.table},
                 {"parameter table", n.params},
                 {"calculated-spectrum file", n.calc},
                 {"distribution file", n.dist},
                 {"results file", n.stem + ".json"},
                 {"results file being written", n.stem + ".json.part"},
                 {"secondary listing file", "fort.7"},
                 {"secondary listing file", n.listing}};
  std::error_code ec;
  // weakly_canonical also handles files that do not exist yet. A data path that cannot be made
  // canonical matches no result file here, and the read below reports on it.
  const fs::path file = fs::weakly_canonical(resolved, ec);
  if (ec) return {};
  for (const auto& r : results) {
    // ec is reset by each call, so a result path that cannot be made canonical only fails to
    // match.
    if (fs::weakly_canonical(r.path, ec) == file && !ec) return "the " + std::string(r.what);
  }
  // The pictures of block k: <stem>_k.svg and .png.
  const fs::path stem = fs::weakly_canonical(n.stem, ec);
  // Pictures count only when they sit in the folder of the stem.
  if (ec || file.parent_path() != stem.parent_path()) return {};
  const std::string name = file.filename().string();
  const std::string prefix = stem.filename().string() + "_";
  const std::string ext = file.extension().string();
  // For stem "run": "run_3.svg" gives k = "3" and is a picture. "run_.svg" fails the size test,
  // since 8 ≤ 4 + 4. "run_a.png" fails the digit test below.
  if (name.size() <= prefix.size() + ext.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      (ext != ".svg" && ext != ".png"))
    return {};
  const std::string k = name.substr(prefix.size(), name.size() - prefix.size() - ext.size());
  if (k.find_first_not_of("0123456789") != std::string::npos) return {};
  return "a picture";
}

}  // namespace

std::vector<int> read_file_counts(const std::string& control, const std::string& path,
                                  const DataFileOptions& options, int NCAN, const std::string& what,
                                  DataFileInfo& info) {
  const std::string resolved = resolve_data_path(control, path);
  const std::string record = "data file of the " + what;
  // info is cleared first, so a throw leaves only the two paths in it.
  info = DataFileInfo{};
  info.path = path;
  info.resolved = resolved;
  const std::string result = result_file_named(control, resolved);
  if (!result.empty()) {
    throw BlockAbandoned(
        describe_input(resolved, -1, record, "a file that is no result file of the run", result));
  }
  // The whole file is kept as bytes so that the digest covers exactly what was parsed.
  const std::string bytes = read_input_bytes(resolved, record);
  try {
    const DataFileContent content = read_data_file(bytes, options);
    const int first = first_position(content, options, NCAN);
    std::vector<int> counts = take_counts(content, first, NCAN);
    info.format = std::string(format_name(content.format));
    info.layout = content.layout;
    info.column = content.column;
    info.section = content.section;
    info.first = first;
    info.channels = NCAN;
    // held counts every value in the file, which may be more than the NCAN taken.
    info.held = static_cast<int>(content.counts.size());
    info.last_line = content.last_line;
    info.sha256 = sha256_hex(bytes);
    return counts;
  } catch (const DataFileError& e) {
    throw BlockAbandoned(describe_input(resolved, e.line(), record, e.expected(), e.found()));
  }
}

std::vector<std::string> data_file_paths(const std::string& control) {
  std::vector<std::string> out;
  try {
    LineSource src = LineSource::from_file(control);
    while (const auto line = src.next()) {
      const std::string path = file_line_path(*line);
      if (path.empty()) continue;
      const std::string resolved = resolve_data_path(control, path);
      // Paths are compared after resolving, so two spellings of one file appear once, in the order
      // first met.
      if (std::find(out.begin(), out.end(), resolved) == out.end()) out.push_back(resolved);
    }
  } catch (const InputError&) {
    // Any read failure discards even the paths already gathered.
    return {};
  }
  return out;
}

}  // namespace hf
