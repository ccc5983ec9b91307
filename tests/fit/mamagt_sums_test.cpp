// The sums of the minimiser, bit for bit: the normal matrix, the gradient and
// the sum of squares of one step, against the plain loops that form each sum
// alone over the channels in order, for up to 100 parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fit/mamagt.hpp"
#include "fit_fixture.hpp"
#include "support/records_fixture.hpp"

namespace hf {
namespace {

using test::bits;

// Values of mixed signs over six decades, some exactly zero, from a fixed
// start value of a small generator.
class Values {
 public:
  explicit Values(std::uint64_t start) : state_(start) {}
  float next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto u = static_cast<std::uint32_t>(state_ >> 33);
    if (u % 11 == 0) return 0.0f;
    const float mantissa = static_cast<float>(u % 100000) / 100000.0f + 0.1f;
    const float scale = std::pow(10.0f, static_cast<float>(static_cast<int>(u % 7) - 3));
    return (u & 1u) != 0 ? -mantissa * scale : mantissa * scale;
  }

 private:
  std::uint64_t state_;
};

struct Case {
  int N;
  int NP;
};

void PrintTo(const Case& c, std::ostream* os) { *os << "N " << c.N << " NP " << c.NP; }

class MamagtSums : public ::testing::TestWithParam<Case> {};

TEST_P(MamagtSums, OneStepMatchesThePlainLoopsBitForBit) {
  const auto [N, NP] = GetParam();
  test::RecordsOnStrings f;
  Records& r = *f.r;
  Values v(static_cast<std::uint64_t>(N * 1000 + NP));

  // Every column has non-zero weighted entries, so no parameter is without effect.
  std::vector<float> cols(static_cast<std::size_t>(N) * static_cast<std::size_t>(NP + 2));
  auto col = [&cols, N](int i, int k) -> float& {
    return cols[static_cast<std::size_t>(k - 1 + N * (i - 1))];
  };
  for (int i = 1; i <= NP + 2; ++i) {
    for (int k = 1; k <= N; ++k) col(i, k) = v.next();
    if (i <= NP) col(i, 1 + (i - 1) % N) = 1.0f + static_cast<float>(i);
  }
  for (int k = 1; k <= N; ++k) {
    r.un.YEXP(k) = v.next();
    // A few channels are excluded, the others weighted unevenly.
    r.deux.W(k) = (k % 5 == 3 && k > NP) ? 0.0f : 0.5f + std::fabs(v.next());
  }
  std::vector<float> B0(static_cast<std::size_t>(NP));
  for (int i = 1; i <= NP; ++i) B0[static_cast<std::size_t>(i - 1)] = r.un.B(i) = v.next();

  int calls = 0;
  const Model model = [&]() {
    ++calls;
    for (int i = 1; i <= NP + 2; ++i) {
      if (i == NP + 1) continue;
      for (int k = 1; k <= N; ++k) r.un.FITA(k, i) = col(i, k);
    }
  };
  FitOptions one_step;
  one_step.max_passes = 1;
  mamagt(r, r.un.FITA.data(), decltype(r.un.FITA)::rows, r.un.B.data(), r.un.YEXP.data(), N, NP,
         one_step, model, r.deux.W.data());
  ASSERT_EQ(calls, 2);

  // The plain loops, each sum alone over the channels in order.
  float S = 0.0f;
  for (int k = 1; k <= N; ++k) {
    const float d = r.un.YEXP(k) - col(NP + 2, k);
    S = S + r.deux.W(k) * (d * d);
  }
  EXPECT_EQ(bits(r.vir.SSQ), bits(S));

  std::vector<float> M(static_cast<std::size_t>(NP) * static_cast<std::size_t>(NP));
  auto m = [&M, NP](int i, int j) -> float& {
    return M[static_cast<std::size_t>(i - 1 + NP * (j - 1))];
  };
  std::vector<float> g(static_cast<std::size_t>(NP));
  for (int i = 1; i <= NP; ++i) {
    float sum = 0.0f;
    for (int k = 1; k <= N; ++k) {
      sum = sum + (r.un.YEXP(k) - col(NP + 2, k)) * col(i, k) * r.deux.W(k);
    }
    g[static_cast<std::size_t>(i - 1)] = sum;
    for (int j = i; j <= NP; ++j) {
      float t = 0.0f;
      for (int k = 1; k <= N; ++k) t = t + col(i, k) * col(j, k) * r.deux.W(k);
      m(i, j) = m(j, i) = t;
    }
  }
  for (int j = 1; j <= NP; ++j) {
    for (int i = 1; i <= NP; ++i) {
      ASSERT_EQ(bits(r.vir.ANORM(i, j)), bits(m(i, j))) << "M(" << i << "," << j << ")";
    }
  }

  // The step from that matrix and gradient, scaled and solved as the minimiser
  // does with its first damping 0.01: equal bits show an equal gradient.
  std::vector<float> A(static_cast<std::size_t>(NP) * static_cast<std::size_t>(NP + 1));
  auto a = [&A, NP](int i, int j) -> float& {
    return A[static_cast<std::size_t>(i - 1 + NP * (j - 1))];
  };
  std::vector<float> D(static_cast<std::size_t>(NP));
  for (int i = 1; i <= NP; ++i) {
    D[static_cast<std::size_t>(i - 1)] = std::sqrt(m(i, i));
    a(i, NP + 1) = g[static_cast<std::size_t>(i - 1)] / D[static_cast<std::size_t>(i - 1)];
  }
  for (int i = 1; i <= NP; ++i) {
    for (int j = 1; j <= NP; ++j) {
      if (i < j) {
        a(i, j) =
            m(i, j) / (D[static_cast<std::size_t>(i - 1)] * D[static_cast<std::size_t>(j - 1)]);
      } else if (i == j) {
        a(i, i) = 1.0f + 0.01f;
      } else {
        a(i, j) = a(j, i);
      }
    }
  }
  std::vector<float> IP(static_cast<std::size_t>(NP));
  int IERR = 0;
  alsb(A.data(), NP, NP, 1, IP.data(), IERR, nullptr, 0);
  for (int i = 1; i <= NP; ++i) {
    const float step = a(i, NP + 1) / D[static_cast<std::size_t>(i - 1)];
    EXPECT_EQ(bits(r.un.B(i)), bits(B0[static_cast<std::size_t>(i - 1)] + step))
        << "B(" << i << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MamagtSums,
                         ::testing::Values(Case{1, 1}, Case{7, 3}, Case{256, 6}, Case{100, 33},
                                           Case{256, 41}, Case{256, kMaxParams},
                                           Case{kMaxChannels, 41}),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           return "N" + std::to_string(p.param.N) + "_NP" +
                                  std::to_string(p.param.NP);
                         });

}  // namespace
}  // namespace hf
