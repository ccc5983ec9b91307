// The records of one block of a global fit, held in the sizes the block uses.
// A full set of records is about 1 MB, most of it the work array of the fit
// and tables for the largest spectra; a block of N channels and NS subspectra
// needs a few KB of them. A series keeps one set of work records and every
// block's HeldRecords: the block is put into the work records for each
// evaluation of its model and taken back after it.
#pragma once

#include <cstddef>
#include <vector>

#include "core/records.hpp"

namespace hf {

class HeldRecords {
 public:
  // Takes the block the records hold: every record the fit of a block reads
  // or writes, which is all but the work arrays (the fit's, and the line
  // spectrum each subspectrum's model starts from zeros), the raw and integer
  // counts (those of the reading and of the result files), the figures of
  // the report and the streams; each table cut to the entries the block's
  // sizes reach: N channels, NS subspectra (the lists of subspectra and
  // series values to NS + 4), the NP x NP normal matrix.
  explicit HeldRecords(const Records& r);

  // Puts the block into r, which may hold another block: every entry taken
  // is written; the work array and the entries past the block's sizes keep
  // what they held.
  void put(Records& r) const;

  // Takes back from r, into which this block was put, what an evaluation of
  // its model may change: everything but the counts, weights and background,
  // which the model only reads.
  void take_back(const Records& r);

  // The bytes held.
  std::size_t size() const { return bytes_.size(); }

 private:
  int N_ = 0;
  int NS_ = 0;
  int NP_ = 0;
  std::vector<unsigned char> bytes_;
};

}  // namespace hf
