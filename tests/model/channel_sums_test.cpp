// Every vector unit this processor has against the plain loops, bit for bit:
// lengths around the vector widths and their tails, values spread over many
// magnitudes so that the last bit of every sum depends on its order.
#include "model/channel_sums.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using hf::VectorUnit;

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Values of both signs from 1e-3 to 1e3.
std::vector<float> spread(std::mt19937& gen, int n) {
  std::uniform_real_distribution<float> exponent(-3.0f, 3.0f);
  std::bernoulli_distribution negative(0.3);
  std::vector<float> v(static_cast<std::size_t>(n));
  for (float& x : v) x = (negative(gen) ? -1.0f : 1.0f) * std::pow(10.0f, exponent(gen));
  return v;
}

// The units to compare with the plain loops; each names itself when it fails.
std::vector<VectorUnit> units_at_hand() {
  std::vector<VectorUnit> out;
  for (VectorUnit u : hf::vector_units()) {
    if (u != VectorUnit::plain && hf::vector_unit_available(u)) out.push_back(u);
  }
  return out;
}

TEST(ChannelSums, WidestIsAvailableAndSse2AlwaysIs) {
  EXPECT_TRUE(hf::vector_unit_available(hf::widest_vector_unit()));
  EXPECT_TRUE(hf::vector_unit_available(VectorUnit::plain));
#if defined(__x86_64__)
  EXPECT_TRUE(hf::vector_unit_available(VectorUnit::sse2));
  EXPECT_NE(hf::widest_vector_unit(), VectorUnit::plain);
#endif
}

TEST(ChannelSums, LorentzianBitForBit) {
  std::mt19937 gen(7);
  for (const int N : {1, 3, 4, 7, 8, 15, 16, 17, 31, 255, 256, 2048}) {
    const std::vector<float> start = spread(gen, N);
    // Lines inside, at the edge of and outside the channels, narrow and wide.
    for (const float X0 : {0.37f, static_cast<float>(N) / 2.0f + 0.11f, -40.2f}) {
      for (const float G : {0.8f, 13.7f}) {
        std::vector<float> plain = start;
        hf::add_lorentzian(VectorUnit::plain, plain.data(), N, X0, G * G, G * G * 1234.5f);
        for (VectorUnit u : units_at_hand()) {
          std::vector<float> y = start;
          hf::add_lorentzian(u, y.data(), N, X0, G * G, G * G * 1234.5f);
          EXPECT_TRUE(same_bits(y, plain))
              << "unit " << static_cast<int>(u) << " N=" << N << " X0=" << X0 << " G=" << G;
        }
      }
    }
  }
}

// The exponentials the vector variants of the Gaussian skip: every real u from
// kExpIsZero to the cap gives exp(-u) = +0.
TEST(ChannelSums, ExponentialIsZeroWhereSkipped) {
  int wrong = 0;
  for (float u = hf::kExpIsZero; u <= 140.0f; u = std::nextafter(u, 200.0f)) {
    const float e = std::exp(-u);
    if (e != 0.0f || std::signbit(e)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(ChannelSums, GaussianBitForBit) {
  std::mt19937 gen(3);
  const float ecap = std::exp(-140.0f);
  for (const int NF : {1, 5, 16, 17, 33, 2560, 20480}) {
    const std::vector<float> start = spread(gen, NF);
    // Lines whose capped edge falls inside the grid, and one past its end.
    for (const float X0 : {0.6f, static_cast<float>(NF) / 3.0f + 0.27f, -25.5f}) {
      for (const float G : {0.9f, 21.3f}) {
        const float twoG2 = 2.0f * (G * G);
        std::vector<float> plain = start;
        hf::add_gaussian(VectorUnit::plain, plain.data(), NF, X0, twoG2, 77.7f, ecap);
        for (VectorUnit u : units_at_hand()) {
          std::vector<float> y = start;
          hf::add_gaussian(u, y.data(), NF, X0, twoG2, 77.7f, ecap);
          EXPECT_TRUE(same_bits(y, plain))
              << "unit " << static_cast<int>(u) << " NF=" << NF << " X0=" << X0 << " G=" << G;
        }
      }
    }
  }
}

TEST(ChannelSums, ConvolutionBitForBit) {
  std::mt19937 gen(11);
  for (const int NT : {0, 1, 5, 2560, 20480}) {
    std::vector<float> fk(static_cast<std::size_t>(NT));
    for (int i = 0; i < NT; ++i) fk[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    const std::vector<float> nk = spread(gen, NT);
    std::vector<float> fb(hf::kConvolutionLanes);
    for (int a = 0; a < hf::kConvolutionLanes; ++a)
      fb[static_cast<std::size_t>(a)] = static_cast<float>(10 * (a + 3));
    for (const float T2 : {1.7f, 163.84f}) {
      std::vector<float> plain(hf::kConvolutionLanes);
      hf::convolution_sums(VectorUnit::plain, fk.data(), nk.data(), NT, T2, fb.data(),
                           plain.data());
      for (VectorUnit u : units_at_hand()) {
        std::vector<float> out(hf::kConvolutionLanes, -1.0f);
        hf::convolution_sums(u, fk.data(), nk.data(), NT, T2, fb.data(), out.data());
        EXPECT_TRUE(same_bits(out, plain))
            << "unit " << static_cast<int>(u) << " NT=" << NT << " T2=" << T2;
      }
    }
  }
}

TEST(ChannelSums, NormalEquationsBitForBit) {
  std::mt19937 gen(5);
  struct Case {
    int N, NP;
  } const cases[] = {{1, 1}, {256, 6}, {255, 16}, {256, 17}, {300, 41}, {2048, 100}};
  for (const Case& c : cases) {
    const int stride = hf::normal_stride(c.NP);
    ASSERT_GE(stride, c.NP);
    // Rows of NP values, then zeros.
    std::vector<float> rows = spread(gen, c.N * stride);
    for (int k = 0; k < c.N; ++k) {
      for (int j = c.NP; j < stride; ++j) rows[static_cast<std::size_t>(k * stride + j)] = 0.0f;
    }
    const std::vector<float> d = spread(gen, c.N);
    std::vector<float> w = spread(gen, c.N);
    for (float& x : w) x = std::fabs(x);
    std::vector<float> grad(static_cast<std::size_t>(stride));
    std::vector<float> square(static_cast<std::size_t>(c.NP * stride));
    hf::normal_sums(VectorUnit::plain, rows.data(), c.N, c.NP, stride, d.data(), w.data(),
                    grad.data(), square.data());
    for (VectorUnit u : units_at_hand()) {
      // Left-over values in the outputs must not count.
      std::vector<float> g(grad.size(), 9.0f);
      std::vector<float> s(square.size(), 9.0f);
      hf::normal_sums(u, rows.data(), c.N, c.NP, stride, d.data(), w.data(), g.data(), s.data());
      EXPECT_TRUE(same_bits(g, grad)) << "unit " << static_cast<int>(u) << " NP=" << c.NP;
      EXPECT_TRUE(same_bits(s, square)) << "unit " << static_cast<int>(u) << " NP=" << c.NP;
    }
  }
}

}  // namespace
