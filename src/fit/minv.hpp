// In-place inversion of a square matrix (Gauss-Jordan, complete pivoting).
#pragma once

#include <vector>

namespace hf {

// A: n*n reals in column order. D = 1 when complete, 0 when a pivot of
// magnitude 1e-5 or less stopped it.
void minv(float* A, int n, float& D);

// The block 1..n x 1..n of the matrix `a` (leading dimension lda, column
// order) inverted by minv, as n*n reals in column order; D as minv gives it.
std::vector<float> inverse_of_block(const float* a, int lda, int n, float& D);

}  // namespace hf
