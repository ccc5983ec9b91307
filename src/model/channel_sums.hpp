// The inner loops of the model and of the normal equations, run side by side
// on the vector unit of the processor. Every sum keeps its own order of terms,
// so the widths give the same bits; each loop has one variant per vector unit,
// chosen when it is called, so that one binary runs on any x86-64.
#pragma once

#include <span>

#include "core/records.hpp"

namespace hf {

// The vector units the loops are built for, narrowest first. `plain` is the
// loop one channel at a time, the reference of the others.
enum class VectorUnit { plain, sse2, avx2, avx512 };

// Every unit, narrowest first.
std::span<const VectorUnit> vector_units();
// Whether this processor (and its system) runs the unit's variant.
bool vector_unit_available(VectorUnit unit);
// The widest unit available.
VectorUnit widest_vector_unit();

// y[f-1] = y[f-1] + H·e for the points f = 1..NF, with u = d²/twoG2, d = f - X0,
// and e = ecap where u > 140, std::exp(-u) elsewhere.
void add_gaussian(VectorUnit unit, real* y, int NF, real X0, real twoG2, real H, real ecap);

// From this u on, up to the cap, exp(-u) is below half the smallest
// subnormal real: it rounds to +0, which the vector variants of add_gaussian
// take without calling the exponential (the tests check every real of the
// range against std::exp).
inline constexpr real kExpIsZero = 104.0f;

// Points of the convolution summed side by side by convolution_sums.
inline constexpr int kConvolutionLanes = 16;

// y[i-1] = y[i-1] + G2H / (d² + G2), d = i - X0, for the channels i = 1..N.
void add_lorentzian(VectorUnit unit, real* y, int N, real X0, real G2, real G2H);

// The same sum at the channel coordinates x[0..N-1] in place of 1..N:
// y[i] = y[i] + G2H / (d² + G2), d = x[i] - X0, one channel at a time (the
// model of a velocity axis that is not uniform). With x[i] = i + 1 it gives
// the bits of add_lorentzian.
void add_lorentzian_at(real* y, const real* x, int N, real X0, real G2, real G2H);

// For the kConvolutionLanes points fb[a]: out[a] = the sum over i = 0..NT-1,
// in that order, of nk[i] / ((fb[a] - fk[i])² + T2). For points of the
// convolution grid (f-k)² stays below 2^24, so forming it from the reals is
// exact and equals the square of the integer difference.
void convolution_sums(VectorUnit unit, const real* fk, const real* nk, int NT, real T2,
                      const real* fb, real* out);

// The sums of the normal equations over the channels k = 0..N-1, each in the
// order of k. Row k of `rows` holds the values x[k][0..NP-1] of channel k,
// then zeros up to its length `stride` (normal_stride(NP)). Writes grad[j] =
// Σ (d[k]·x[k][j])·w[k] and, in row i of `square` (NP rows of `stride`),
// square[i·stride + j] = Σ (x[k][i]·x[k][j])·w[k], for j = 0..stride-1.
void normal_sums(VectorUnit unit, const real* rows, int N, int NP, int stride, const real* d,
                 const real* w, real* grad, real* square);

// The row length of normal_sums for NP values: NP rounded up to a whole number
// of the widest vectors.
inline int normal_stride(int NP) { return (NP + 15) / 16 * 16; }

}  // namespace hf
