// Pictures and machine-readable results of a run: after each block, the
// pictures of a fitted block with counts, and the JSON document of the run
// written again whole with the block's record added.
#include "view/view.hpp"

#include "view/json_out.hpp"
#include "view/plot.hpp"
#include "view/spectra.hpp"

namespace hf {

struct RunView::State {
  nlohmann::ordered_json own;
  nlohmann::ordered_json* doc = &own;  // the caller's, when it asked for it
  std::string json_path;
};

RunView::RunView(ViewOptions options, RunNames names)
    : options_(options), names_(std::move(names)), state_(std::make_unique<State>()) {
  if (options_.document != nullptr) state_->doc = options_.document;
  if (!options_.json && options_.document == nullptr) return;
  *state_->doc = view::run_json(names_.control);
  if (!options_.json) return;
  // Written at once, so that a run stopped in its first block leaves a valid
  // document.
  state_->json_path = names_.stem + ".json";
  view::write_json(*state_->doc, state_->json_path);
}

// The drawing library's caches are shared by every run of the process: the
// program frees them once, at its end (main_entry), never while a run that
// works beside this one may still draw.
RunView::~RunView() = default;

void RunView::block_done(Records& r, const BlockResult& b, bool fitted) {
  const bool keep = options_.json || options_.document != nullptr;
  if (!keep && !options_.plot) return;
  nlohmann::ordered_json& doc = *state_->doc;
  if (!fitted) {
    if (keep) doc["blocks"].push_back(view::abandoned_block_json(b));
    if (options_.json) view::write_json(doc, state_->json_path);
    return;
  }
  view::BlockSpectra s = view::block_spectra(r, b.layout, options_.components || options_.plot);
  if (keep && options_.spectra != nullptr) {
    doc["blocks"].push_back(view::fitted_block_record(r, b));
  } else if (keep) {
    doc["blocks"].push_back(view::fitted_block_json(r, b, s));
  }
  if (options_.json) view::write_json(doc, state_->json_path);
  // A block run without counts (IOPT(10) = 1) has nothing to show.
  if (options_.plot && r.IOPT(10) != 1) {
    const std::string stem = names_.stem + "_" + std::to_string(b.number);
    view::draw_plot(view::plot_data(r, b, s), stem + ".svg", stem + ".png");
  }
  if (options_.spectra != nullptr) options_.spectra->push_back(std::move(s));
}

}  // namespace hf
