// Line spectrum of a subspectrum over the working channels.
#pragma once

#include "core/records.hpp"

namespace hf {

// Lorentzian sum (or convol when IOPT(16) > 0): writes gra.YSUB(1..N) and the
// line tables raies.X0/G/H of subspectrum l from the last rth pattern.
void graph(Records& r, real DI, real GA, real H1, int N, int l);
// Gaussian lines on a grid IOPT(16) times finer, convolved with a Lorentzian.
void convol(Records& r, real DI, real GA, real H1, int N, int l);

// Refuses a block whose IOPT(16) is negative or whose convolution grid
// (IOPT(16) x un.N points) would not fit the work arrays: throws BlockAbandoned.
void check_model_options(const Records& r);

}  // namespace hf
