// Line spectrum of a subspectrum over the working channels.
#pragma once

#include "core/records.hpp"

namespace hf {

// Lorentzian sum (or convol when IOPT(16) > 0): writes gra.YSUB(1..N) and the
// line tables raies.X0/G/H of subspectrum l from the last rth pattern.
void graph(Records& r, real DI, real GA, real H1, int N, int l);
// Gaussian lines on a grid IOPT(16) times finer, convolved with a Lorentzian.
void convol(Records& r, real DI, real GA, real H1, int N, int l);

// The points of the convolution grid over a velocity axis that is not
// uniform (gra.X): the fine points M·x from the lowest to the highest channel
// coordinate, and at least those of the channels 1..N.
long long convol_axis_points(const Records& r);

// Refuses a block whose IOPT(16) is negative or whose convolution grid
// (IOPT(16) x un.N points) would not fit the work arrays: throws BlockAbandoned.
void check_model_options(const Records& r);

}  // namespace hf
