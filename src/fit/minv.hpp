// In-place inversion of a square matrix (Gauss-Jordan, complete pivoting).
#pragma once

namespace hf {

// A: n*n reals in column order. D = 1 when complete, 0 when a pivot of
// magnitude 1e-5 or less stopped it.
void minv(float* A, int n, float& D);

}  // namespace hf
