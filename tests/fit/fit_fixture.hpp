// Shared helpers of the least-squares tests: small double-precision
// references and the bits of a float.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace hf::test {

// Bits of a float, so that +0 and -0 or two NaNs are told apart.
inline std::uint32_t bits(float v) {
  std::uint32_t u = 0;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// Solves a x = b (a: n x n, column order) by Gaussian elimination with partial
// pivoting in double.
inline std::vector<double> solve_double(std::vector<double> a, std::vector<double> b, int n) {
  auto at = [&a, n](int i, int j) -> double& { return a[static_cast<std::size_t>(i + n * j)]; };
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i) {
      if (std::abs(at(i, k)) > std::abs(at(p, k))) p = i;
    }
    for (int j = 0; j < n; ++j) std::swap(at(k, j), at(p, j));
    std::swap(b[static_cast<std::size_t>(k)], b[static_cast<std::size_t>(p)]);
    for (int i = k + 1; i < n; ++i) {
      const double f = at(i, k) / at(k, k);
      for (int j = k; j < n; ++j) at(i, j) -= f * at(k, j);
      b[static_cast<std::size_t>(i)] -= f * b[static_cast<std::size_t>(k)];
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = b[static_cast<std::size_t>(i)];
    for (int j = i + 1; j < n; ++j) s -= at(i, j) * b[static_cast<std::size_t>(j)];
    b[static_cast<std::size_t>(i)] = s / at(i, i);
  }
  return b;
}

}  // namespace hf::test
