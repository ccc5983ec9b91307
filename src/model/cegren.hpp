// Eigenvalues and eigenvectors of a complex Hermitian matrix (cyclic Jacobi).
#pragma once

#include <complex>

namespace hf {

// A: packed upper triangle, N(N+1)/2 entries, (i,j) at i + j(j-1)/2 (1-based).
// On return the diagonal holds the eigenvalues in descending order; R (N x N,
// first index fastest) holds the eigenvectors in its columns unless MV = 1.
void cegren(std::complex<float>* A, std::complex<float>* R, int N, int MV);

}  // namespace hf
