// The spectra of a fitted block as the pictures and the results file show them.
#pragma once

#include <vector>

#include "core/records.hpp"
#include "fit/layout.hpp"

namespace hf::view {

struct BlockSpectra {
  std::vector<real> velocity;      // mm/s of each channel, channel_velocity
  std::vector<real> experimental;  // counts
  std::vector<real> calculated;    // counts: base line minus subspectra, plus background
  std::vector<real> weight;        // 0 in the excluded zones
  // Line spectrum of each subspectrum (counts, positive where its lines are):
  // the subspectrum alone under the base line is base line minus it.
  std::vector<std::vector<real>> components;
  // The report replaced the spectra by their difference (IOPT(11) = 1): the
  // calculated spectrum is the model recomputed from the final parameters and
  // the experimental one that model plus the difference, within one count.
  bool reconstructed = false;
};

// The velocity of working channel i (from 1) in mm/s: (i - (N+1)/2) CN, or on
// an axis that is not uniform (gra.X) that of its coordinate, (X_i - (N+1)/2) CN.
real channel_velocity(const Records& r, int i);

// Gathers the spectra of a block whose result files are written. Recomputes
// each subspectrum with the model evaluation (rth and graph), which rewrites
// gra.RINT, gra.VOFF, gra.YSUB and the line tables of record raies with the
// values they hold. Without `components` the list of line spectra stays empty.
BlockSpectra block_spectra(Records& r, const FitLayout& layout, bool components = true);

}  // namespace hf::view
