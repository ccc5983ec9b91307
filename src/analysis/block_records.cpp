#include "analysis/block_records.hpp"

#include <algorithm>

#include "analysis/block_reader.hpp"
#include "analysis/fit_driver.hpp"
#include "analysis/series.hpp"
#include "text/errors.hpp"
#include "text/reader.hpp"

namespace hf {

namespace {

constexpr int kControl = 9;

}  // namespace

std::unique_ptr<Records> read_block_again(const Block& b, Records& from,
                                          const CalibrationBook* book, std::ostream& sink,
                                          Block* again) {
  auto r = std::make_unique<Records>();
  quiet_records(*r, sink);
  // A description is read back from a source of no lines that bears the
  // control file's name.
  r->io.attach_input(kControl, LineSource(from.io.in(kControl).name(), std::string_view()));
  Block a;
  a.number = b.number;
  a.title = b.title;
  a.title_line = b.title_line;
  a.previous_n = b.previous_n;
  a.fit_options = b.fit_options;
  raz(*r);
  if (!read_block(*r, a, b.description, book)) {
    throw BlockAbandoned("block " + std::to_string(b.number) +
                         " read again from its description: " + a.abandoned);
  }
  if (again != nullptr) *again = std::move(a);
  return r;
}

std::unique_ptr<Records> fit_records_again(const Block& b, Records& from,
                                           const CalibrationBook* book, std::ostream& sink) {
  Block a;
  auto r = read_block_again(b, from, book, sink, &a);
  Un& u = r->un;
  // The step a calibration block found from its lines.
  r->gra.CN = from.gra.CN;
  // A block with IOPT(10) = 2 refits the spectrum the block before left
  // (over its channels, b.previous_n): its counts are in no description.
  if (r->IOPT(10) != 0 && r->IOPT(10) != 1) std::copy_n(from.un.YEXP.data(), u.N, u.YEXP.data());
  prepare_fit(*r, a);
  // The counts as the block's fit saw them, offset included.
  std::copy_n(from.un.YEXP.data(), u.N, u.YEXP.data());
  r->deux.BASE = from.deux.BASE;
  u.B(b.layout.base_line()) = from.deux.BASE;
  return r;
}

}  // namespace hf
