// Silent fits of a block on records of their own: the starts of a multistart
// and the refits of a bootstrap. Nothing they do is written, and the block's
// own records are left as they were.
#pragma once

#include <memory>
#include <span>
#include <sstream>
#include <vector>

#include "core/records.hpp"
#include "fit/bounds.hpp"
#include "fit/layout.hpp"
#include "fit/options.hpp"

namespace hf {

class Refit {
 public:
  // Fits on `r`, records of the block of its own prepared for its fit (counts
  // with their offset, base line, weights), whose messages go nowhere from
  // then on. With bounds (not empty) every fit is bounded, and a fit that
  // ends outside them is not usable.
  Refit(std::unique_ptr<Records> r, const FitLayout& layout, const FitOptions& options,
        ParameterBounds bounds = {});

  struct Result {
    std::vector<real> B;  // positions 1..NP
    FitSummary fit;
    // The fit ended where the minimiser could still move: no parameter
    // without effect, a finite sum of squares and finite values.
    bool usable() const;
    // Its values lie within the bounds of the refit (always, without bounds).
    bool inside = true;
  };

  // Fits the counts `yexp` (N values, as the fit sees them, offset included)
  // from `start` (NP values). The records then hold the fit's end: PSUB and
  // GVT at the values of B.
  Result fit(std::span<const real> start, std::span<const real> yexp);
  // The same on the counts the records held when the refit was made.
  Result fit(std::span<const real> start);

  // The calculated spectrum at B (N values), offset included.
  std::vector<real> model(std::span<const real> B);

  Records& records() { return *r_; }
  const FitLayout& layout() const { return layout_; }
  const FitOptions& options() const { return options_; }

 private:
  std::unique_ptr<Records> r_;
  std::ostringstream discard_;
  FitLayout layout_;
  FitOptions options_;
  ParameterBounds bounds_;
  std::vector<real> yexp_;
};

}  // namespace hf
