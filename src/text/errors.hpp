// The four ways a run can leave its normal path.
#pragma once

#include <stdexcept>
#include <string>

namespace hf {

// The offending text as one short line can show it: control characters as
// \xHH and a long text cut after 40 characters.
std::string printable(const std::string& found);

// The one-line wording of a fault in an input file:
// "FILE:LINE: RECORD: expected EXPECTED, found "FOUND"" (": end of file" for
// line 0, nothing for line -1; no found part when found is empty).
std::string describe_input(const std::string& file, int line, const std::string& record,
                           const std::string& expected, const std::string& found = {});

// The same for a record of a block given as a value (a description read in
// place of the control file's lines), which has no line and no end:
// "NAME (description): RECORD: expected EXPECTED", NAME the run's.
std::string describe_in_description(const std::string& name, const std::string& record,
                                    const std::string& expected, const std::string& found = {});

// Unreadable input: the run ends with a one-line diagnostic and exit status 2.
// file/line locate the offending text (line 0 when it is the end of the file,
// −1 when the file as a whole cannot be read);
// record names what was being read ("options (IOPT)", "hyperfine record of
// subspectrum 3", ...); expected says what the reader wanted there.
class InputError : public std::runtime_error {
 public:
  InputError(std::string file, int line, std::string record, std::string expected,
             std::string found = {});
  // A fault of a block's description: file is the name the run was given,
  // line 0, and the message names the description rather than an end of
  // file (describe_in_description).
  struct InDescription {};
  InputError(InDescription, std::string file, std::string record, std::string expected,
             std::string found = {});
  bool in_description() const { return description_; }
  const std::string& file() const { return file_; }
  int line() const { return line_; }
  const std::string& record() const { return record_; }
  const std::string& expected() const { return expected_; }
  const std::string& found() const { return found_; }

 private:
  std::string file_, record_, expected_, found_;
  int line_;
  bool description_ = false;
};

// An output that cannot be written: a result file, a listing, the JSON or a
// picture that cannot be opened, written, flushed, closed or put in place.
// The run closes its other files with what they hold and ends with a one-line
// diagnostic and exit status 3. file names the output; reason is the system's
// ("No space left on device").
class OutputError : public std::runtime_error {
 public:
  // opening: the file could not be opened for writing (rather than written).
  OutputError(std::string file, std::string reason, bool opening = false);
  // With the system's reason for the error number err (an errno value).
  OutputError(std::string file, int err, bool opening = false);
  const std::string& file() const { return file_; }
  const std::string& reason() const { return reason_; }
  bool opening() const { return opening_; }

 private:
  std::string file_, reason_;
  bool opening_;
};

// A block that cannot be processed: the block loop writes the message to the
// report and the console, skips the rest of the block and goes on.
class BlockAbandoned : public std::runtime_error {
 public:
  explicit BlockAbandoned(const std::string& message) : std::runtime_error(message) {}
};

// A stop with a message ("pas bien !"): "STOP <message> statement executed" on
// the error stream, files closed, exit status 1.
class StopRun : public std::runtime_error {
 public:
  explicit StopRun(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace hf
