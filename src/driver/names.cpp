#include "driver/names.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <tuple>

namespace hf {

namespace fs = std::filesystem;

namespace {

// What tells one file from another. An existing file is its device and inode
// (what filesystem::equivalent compares, so links are caught); a file not yet
// written is its absolute path with "." and "..", and the symbolic links of
// its existing folders, resolved. A dangling symbolic link names the file it
// points to, which writing through it would create.
std::string file_identity(const std::string& path) {
  fs::path p = path;
  std::error_code ec;
  struct stat st {};
  for (int hop = 0; hop < 40; ++hop) {
    if (::stat(p.c_str(), &st) == 0)
      return "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    if (!fs::is_symlink(fs::symlink_status(p, ec))) break;
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) break;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  const fs::path absolute = fs::absolute(p, ec).lexically_normal();
  const fs::path resolved = fs::weakly_canonical(absolute, ec);
  return "path " + (ec ? absolute : resolved).string();
}

}  // namespace

std::vector<std::string> name_collisions(const std::vector<NamedFile>& inputs,
                                         const std::vector<NamedFile>& results) {
  struct Seen {
    const NamedFile* file;
    bool input;
  };
  std::map<std::string, Seen> first;  // by identity, inputs before results
  for (const auto& f : inputs) first.emplace(file_identity(f.path), Seen{&f, true});
  std::set<std::tuple<bool, int, int>> pairs;  // (input?, its run, result's run) reported
  std::vector<std::string> messages;
  for (const auto& r : results) {
    const auto [it, fresh] = first.emplace(file_identity(r.path), Seen{&r, false});
    if (fresh) continue;
    const Seen& s = it->second;
    if (!pairs.emplace(s.input, s.file->run, r.run).second) continue;
    if (s.input) {
      messages.push_back(r.label + " would overwrite " + s.file->label +
                         ": nothing was written; rename the control file");
    } else {
      messages.push_back(s.file->label + " and " + r.label +
                         " are the same file: nothing was written; give the control files "
                         "names that differ up to their last point, and each file once");
    }
  }
  return messages;
}

}  // namespace hf
