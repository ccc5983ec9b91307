// Pictures and machine-readable results of a run (--plot, --json): written
// beside the other result files, block by block.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "report/block_result.hpp"
#include "report/run_names.hpp"
#include "view/spectra.hpp"

namespace hf {

struct ViewOptions {
  bool plot = false;  // <stem>_<k>.svg and .png for every fitted block k
  bool json = false;  // <stem>.json for the run, rewritten after every block
  // <stem>.tsv, the results table of the run, written by the run driver
  bool table = false;
  // When given, receives the run's JSON document as it grows, block by block,
  // whether or not it is also written to <stem>.json.
  nlohmann::ordered_json* document = nullptr;
  // The line spectrum of every subspectrum among the spectra of each block
  // record ("components"); without it that list is empty.
  bool components = true;
  // When given, receives the spectra of every fitted block, in order, which
  // the block records of the document then leave out (key "spectra").
  std::vector<view::BlockSpectra>* spectra = nullptr;
};

class RunView {
 public:
  RunView(ViewOptions options, RunNames names);
  ~RunView();
  RunView(const RunView&) = delete;
  RunView& operator=(const RunView&) = delete;

  // Called after every block, fitted (results written) or abandoned (b.abandoned
  // holds the message). The records are those the block left.
  void block_done(Records& r, const BlockResult& b, bool fitted);

 private:
  struct State;
  ViewOptions options_;
  RunNames names_;
  std::unique_ptr<State> state_;
};

}  // namespace hf
