// Series of blocks: a SERIES line in the first block of a series makes it and
// the blocks after it be fitted together (global mode: shared values fitted
// once over all their counts) or one after the other, each from the values
// the block before found (sequential mode). Every block still writes its own
// results; the series adds its section to the report after its last block.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/block.hpp"
#include "block/block_description.hpp"
#include "core/records.hpp"
#include "fit/global.hpp"
#include "report/run_names.hpp"
#include "text/reader.hpp"

namespace hf {

class CalibrationBook;

// A value of a subspectrum: row k (1..10) of PSUB, subspectrum l.
struct SeriesValue {
  int k = 0;
  int l = 0;
  bool operator==(const SeriesValue&) const = default;
};

// "H1:1,CH:2" as values; the message says what is wrong (empty when the text
// reads).
std::vector<SeriesValue> parse_series_values(const std::string& text, std::string& message);

// "H1 of subspectrum 1".
std::string series_value_name(const SeriesValue& v);

// Why the block cannot share value v, or empty when it can: the block must
// have subspectrum l and fit the value on its own (flag 1).
std::string cannot_share(const Records& r, const SeriesValue& v);

// One block's line of the series table.
struct SeriesRow {
  int number = 0;
  std::string title;
  std::vector<std::pair<real, real>> values;  // value and deviation of each value shown
  real chi2 = 0.0f;                           // the block's chi-square sum, before its division
  real QUI2 = 0.0f;
  bool fitted = false;
};

// Records that read or fit without writing anything the run keeps: their
// console and result units go to `sink` or nowhere.
void quiet_records(Records& r, std::ostream& sink);

// The weight of a block's residuals in a global fit (series or unfolded
// halves): 1 / its base line, the variance of its counts where it has no
// lines, fixed before the fit; 1 when the base line is not above 0. Every
// block keeps within itself the weighting of its fit alone.
real noise_weight(const Records& r);

// Block k (from 0) of a global fit into the records of a block prepared for
// its fit: B and the model at the values found, its SSQ, vir.ANORM scaled so
// that the report's deviations are the global ones (the weighted inverse
// times g.scale), and b.fit.
void take_global_block(Records& r, Block& b, const GlobalResult& g, std::size_t k);

// The observer that writes each pass of a global fit: its number and the
// shared values in the report, the shared values on the console, and the cut
// when the pass limit ends the fit with it.
GlobalObserver global_pass_writer(Records& r);

// Why a global fit of `parts` stopped on a value without effect:
// "COUNTS do not depend on VALUE", the value named as its block's layout names
// it (the first block's for a shared value), or as the velocity scale of its
// block.
std::string no_effect_text(const GlobalResult& g, std::span<const GlobalBlock> parts,
                           const std::string& counts);

// The picture of a series whose first block is `first`, without its
// extension: NAME_series_FIRST.
std::string series_picture_stem(const RunNames& names, int first);

// A global series reads the blocks after its first ahead, with the run's
// block reader, on records of their own.
class SeriesRun {
 public:
  SeriesRun();
  ~SeriesRun();
  SeriesRun(const SeriesRun&) = delete;
  SeriesRun& operator=(const SeriesRun&) = delete;

  // Fits a block that has been read: alone, as the first block of a series
  // its SERIES line starts, or as a later block of the series under way.
  void fit(Records& r, Block& b, const RunNames& names, const CalibrationBook* book);
  // After a block of the run is done (fitted or abandoned): its row of the
  // series table, and once the series' last block is done, the series section
  // of the report (and its picture with `plot`).
  void block_done(Records& r, const Block& b, bool fitted, const RunNames& names, bool plot);
  // At the end of the run: the section of a series the control file ended
  // before its last block.
  void run_end(Records& r, const RunNames& names, bool plot);
  // In a run over descriptions: a global series reads its later blocks
  // ahead from these, block k from descriptions[k - 1], rather than from the
  // control file's lines.
  void read_ahead_from(std::span<const BlockDescription> descriptions);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace hf
