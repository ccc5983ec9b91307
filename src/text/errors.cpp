/*
 * Builds the one-line messages of the run's input and output failures and keeps their parts in the
 * exceptions that carry them. The std::runtime_error base is always built before the fields,
 * whatever the order of the initialiser list, so each message is composed from the arguments
 * before std::move empties them into file_, record_ and the rest.
 */
#include "text/errors.hpp"

#include <system_error>

namespace hf {

// The offending text as one short line can show it: control characters as
// \xHH (a binary file must not garble the terminal or cut the line) and a
// long text cut after 40 characters.
std::string printable(const std::string& found) {
  constexpr std::size_t kMax = 40;
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < found.size() && i < kMax; ++i) {
    const auto c = static_cast<unsigned char>(found[i]);
    if (c < 0x20 || c == 0x7f) {
      s += "\\x";
      // High four bits, then low four bits: byte 0x1B becomes \x1B.
      s += kHex[c >> 4];
      s += kHex[c & 0xf];
    } else {
      s += found[i];
    }
  }
  if (found.size() > kMax) s += "...";
  return s;
}

namespace {

// The reason is appended as it stands after the wording that opening selects.
std::string output_failure(const std::string& file, const std::string& reason, bool opening) {
  return (opening ? "cannot open \"" + file + "\" for writing: "
                  : "cannot write \"" + file + "\": ") +
         reason;
}

}  // namespace

std::string describe_input(const std::string& file, int line, const std::string& record,
                           const std::string& expected, const std::string& found) {
  std::string s = file;
  // A line of -1 (the file unreadable as a whole) adds no location, so the message reads "FILE:
  // RECORD: expected ...".
  if (line > 0) {
    s += ":" + std::to_string(line);
  } else if (line == 0) {
    s += ": end of file";
  }
  s += ": " + record + ": expected " + expected;
  if (!found.empty()) s += ", found \"" + printable(found) + "\"";
  return s;
}

std::string describe_in_description(const std::string& name, const std::string& record,
                                    const std::string& expected, const std::string& found) {
  std::string s = name + " (description): " + record + ": expected " + expected;
  if (!found.empty()) s += ", found \"" + printable(found) + "\"";
  return s;
}

InputError::InputError(std::string file, int line, std::string record, std::string expected,
                       std::string found)
    : std::runtime_error(describe_input(file, line, record, expected, found)),
      file_(std::move(file)),
      record_(std::move(record)),
      expected_(std::move(expected)),
      found_(std::move(found)),
      line_(line) {}

// line_ is 0, as for an end of file; only description_ tells the two apart.
InputError::InputError(InDescription, std::string file, std::string record, std::string expected,
                       std::string found)
    : std::runtime_error(describe_in_description(file, record, expected, found)),
      file_(std::move(file)),
      record_(std::move(record)),
      expected_(std::move(expected)),
      found_(std::move(found)),
      line_(0),
      description_(true) {}

OutputError::OutputError(std::string file, std::string reason, bool opening)
    : std::runtime_error(output_failure(file, reason, opening)),
      file_(std::move(file)),
      reason_(std::move(reason)),
      opening_(opening) {}

// A stream that failed without a system error (err 0) is reported as such.
OutputError::OutputError(std::string file, int err, bool opening)
    : OutputError(std::move(file),
                  err != 0 ? std::generic_category().message(err) : std::string("write error"),
                  opening) {}

}  // namespace hf
