#include "text/errors.hpp"

namespace hf {

namespace {
std::string describe(const std::string& file, int line, const std::string& record,
                     const std::string& expected, const std::string& found) {
  std::string s = file;
  if (line > 0) {
    s += ":" + std::to_string(line);
  } else if (line == 0) {
    s += ": end of file";
  }
  s += ": " + record + ": expected " + expected;
  if (!found.empty()) s += ", found \"" + found + "\"";
  return s;
}
}  // namespace

InputError::InputError(std::string file, int line, std::string record, std::string expected,
                       std::string found)
    : std::runtime_error(describe(file, line, record, expected, found)),
      file_(std::move(file)),
      record_(std::move(record)),
      expected_(std::move(expected)),
      found_(std::move(found)),
      line_(line) {}

}  // namespace hf
