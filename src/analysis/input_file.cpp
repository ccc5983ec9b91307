// Where the input files of a block are, and reading their bytes.
#include "analysis/input_file.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "text/errors.hpp"

namespace hf {

namespace fs = std::filesystem;

namespace {

// A data file is read whole into memory; a spectrum of any size this program
// fits is far smaller.
constexpr std::uintmax_t kMaxBytes = 64u << 20;

}  // namespace

std::string read_input_bytes(const std::string& path, const std::string& record) {
  const auto fail = [&](const std::string& expected, const std::string& found) {
    throw BlockAbandoned(describe_input(path, -1, record, expected, found));
  };
  std::error_code ec;
  if (fs::is_directory(path, ec)) fail("a readable file", "a folder");
  if (!fs::exists(path, ec)) fail("a readable file", "no such file");
  // A device or a pipe may never end.
  if (!fs::is_regular_file(path, ec)) fail("a readable file", "not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("a readable file", "cannot be opened");
  const std::uintmax_t size = fs::file_size(path, ec);
  if (!ec && size > kMaxBytes)
    fail("a data file of at most 64 MiB", std::to_string(size) + " bytes");
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) fail("a readable file", "read error");
  return content.str();
}

std::string resolve_data_path(const std::string& control, const std::string& path) {
  const fs::path p(path);
  if (p.is_absolute()) return p.lexically_normal().string();
  return (fs::path(control).parent_path() / p).lexically_normal().string();
}

}  // namespace hf
