// Line positions and intensities of a subspectrum.
#include "model/rth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/tolerance.hpp"

#ifdef HF_HAVE_EIGEN
#include <Eigen/Eigenvalues>
#endif

namespace {

using hf::test::kEps;
using Lines = std::array<float, 8>;

struct Params {
  float SQ = 0, CH = 0, ETA = 0, TETA = 0, GAMA = 0, BETA = 0, ALFA = 0;
  int MONOC = 0;
  int IOPT3 = 0;
  bool textured = false;
  float c = 0;  // the texture <cos²θ>, when textured
};

struct Pattern {
  Lines VOFF{}, RINT{};
};

// rth of subspectrum l with the values of p, in the records r.
Pattern rth_in(hf::Records& r, const Params& p, int l) {
  r.th.PSUB(4, l) = p.SQ;
  r.th.PSUB(5, l) = p.CH;
  r.th.PSUB(6, l) = p.ETA;
  r.th.PSUB(7, l) = p.TETA;
  r.th.PSUB(8, l) = p.GAMA;
  r.th.PSUB(9, l) = p.BETA;
  r.th.PSUB(10, l) = p.ALFA;
  r.th.MONOC(l) = p.MONOC;
  r.opt.IOPT(3) = p.IOPT3;
  r.texture.on(l) = p.textured ? 1 : 0;
  r.texture.C(l) = p.c;
  hf::rth(r, l);
  Pattern out;
  for (int j = 1; j <= 8; ++j) {
    out.VOFF[static_cast<std::size_t>(j - 1)] = r.gra.VOFF(j);
    out.RINT[static_cast<std::size_t>(j - 1)] = r.gra.RINT(j);
  }
  return out;
}

Pattern run_rth(const Params& p, int l = 2) {
  auto r = std::make_unique<hf::Records>();
  return rth_in(*r, p, l);
}

float sum(const Lines& v) {
  float s = 0.0f;
  for (float x : v) s += x;
  return s;
}

// Patterns whose eight lines are distinct (or whose coinciding lines carry the
// same intensity), checked line by line.
TEST(Rth, LineByLinePatterns) {
  const float third = 1.0f / 3.0f;
  struct Case {
    const char* name;
    Params p;
    Lines VOFF, RINT;
    float tol_v, tol_i;
  } const cases[] = {
      {"sextet powder",
       {0, 330, 0, 0, 0, 0, 0, 0, 0},
       {1.3965f, -0.8395f, -3.0755f, -5.3115f, 5.3115f, 3.0755f, 0.8395f, -1.3965f},
       {0, 2 * third, 4 * third, 2, 2, 4 * third, 2 * third, 0},
       5e-4f,
       1e-4f},
      {"sextet crystal, ray along the field",
       {0, 330, 0, 0, 0, 0, 0, 1, 0},
       {1.3965f, -0.8395f, -3.0755f, -5.3115f, 5.3115f, 3.0755f, 0.8395f, -1.3965f},
       {0, 1, 0, 3, 3, 0, 1, 0},
       5e-4f,
       1e-4f},
      {"sextet crystal, ray across the field",
       {0, 330, 0, 0, 0, 90, 0, 1, 0},
       {1.3965f, -0.8395f, -3.0755f, -5.3115f, 5.3115f, 3.0755f, 0.8395f, -1.3965f},
       {0, 0.5f, 2, 1.5f, 1.5f, 2, 0.5f, 0},
       5e-4f,
       1e-4f},
      {"combined powder",
       {1, 330, 0, 90, 0, 0, 0, 0, 0},
       {1.193f, -0.552f, -2.872f, -5.599f, 5.108f, 3.363f, 1.043f, -1.684f},
       {0.015f, 0.677f, 1.318f, 1.990f, 1.985f, 1.323f, 0.682f, 0.010f},
       6e-4f,
       6e-4f},
      {"combined crystal",
       {1, 330, 0.5f, 40, 30, 20, 10, 1, 0},
       {1.670f, -1.085f, -3.220f, -5.196f, 5.585f, 2.830f, 0.695f, -1.281f},
       {0.022f, 0.917f, 0.620f, 2.441f, 2.903f, 0.178f, 0.877f, 0.042f},
       6e-4f,
       6e-4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pattern got = run_rth(c.p);
    for (std::size_t j = 0; j < 8; ++j) {
      EXPECT_NEAR(got.VOFF[j], c.VOFF[j], c.tol_v) << "VOFF line " << j + 1;
      EXPECT_NEAR(got.RINT[j], c.RINT[j], c.tol_i) << "RINT line " << j + 1;
    }
    EXPECT_NEAR(sum(got.RINT), 8.0f, 16.0f * kEps * 8.0f);
  }
}

TEST(Rth, SecondConstantsGiveTheTinSextet) {
  const Pattern got = run_rth({0, 100, 0, 0, 0, 0, 0, 0, 1});
  // Outer pair at ±6.839 mm/s, then the 3:2:1 ratio over outer, middle, inner.
  std::array<std::pair<float, float>, 8> lines{};
  for (std::size_t j = 0; j < 8; ++j) lines[j] = {got.VOFF[j], got.RINT[j]};
  std::sort(lines.begin(), lines.end());
  EXPECT_NEAR(lines[0].first, -6.839f, 5e-4f);
  EXPECT_NEAR(lines[7].first, 6.839f, 5e-4f);
  const float want[8] = {2, 4.0f / 3, 2.0f / 3, 0, 0, 2.0f / 3, 4.0f / 3, 2};
  for (std::size_t j = 0; j < 8; ++j) EXPECT_NEAR(lines[j].second, want[j], 1e-4f) << j;
}

// A pure quadrupole doublet: the two lines at ±SQ/2 whatever ETA, lines
// 1, 2, 5, 6 forming the one at the higher velocity (whatever the sign of SQ). Within a line the
// levels are degenerate, so only the intensity of each group is checked.
TEST(Rth, QuadrupoleDoublet) {
  struct Case {
    Params p;
    float upper, lower;  // intensity of the groups at +SQ/2 and -SQ/2
  } const cases[] = {
      {{1, 0, 0, 0, 0, 0, 0, 0, 0}, 4, 4},
      {{1, 0, 0, 0, 0, 0, 0, 1, 0}, 6, 2},
      {{1.6f, 0, 0.4f, 0, 0, 0, 0, 0, 0}, 4, 4},
      {{-0.8f, 0, 1.0f, 0, 0, 0, 0, 0, 1}, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "SQ=" << c.p.SQ << " ETA=" << c.p.ETA << " MONOC=" << c.p.MONOC);
    const Pattern got = run_rth(c.p);
    float upper = 0.0f;
    float lower = 0.0f;
    for (int j : {1, 2, 5, 6}) {
      EXPECT_NEAR(got.VOFF[static_cast<std::size_t>(j - 1)], std::abs(c.p.SQ) / 2, 8 * kEps) << j;
      upper += got.RINT[static_cast<std::size_t>(j - 1)];
    }
    for (int j : {3, 4, 7, 8}) {
      EXPECT_NEAR(got.VOFF[static_cast<std::size_t>(j - 1)], -std::abs(c.p.SQ) / 2, 8 * kEps) << j;
      lower += got.RINT[static_cast<std::size_t>(j - 1)];
    }
    EXPECT_NEAR(upper, c.upper, 1e-5f);
    EXPECT_NEAR(lower, c.lower, 1e-5f);
  }
}

// A powder averages over the ray direction: BETA and ALFA do not matter.
TEST(Rth, PowderIgnoresRayDirection) {
  const Params base{0.7f, 250, 0.3f, 55, 20, 0, 0, 0, 0};
  const Pattern ref = run_rth(base);
  for (auto [beta, alfa] : {std::pair{30.0f, 0.0f}, {90.0f, 45.0f}, {170.0f, 300.0f}}) {
    Params p = base;
    p.BETA = beta;
    p.ALFA = alfa;
    p.MONOC = 2;  // only 1 means a single crystal
    const Pattern got = run_rth(p);
    EXPECT_EQ(got.VOFF, ref.VOFF);
    for (std::size_t j = 0; j < 8; ++j) EXPECT_NEAR(got.RINT[j], ref.RINT[j], 16 * kEps) << j;
  }
}

// A textured sextet without gradient: the middle pair (the second and fifth
// lines from negative velocity, Δm = 0) over the inner pair (third and fourth)
// is 4(1 - c)/(1 + c), about any axis of the field; the total stays 8. A value
// beyond the range is taken at its bound.
TEST(Rth, TextureSetsTheMiddleOverInnerRatio) {
  const Params powder{0, 330, 0, 0, 0, 0, 0, 0, 0};
  const Pattern p0 = run_rth(powder);
  // The six lines with intensity in a powder, in order of velocity.
  std::vector<std::size_t> six;
  for (std::size_t j = 0; j < 8; ++j) {
    if (p0.RINT[j] > 0.1f) six.push_back(j);
  }
  ASSERT_EQ(six.size(), 6u);
  std::sort(six.begin(), six.end(), [&](auto a, auto b) { return p0.VOFF[a] < p0.VOFF[b]; });
  const struct {
    float c, ratio;
  } cases[] = {{0.0f, 4.0f}, {1.0f / 3.0f, 2.0f}, {0.5f, 4.0f / 3.0f},
               {1.0f, 0.0f}, {1.5f, 0.0f},        {-0.2f, 4.0f}};
  for (const auto& [teta, gama] : {std::pair{0.0f, 0.0f}, {40.0f, 30.0f}, {90.0f, 200.0f}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE("TETA " + std::to_string(teta) + " c " + std::to_string(c.c));
      Params p = powder;
      p.TETA = teta;
      p.GAMA = gama;
      p.textured = true;
      p.c = c.c;
      const Pattern got = run_rth(p);
      const auto I = [&](std::size_t k) { return got.RINT[six[k]]; };
      EXPECT_NEAR((I(1) + I(4)) / (I(2) + I(3)), c.ratio, 2e-5f);
      EXPECT_NEAR(sum(got.RINT), 8.0f, 16.0f * kEps * 8.0f);
    }
  }
}

// c = 1/3 is the powder itself, to the bit, for any pattern: the texture
// enters as powder + (3c - 1)/2 (along - powder), and 3c - 1 is 0 in single
// precision. c = 1 is the single crystal with the ray along the field.
TEST(Rth, TextureOfAThirdIsThePowderAndOfOneTheRayAlongTheField) {
  const Params patterns[] = {{0, 330, 0, 0, 0, 0, 0, 0, 0},
                             {1, 330, 0, 90, 0, 0, 0, 0, 0},
                             {1, 330, 0.5f, 40, 30, 20, 10, 0, 0},
                             {0.8f, 0, 0.3f, 55, 20, 0, 0, 0, 1},
                             {0.7f, 250, 0.3f, 55, 20, 0, 0, 0, 0}};
  for (const Params& base : patterns) {
    SCOPED_TRACE("SQ " + std::to_string(base.SQ) + " CH " + std::to_string(base.CH));
    const Pattern ref = run_rth(base);
    Params p = base;
    p.textured = true;
    p.c = 1.0f / 3.0f;
    const Pattern third = run_rth(p);
    EXPECT_EQ(third.VOFF, ref.VOFF);
    EXPECT_EQ(third.RINT, ref.RINT);

    p.c = 1.0f;
    const Pattern one = run_rth(p);
    Params crystal = base;
    crystal.MONOC = 1;
    crystal.BETA = base.TETA;
    crystal.ALFA = base.GAMA;
    const Pattern along = run_rth(crystal);
    for (std::size_t j = 0; j < 8; ++j) EXPECT_NEAR(one.RINT[j], along.RINT[j], 16 * kEps) << j;
  }
}

#ifdef HF_HAVE_EIGEN
// The same physics in double precision: Hamiltonians built from the spin
// operators, diagonalised by a reference solver, amplitudes from the tables.
Pattern reference_pattern(const Params& p) {
  using cd = std::complex<double>;
  using Eigen::MatrixXcd;
  const double deg = M_PI / 180.0;
  const double g0 = p.IOPT3 == 1 ? -0.08278 : 0.011863636;
  const double g1 = p.IOPT3 == 1 ? 0.018 : -0.0067757578;
  const auto SQ = static_cast<double>(p.SQ), CH = static_cast<double>(p.CH),
             ETA = static_cast<double>(p.ETA);
  const double t = static_cast<double>(p.TETA) * deg, g = static_cast<double>(p.GAMA) * deg,
               b = static_cast<double>(p.BETA) * deg, al = static_cast<double>(p.ALFA) * deg;
  const double Hx = CH * std::sin(t) * std::cos(g), Hy = CH * std::sin(t) * std::sin(g),
               Hz = CH * std::cos(t);
  // Spin operators in the basis m = I, I-1, ..., -I.
  auto spin = [](double I, MatrixXcd& X, MatrixXcd& Y, MatrixXcd& Zm) {
    const int n = static_cast<int>(2 * I + 1.5);
    MatrixXcd up = MatrixXcd::Zero(n, n);
    Zm = MatrixXcd::Zero(n, n);
    for (int i = 0; i < n; ++i) {
      const double m = I - i;
      Zm(i, i) = m;
      if (i > 0) up(i - 1, i) = std::sqrt(I * (I + 1) - m * (m + 1));
    }
    const MatrixXcd down = up.adjoint();
    X = (up + down) / 2.0;
    Y = (up - down) / cd(0, 2);
  };
  MatrixXcd gx, gy, gz, ex, ey, ez;
  spin(0.5, gx, gy, gz);
  spin(1.5, ex, ey, ez);
  const MatrixXcd Hg = -g0 * (Hx * gx + Hy * gy + Hz * gz);
  const double A = (SQ / 2.0) / std::sqrt(1.0 + ETA * ETA / 3.0);
  const MatrixXcd He =
      (A / 3.0) * (3.0 * ez * ez - 3.75 * MatrixXcd::Identity(4, 4) + ETA * (ex * ex - ey * ey)) -
      g1 * (Hx * ex + Hy * ey + Hz * ez);
  const Eigen::SelfAdjointEigenSolver<MatrixXcd> sg(Hg), se(He);

  const double c = std::cos(b), s = std::sin(b), r2 = std::sqrt(2.0), r3 = std::sqrt(3.0);
  const cd ep = std::polar(1.0, al), em = std::conj(ep);
  MatrixXcd P(4, 2), M(4, 2), Z(4, 2);
  P << (1 + c) / 2 * ep, 0, s / r3, (1 + c) / (2 * r3) * ep, (1 - c) / (2 * r3) * em, s / r3, 0,
      (1 - c) / 2 * em;
  M << (1 - c) / 2 * ep, 0, -s / r3, (1 - c) / (2 * r3) * ep, (1 + c) / (2 * r3) * em, -s / r3, 0,
      (1 + c) / 2 * em;
  Z << -(s / r2) * ep, 0, (r2 / r3) * c, -s / (r2 * r3) * ep, s / (r2 * r3) * em, (r2 / r3) * c, 0,
      (s / r2) * em;
  Pattern out;
  double I[8], S = 0;
  for (int k = 0; k < 2; ++k) {
    for (int m = 0; m < 4; ++m) {
      const int j = 4 * k + m;
      const auto vg = sg.eigenvectors().col(k);
      const auto ve = se.eigenvectors().col(m);
      const double iM = std::norm(vg.dot(M.transpose() * ve));
      const double iZ = std::norm(vg.dot(Z.transpose() * ve));
      const double iP = std::norm(vg.dot(P.transpose() * ve));
      I[j] = iM + iP + (p.MONOC == 1 ? 0.0 : iZ);
      S += I[j];
      out.VOFF[static_cast<std::size_t>(j)] =
          static_cast<float>(se.eigenvalues()(m) - sg.eigenvalues()(k));
    }
  }
  for (int j = 0; j < 8; ++j)
    out.RINT[static_cast<std::size_t>(j)] = static_cast<float>(8 * I[j] / S);
  return out;
}

// Lines are matched by position, since the order of degenerate levels is the
// solver's; lines closer than kSame share their summed intensity.
// The records keep the last pattern of each subspectrum for the same values:
// a change of any one value, in one subspectrum among several, gives the
// pattern made afresh, and the values before give theirs again.
TEST(Rth, KeptPatternFollowsEveryValue) {
  Params base;
  base.SQ = 0.4f;
  base.CH = 300.0f;
  base.ETA = 0.2f;
  base.TETA = 30.0f;
  base.GAMA = 20.0f;
  base.BETA = 40.0f;
  base.ALFA = 10.0f;
  base.textured = true;
  base.c = 0.6f;
  const std::pair<const char*, void (*)(Params&)> changes[] = {
      {"SQ", [](Params& p) { p.SQ = 0.41f; }},
      {"CH", [](Params& p) { p.CH = 301.0f; }},
      {"ETA", [](Params& p) { p.ETA = 0.3f; }},
      {"TETA", [](Params& p) { p.TETA = 31.0f; }},
      {"GAMA", [](Params& p) { p.GAMA = 21.0f; }},
      {"BETA", [](Params& p) { p.BETA = 41.0f; }},
      {"ALFA", [](Params& p) { p.ALFA = 11.0f; }},
      {"MONOC", [](Params& p) { p.MONOC = 1; }},
      {"IOPT3", [](Params& p) { p.IOPT3 = 1; }},
      {"texture", [](Params& p) { p.textured = false; }},
      {"c", [](Params& p) { p.c = 0.7f; }},
  };
  auto r = std::make_unique<hf::Records>();
  Params other = base;
  other.CH = 200.0f;
  const Pattern first = rth_in(*r, base, 2);
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    Params p = base;
    change(p);
    const Pattern fresh = run_rth(p, 2);
    rth_in(*r, other, 3);
    const Pattern kept = rth_in(*r, p, 2);
    EXPECT_EQ(kept.VOFF, fresh.VOFF);
    EXPECT_EQ(kept.RINT, fresh.RINT);
    EXPECT_NE(kept.RINT, first.RINT);
    const Pattern back = rth_in(*r, base, 2);
    EXPECT_EQ(back.VOFF, first.VOFF);
    EXPECT_EQ(back.RINT, first.RINT);
  }
}

TEST(Rth, AgreesWithDoublePrecisionPhysics) {
  constexpr float kTol = 1e-4f;
  constexpr float kSame = 1e-3f;
  std::mt19937 gen(987654u);
  std::uniform_real_distribution<float> U(0.0f, 1.0f);
  for (int trial = 0; trial < 300; ++trial) {
    Params p;
    p.SQ = 6 * U(gen) - 3;
    p.CH = (trial % 7 == 0) ? 0.0f : 600 * U(gen);
    p.ETA = (trial % 5 == 0) ? 0.0f : U(gen);
    p.TETA = 180 * U(gen);
    p.GAMA = 360 * U(gen);
    p.BETA = 180 * U(gen);
    p.ALFA = 360 * U(gen);
    p.MONOC = trial % 2;
    p.IOPT3 = (trial % 3 == 0) ? 1 : 0;
    SCOPED_TRACE(testing::Message() << "trial " << trial << " SQ=" << p.SQ << " CH=" << p.CH
                                    << " ETA=" << p.ETA << " TETA=" << p.TETA);
    const Pattern got = run_rth(p);
    const Pattern want = reference_pattern(p);
    auto sorted = [](const Pattern& q) {
      std::array<std::pair<float, float>, 8> v{};
      for (std::size_t j = 0; j < 8; ++j) v[j] = {q.VOFF[j], q.RINT[j]};
      std::sort(v.begin(), v.end());
      return v;
    };
    const auto g = sorted(got), w = sorted(want);
    std::size_t j = 0;
    while (j < 8) {
      float ig = 0, iw = 0;
      std::size_t e = j;
      do {
        EXPECT_NEAR(g[e].first, w[e].first, kTol) << "line " << e;
        ig += g[e].second;
        iw += w[e].second;
        ++e;
      } while (e < 8 && w[e].first - w[e - 1].first < kSame);
      EXPECT_NEAR(ig, iw, kTol) << "lines " << j << ".." << e - 1;
      j = e;
    }
  }
}
#endif

// The eight lines in vector lanes make the operations of the complex
// arithmetic in the same order: the same bits as the lines taken one by one,
// on eigenvectors of any size and sign, for powders and single crystals; with
// an infinity or a NaN among the inputs the lanes give way to the complex
// arithmetic, which keeps its own rule for products of infinities.
TEST(Rth, LinesSideBySideHaveTheBitsOfLinesOneByOne) {
  using C = std::complex<float>;
  std::mt19937 random_bits(2026);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  const auto same = [](const float(&a)[8], const float(&b)[8]) {
    for (int j = 0; j < 8; ++j) {
      if (std::bit_cast<std::uint32_t>(a[j]) != std::bit_cast<std::uint32_t>(b[j])) return false;
    }
    return true;
  };
  for (int trial = 0; trial < 3000; ++trial) {
    C U[2][3][4][2];
    C Ve[16];
    const float scale = std::ldexp(1.0f, trial % 40 - 20);
    for (auto& k : U)
      for (auto& t : k)
        for (auto& q : t)
          for (C& u : q) u = C(value(random_bits), value(random_bits));
    for (C& v : Ve) v = C(value(random_bits) * scale, value(random_bits));
    if (trial % 7 == 0) U[0][2][1][0] = C(0.0f, -0.0f);  // the zeros of the tables
    if (trial % 100 == 1) Ve[5] = C(std::numeric_limits<float>::infinity(), 0.0f);
    if (trial % 100 == 2) U[1][0][3][1] = C(0.0f, std::numeric_limits<float>::infinity());
    if (trial % 100 == 3) Ve[9] = C(std::numeric_limits<float>::quiet_NaN(), 1.0f);
    if (trial % 100 == 4) {
      // Both parts of (∞ + i∞)(1/2) are NaN in plain arithmetic; the complex
      // product makes them infinite.
      U[0][0][0][0] = C(std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::infinity());
      Ve[0] = C(0.5f, 0.0f);
    }
    for (const bool crystal : {false, true}) {
      float lanes[8];
      float one_by_one[8];
      hf::line_intensities(U, Ve, crystal, true, lanes);
      hf::line_intensities(U, Ve, crystal, false, one_by_one);
      ASSERT_TRUE(same(lanes, one_by_one)) << "trial " << trial << " crystal " << crystal;
    }
  }
}

}  // namespace
