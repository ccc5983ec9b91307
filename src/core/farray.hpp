// Fixed-size arrays indexed from 1, first index fastest, as the shared records
// hold them. Bounds are checked by assert in Debug and sanitizer builds.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>

namespace hf {

using real = float;

template <class T, int N1>
class FArray1 {
 public:
  static constexpr int extent = N1;
  T& operator()(int i) {
    assert(i >= 1 && i <= N1);
    return d_[static_cast<std::size_t>(i - 1)];
  }
  const T& operator()(int i) const {
    assert(i >= 1 && i <= N1);
    return d_[static_cast<std::size_t>(i - 1)];
  }
  T* data() { return d_.data(); }
  const T* data() const { return d_.data(); }
  void fill(const T& v) { d_.fill(v); }
  T* begin() { return d_.data(); }
  T* end() { return d_.data() + N1; }
  const T* begin() const { return d_.data(); }
  const T* end() const { return d_.data() + N1; }

 private:
  std::array<T, N1> d_{};
};

template <class T, int N1, int N2>
class FArray2 {
 public:
  static constexpr int rows = N1;
  static constexpr int cols = N2;
  T& operator()(int i, int j) {
    assert(i >= 1 && i <= N1 && j >= 1 && j <= N2);
    return d_[static_cast<std::size_t>((i - 1) + (j - 1) * N1)];
  }
  const T& operator()(int i, int j) const {
    assert(i >= 1 && i <= N1 && j >= 1 && j <= N2);
    return d_[static_cast<std::size_t>((i - 1) + (j - 1) * N1)];
  }
  // Start of column j: rows 1..N1 follow contiguously.
  T* column(int j) {
    assert(j >= 1 && j <= N2);
    return d_.data() + static_cast<std::size_t>((j - 1) * N1);
  }
  const T* column(int j) const {
    assert(j >= 1 && j <= N2);
    return d_.data() + static_cast<std::size_t>((j - 1) * N1);
  }
  T* data() { return d_.data(); }
  const T* data() const { return d_.data(); }
  void fill(const T& v) { d_.fill(v); }

 private:
  std::array<T, static_cast<std::size_t>(N1) * N2> d_{};
};

}  // namespace hf
