// A run's records with every stream on strings: the report (unit 12), the
// secondary listing (unit 7) and the console, and, when given, the control
// file as input unit 9. RecordsTest gives a GoogleTest fixture the same.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "support/lines.hpp"

namespace hf::test {

struct RecordsOnStrings {
  RecordsOnStrings() { reset(); }
  explicit RecordsOnStrings(const std::string& control, const std::string& name = "test.ctl") {
    reset(control, name);
  }

  // Fresh records and empty streams; with a control text, unit 9 reads it
  // under the file name given.
  void reset(const std::optional<std::string>& control = std::nullopt,
             const std::string& name = "test.ctl") {
    r = std::make_unique<Records>();
    console->str("");
    console->clear();
    r->io.attach(12, std::make_unique<std::ostringstream>());
    r->io.attach(Io::kListing, std::make_unique<std::ostringstream>());
    r->io.set_console(*console);
    if (control) r->io.attach_input(9, LineSource(name, *control));
  }

  // The sizes of a block: N channels of CN mm/s, NS subspectra and NP fitted
  // values, the last of them the base line.
  void block_sizes(int N, int NS, int NP, real base_line, real CN) {
    r->un.N = N;
    r->un.NS = NS;
    r->un.NP = NP;
    r->un.B(NP) = base_line;
    r->gra.CN = CN;
  }

  // What a unit holds (Io::kConsole: the console).
  std::string text(int unit) const {
    if (unit == Io::kConsole) return console->str();
    return dynamic_cast<std::ostringstream&>(r->io.out(unit)).str();
  }
  std::vector<std::string> lines(int unit) const { return lines_of(text(unit)); }

  // Declared before the records: their streams flush the console when destroyed.
  std::unique_ptr<std::ostringstream> console = std::make_unique<std::ostringstream>();
  std::unique_ptr<Records> r;
};

class RecordsTest : public ::testing::Test, protected RecordsOnStrings {};

}  // namespace hf::test
