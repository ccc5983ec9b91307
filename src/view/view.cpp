// Placeholder until the pictures and the machine-readable results are written.
#include "view/view.hpp"

namespace hf {

struct RunView::State {};

RunView::RunView(ViewOptions options, RunNames names)
    : options_(options), names_(std::move(names)), state_(std::make_unique<State>()) {}

RunView::~RunView() = default;

void RunView::block_done(Records&, const Block&, bool) {}

}  // namespace hf
