// The model of a block at a fit vector: the one evaluation of the calculated
// spectrum, shared by the fit, the pictures and the spectrum generator.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "core/records.hpp"
#include "fit/layout.hpp"
#include "model/thick.hpp"

namespace hf {

struct Evaluation {
  // Carry each subspectrum's values from B first, as the fit does (deriv's
  // transfer); otherwise PSUB and GVT are taken as they stand.
  bool transfer = false;
  // When given, receives the line spectrum of each subspectrum (N values).
  std::vector<std::vector<real>>* subspectra = nullptr;
  // When given, called for each subspectrum l with gra.YSUB holding its line
  // spectrum (the fit adds its derivatives there). Not called for a thick
  // absorber, whose subspectra are not independent.
  std::function<void(int l)> after;
  // For a thick absorber, when given: the directions along which the fit
  // wants the derivatives of the absorbed fraction FS·(1 − T) of every
  // channel, and where they go (N values a direction, in their order).
  std::span<const ThickDirection> thick_directions;
  std::vector<double>* thick_derivatives = nullptr;
  // Multiply by the curved base line (blockv.curved). The fit leaves it out
  // and applies it with its derivatives (apply_base_line_curve).
  bool curve = true;
};

// The variable of the curved base line at channel i = 1..N: u = (i - (N+1)/2)
// / ((N-1)/2), from -1 to 1 over the channels (0 for a single channel).
real base_line_u(int i, int N);

// The factor 1 + P1·u + P2·u² of the curved base line at channel i of N.
real base_line_factor(real P1, real P2, int i, int N);
// The same with P1 and P2 from B where the layout puts them, otherwise from
// blockv.
real base_line_factor(const Records& r, const FitLayout& layout, std::span<const real> B, int i);

// ycalc(i) = B(base line) - YSUB_1(i) - ... - YSUB_NS(i) + background(i) for
// i = 1..N, in that order, the background being HBRUIT x BRUIT(i) with a fixed
// height (IOPT(4) = 1) and B(background) x BRUIT(i) with a fitted one. Each
// subspectrum is computed by rth and graph, which rewrite the line pattern and
// spectrum of record gra and the line tables of record raies. For a thick
// absorber (blockv.thick) the subspectra are replaced by
// B(base line) x FS x (1 - T(v_i)), T the transmission integral over the
// lines of all subspectra. With a curved base line (blockv.curved) the whole
// is then multiplied by base_line_factor. Writes no line.
void evaluate(Records& r, const FitLayout& layout, std::span<const real> B, std::span<real> ycalc,
              const Evaluation& what = {});

}  // namespace hf
