// The program's own random numbers: a generator whose sequence, and the
// Poisson deviates drawn from it, are the same on every machine and with every
// standard library (no standard-library distribution is used).
#pragma once

#include <cmath>
#include <cstdint>

namespace hf {

// splitmix64: a small generator whose sequence is the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t start) : state_(start) {}
  double uniform() {
    state_ += kStep;
    return static_cast<double>(mix(state_) >> 11) * (1.0 / 9007199254740992.0);
  }

  // The output function: a bijection of 64-bit words that scatters nearby
  // inputs over the whole range.
  static std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  static constexpr std::uint64_t kStep = 0x9E3779B97F4A7C15ULL;

  // Poisson deviate: multiplication of uniforms for small means, the
  // transformed rejection with squeeze of Hoermann for large ones.
  long long poisson(double mu) {
    if (mu <= 0.0) return 0;
    if (mu < 10.0) {
      const double limit = std::exp(-mu);
      long long k = 0;
      double p = uniform();
      while (p > limit) {
        ++k;
        p *= uniform();
      }
      return k;
    }
    const double smu = std::sqrt(mu);
    const double b = 0.931 + 2.53 * smu;
    const double a = -0.059 + 0.02483 * b;
    const double inv_alpha = 1.1239 + 1.1328 / (b - 3.4);
    const double vr = 0.9277 - 3.6224 / (b - 2.0);
    for (;;) {
      const double u = uniform() - 0.5;
      const double v = uniform();
      const double us = 0.5 - std::fabs(u);
      const double kd = std::floor((2.0 * a / us + b) * u + mu + 0.43);
      if (us >= 0.07 && v <= vr) return static_cast<long long>(kd);
      if (kd < 0.0 || (us < 0.013 && v > us)) continue;
      if (std::log(v) + std::log(inv_alpha) - std::log(a / (us * us) + b) <=
          -mu + kd * std::log(mu) - std::lgamma(kd + 1.0))
        return static_cast<long long>(kd);
    }
  }

 private:
  std::uint64_t state_;
};

// The start value of stream (seed, a, b): the three numbers mixed in turn by
// the generator's output function, so that neighbouring streams (replicate 7
// and 8 of one block) share no stretch of their sequences.
inline std::uint64_t stream_start(std::uint64_t seed, std::uint64_t a, std::uint64_t b) {
  std::uint64_t z = Random::mix(seed + Random::kStep);
  z = Random::mix(z ^ (a + 2 * Random::kStep));
  return Random::mix(z ^ (b + 3 * Random::kStep));
}

}  // namespace hf
