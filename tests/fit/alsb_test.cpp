#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fit/mamagt.hpp"
#include "fit_fixture.hpp"
#include "support/records_fixture.hpp"
#include "support/tolerance.hpp"

namespace hf {
namespace {

using test::kEpsD;

// A work array of IA rows and n+m columns, column order.
struct System {
  int IA, n, m;
  std::vector<float> a;
  System(int ia, int n_, int m_)
      : IA(ia), n(n_), m(m_), a(static_cast<std::size_t>(ia * (n_ + m_)), 0.0f) {}
  float& operator()(int i, int j) { return a[static_cast<std::size_t>((i - 1) + IA * (j - 1))]; }
};

TEST(Alsb, SolvesRandomSystemsForSeveralRightHandSides) {
  std::mt19937 gen(4242u);  // fixed start value: failures repeat
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  struct Case {
    int n, m, IA;
  };
  const Case cases[] = {{2, 1, 2}, {3, 2, 7}, {6, 1, 10}, {10, 3, 10}, {25, 1, 40}};
  for (const auto& c : cases) {
    System s(c.IA, c.n, c.m);
    // Rows below n are outside the system and must stay as they are.
    for (auto& v : s.a) v = 99.0f;
    std::vector<double> ad(static_cast<std::size_t>(c.n * c.n));
    for (int j = 1; j <= c.n; ++j) {
      for (int i = 1; i <= c.n; ++i) {
        s(i, j) = u(gen);
        ad[static_cast<std::size_t>((i - 1) + c.n * (j - 1))] = s(i, j);
      }
    }
    std::vector<std::vector<double>> rhs;
    for (int r = 1; r <= c.m; ++r) {
      std::vector<double> b(static_cast<std::size_t>(c.n));
      for (int i = 1; i <= c.n; ++i) b[static_cast<std::size_t>(i - 1)] = s(i, c.n + r) = u(gen);
      rhs.push_back(b);
    }
    std::vector<float> IP(static_cast<std::size_t>(c.n));
    int IERR = -1;
    alsb(s.a.data(), c.IA, c.n, c.m, IP.data(), IERR, nullptr, 12);
    EXPECT_EQ(IERR, 0);
    for (int r = 1; r <= c.m; ++r) {
      const auto x = test::solve_double(ad, rhs[static_cast<std::size_t>(r - 1)], c.n);
      double scale = 0.0;
      for (double v : x) scale = std::max(scale, std::abs(v));
      for (int i = 1; i <= c.n; ++i) {
        EXPECT_NEAR(s(i, c.n + r), x[static_cast<std::size_t>(i - 1)], 256.0 * c.n * kEpsD * scale)
            << "n=" << c.n << " rhs " << r << " row " << i;
      }
      for (int i = c.n + 1; i <= c.IA; ++i) EXPECT_EQ(s(i, c.n + r), 99.0f);
    }
  }
}

TEST(Alsb, SingleUnknownIsOneDivision) {
  System s(3, 1, 1);
  s(1, 1) = 4.0f;
  s(1, 2) = 2.0f;
  float IP = 0.0f;
  int IERR = -1;
  alsb(s.a.data(), 3, 1, 1, &IP, IERR, nullptr, 12);
  EXPECT_EQ(IERR, 0);
  EXPECT_EQ(s(1, 2), 0.5f);
  EXPECT_EQ(s(1, 1), 4.0f);  // the pivot stays on the diagonal
  EXPECT_EQ(IP, 1.0f);
}

TEST(Alsb, EqualMagnitudesInThePivotRowTakeTheLastColumn) {
  // Row 1 is (1, -1): column 2 becomes the pivot column, so its -1 sits on the
  // diagonal afterwards; the solution comes back in the original order.
  System s(2, 2, 1);
  s(1, 1) = 1.0f;
  s(1, 2) = -1.0f;
  s(2, 1) = 1.0f;
  s(2, 2) = 1.0f;
  s(1, 3) = 1.0f;  // x1 - x2 = 1
  s(2, 3) = 3.0f;  // x1 + x2 = 3
  float IP[2] = {};
  int IERR = -1;
  alsb(s.a.data(), 2, 2, 1, IP, IERR, nullptr, 12);
  EXPECT_EQ(IERR, 0);
  EXPECT_EQ(s(1, 1), -1.0f);
  EXPECT_FLOAT_EQ(s(1, 3), 2.0f);
  EXPECT_FLOAT_EQ(s(2, 3), 1.0f);
}

TEST(Alsb, SingularAndNearlySingularSystemsStopWithAMessage) {
  struct Case {
    const char* name;
    float a11, a12, a21, a22;
    int IERR;
    const char* line;
  };
  const Case cases[] = {
      {"zero first row", 0.0f, 0.0f, 1.0f, 2.0f, 1, " MATRICE SINGULIERE\n"},
      {"dependent rows", 1.0f, 2.0f, 2.0f, 4.0f, 1, " MATRICE SINGULIERE\n"},
      // The second pivot is one unit of the last place of a sum near 2.
      {"nearly dependent", 1.0f, 1.0f, 1.0f, 1.0f + 1.2e-7f, 2, "  MATRICE QUASI SINGULIERE\n"},
  };
  for (const auto& c : cases) {
    test::RecordsOnStrings f;
    System s(2, 2, 1);
    s(1, 1) = c.a11;
    s(1, 2) = c.a12;
    s(2, 1) = c.a21;
    s(2, 2) = c.a22;
    s(1, 3) = 1.0f;
    s(2, 3) = 1.0f;
    float IP[2] = {};
    int IERR = -1;
    alsb(s.a.data(), 2, 2, 1, IP, IERR, &f.r->io, 12);
    EXPECT_EQ(IERR, c.IERR) << c.name;
    EXPECT_EQ(f.text(12), c.line) << c.name;

    // Without a stream the status is the same and nothing is written.
    System t(2, 2, 1);
    t(1, 1) = c.a11;
    t(1, 2) = c.a12;
    t(2, 1) = c.a21;
    t(2, 2) = c.a22;
    IERR = -1;
    alsb(t.a.data(), 2, 2, 1, IP, IERR, nullptr, 12);
    EXPECT_EQ(IERR, c.IERR) << c.name;
  }
}

}  // namespace
}  // namespace hf
