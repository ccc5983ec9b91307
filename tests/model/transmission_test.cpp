// The transmission integral against a slow adaptive quadrature, and its thin limit.
#include "model/transmission.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "model/transmission_reference.hpp"

namespace {

using hf::AbsorberLine;
using hf::VelocityAxis;
using hf::test::kGamma0;
using hf::test::reference;

// An alpha-iron sextet of total thickness t and half width g, weights 3:2:1:1:2:3.
std::vector<AbsorberLine> sextet(double t, double g, double shift = 0.0) {
  const double x[6] = {-5.312, -3.076, -0.840, 0.840, 3.076, 5.312};
  const double w[6] = {3, 2, 1, 1, 2, 3};
  std::vector<AbsorberLine> lines;
  for (int j = 0; j < 6; ++j) lines.push_back({x[j] + shift, g, t * w[j] / 12.0});
  return lines;
}

// Accuracy over the range the fit meets: thickness up to 50, half widths from
// Γ0/2 to 2 mm/s, velocity steps from 0.005 to 0.5 mm/s, narrow and broad
// sources, velocities on and between the lines.
TEST(Transmission, AgreesWithAdaptiveQuadrature) {
  struct Case {
    double t, g, step, Gs;
    int n;
  };
  const Case cases[] = {
      {0.1, kGamma0 / 2.0, 0.005, kGamma0, 2048},
      {10.0, kGamma0 / 2.0, 0.005, kGamma0, 2048},
      {50.0, kGamma0 / 2.0, 0.05, kGamma0, 256},
      {50.0, kGamma0 / 2.0, 0.5, kGamma0, 32},
      {10.0, 0.15, 0.04, kGamma0, 300},
      {50.0, 0.3, 0.0283, 0.3, 512},
      {50.0, 2.0, 0.05, kGamma0, 256},
      {50.0, 2.0, 0.5, 0.5, 40},
      {20.0, 0.12, -0.04, 0.2, 256},
      {2.0, 1.0, 0.005, kGamma0, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("t=" + std::to_string(c.t) + " g=" + std::to_string(c.g) +
                 " step=" + std::to_string(c.step) + " Gs=" + std::to_string(c.Gs));
    const auto lines = sextet(c.t, c.g, 0.11);
    const VelocityAxis axis{-c.step * (c.n - 1) / 2.0, c.step, c.n};
    std::vector<double> T(static_cast<std::size_t>(c.n));
    hf::transmission(lines, c.Gs, kGamma0, axis, T);
    // Every channel for short axes; a stride through long ones, which still
    // lands on the line centres' neighbourhoods.
    const int stride = c.n > 300 ? 7 : 1;
    double worst = 0.0;
    for (int i = 0; i < c.n; i += stride) {
      const double v = axis.first + i * axis.step;
      worst =
          std::max(worst, std::fabs(T[static_cast<std::size_t>(i)] - reference(lines, c.Gs, v)));
    }
    EXPECT_LE(worst, hf::kTransmissionTolerance);
  }
}

// At a thickness of 1e-4 the integral is the thin model: Lorentzians of half
// width g + Γs/2 and depth t_j (Γ0/2) / (g + Γs/2), to 1e-3 of the depth.
TEST(Transmission, ThinLimitIsTheLorentzianSum) {
  const double Gs = 0.13;
  const auto lines = sextet(1e-4, 0.14, -0.2);
  const VelocityAxis axis{-8.0, 0.0625, 257};
  std::vector<double> T(257);
  hf::transmission(lines, Gs, kGamma0, axis, T);
  double depth = 0.0;
  std::vector<double> thin(257);
  for (std::size_t i = 0; i < 257; ++i) {
    const double v = axis.first + static_cast<double>(i) * axis.step;
    double s = 0.0;
    for (const AbsorberLine& a : lines) {
      const double G = a.hwhm + Gs / 2.0;
      const double d = v - a.x;
      s += a.weight * (kGamma0 / 2.0) / G * G * G / (d * d + G * G);
    }
    thin[i] = s;
    depth = std::max(depth, s);
  }
  for (std::size_t i = 0; i < 257; ++i) EXPECT_NEAR(1.0 - T[i], thin[i], 1e-3 * depth) << i;
}

// Without absorption nothing is taken off; a line is symmetric about its
// position; a thicker absorber absorbs more but never more than everything.
TEST(Transmission, LimitsAndSymmetry) {
  const VelocityAxis axis{-2.0, 0.05, 81};
  std::vector<double> T(81);
  hf::transmission({}, kGamma0, kGamma0, axis, T);
  for (const double x : T) EXPECT_EQ(x, 1.0);

  double previous_min = 1.0;
  for (const double t : {1.0, 10.0, 100.0}) {
    const std::vector<AbsorberLine> line = {{0.0, 0.1, t}};
    hf::transmission(line, kGamma0, kGamma0, axis, T);
    for (std::size_t i = 0; i < 81; ++i) EXPECT_NEAR(T[i], T[80 - i], 1e-12);
    const double lowest = *std::min_element(T.begin(), T.end());
    EXPECT_LT(lowest, previous_min);
    EXPECT_GT(lowest, 0.0);
    previous_min = lowest;
  }
}

// The grid is sized before it is built. Values that would make it huge (a
// source width of 1e20 mm/s took seconds and hundreds of MB; a width of
// 1e-30 or a step of 1e30 overflowed the grid's indices) are refused before
// anything is allocated; the largest case of a real absorber stays well
// within the limits.
TEST(Transmission, GridWithinItsLimitsOrRefusedBeforeItIsBuilt) {
  struct Case {
    const char* what;
    double t, g, Gs, step;
    int n;
    bool within;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"thickest, broadest lines, finest step", 1000.0, 2.0, kGamma0, 0.005, 2048, true},
      {"broadest source", 1000.0, 2.0, 5.0, 0.005, 2048, true},
      {"narrowest lines and source held", 1000.0, 0.001, 0.002, 0.1, 256, true},
      {"source width 1e20", 7.0, 0.14, 1e20, 0.05, 256, false},
      {"source width 1e300", 7.0, 0.14, 1e300, 0.05, 256, false},
      {"line width 1e-30", 7.0, 1e-30, kGamma0, 0.05, 256, false},
      {"thickness 1e30", 1e30, 0.14, kGamma0, 0.05, 256, false},
      {"step 1e30", 7.0, 0.14, kGamma0, 1e30, 256, false},
      {"step 1e-6 on broad lines", 1000.0, 2.0, kGamma0, 1e-6, 2048, false},
      {"infinite thickness", inf, 0.14, kGamma0, 0.05, 256, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto lines = sextet(c.t, c.g, 0.11);
    const VelocityAxis axis{-c.step * (c.n - 1) / 2.0, c.step, c.n};
    const hf::TransmissionGrid g = hf::transmission_grid(lines, c.Gs, kGamma0, axis);
    EXPECT_EQ(hf::within_limits(g), c.within)
        << g.points << " points, " << g.memory() << " bytes, " << g.work << " multiply-adds";
    std::vector<double> T(static_cast<std::size_t>(c.n));
    if (c.within) {
      hf::transmission(lines, c.Gs, kGamma0, axis, T);
      for (const double x : T) EXPECT_TRUE(x >= 0.0 && x <= 1.0) << x;
    } else {
      EXPECT_THROW(hf::transmission(lines, c.Gs, kGamma0, axis, T), std::length_error);
    }
  }
}

}  // namespace

// The derivatives along ways the lines and the source move (a shift, a
// broadening, a thickening, one line alone, the source, a field-like spread
// with weights and widths moving too) against the Richardson extrapolation
// of central differences of T in double precision (steps h and h/2, error
// of order h⁴ ≈ 1e-16 here), on the uniform axis and on velocities in any
// order: to 1e-6 of the largest entry of each derivative. (The grid's reach
// follows the thickness and the widths, so a step may add or drop its last
// point, where the integrand is below 1e-8: far below the tolerance.) T
// itself keeps the bits of transmission() and transmission_at().
TEST(Transmission, DerivativesAgreeWithRichardsonDifferences) {
  struct Case {
    double t, g, step, Gs;
    int n;
  };
  const Case cases[] = {
      {10.0, 0.13, 0.078125, kGamma0, 256},
      {50.0, kGamma0 / 2.0, 0.05, kGamma0, 256},
      {2.0, 1.0, -0.04, 0.3, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("t=" + std::to_string(c.t) + " g=" + std::to_string(c.g));
    const auto lines = sextet(c.t, c.g, 0.11);
    const std::size_t nl = lines.size();
    std::vector<std::vector<hf::LineRates>> rates(6, std::vector<hf::LineRates>(nl));
    for (std::size_t j = 0; j < nl; ++j) {
      rates[0][j].x = 1.0;
      rates[1][j].hwhm = 1.0;
      rates[2][j].weight = lines[j].weight / c.t;
      rates[4][j] = {0.0, 0.0, 0.0};
      rates[5][j] = {lines[j].x / 5.0, 0.3 * static_cast<double>(j % 3),
                     0.1 * static_cast<double>(j)};
    }
    rates[3][1] = {1.0, 0.5, 0.2};
    std::vector<hf::TransmissionDirection> dirs;
    for (std::size_t d = 0; d < rates.size(); ++d) dirs.push_back({rates[d], d == 4 ? 1.0 : 0.0});
    dirs[5].source_hwhm = 0.5;

    const VelocityAxis axis{-c.step * (c.n - 1) / 2.0, c.step, c.n};
    const auto n = static_cast<std::size_t>(c.n);
    // Velocities in another order: the axis reversed by halves.
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
      v[i] = axis.first + static_cast<double>((i * 7) % n) * c.step;

    std::vector<double> T(n), dT(dirs.size() * n), Ta(n), dTa(dirs.size() * n), T0(n);
    hf::transmission_derivatives(lines, c.Gs, kGamma0, axis, dirs, T, dT);
    hf::transmission_derivatives_at(lines, c.Gs, kGamma0, v, dirs, Ta, dTa);
    hf::transmission(lines, c.Gs, kGamma0, axis, T0);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(T[i], T0[i]) << i;
    hf::transmission_at(lines, c.Gs, kGamma0, v, T0);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(Ta[i], T0[i]) << i;

    for (std::size_t d = 0; d < dirs.size(); ++d) {
      SCOPED_TRACE("direction " + std::to_string(d));
      // T with every line and the source moved by p along direction d.
      const auto moved = [&](double p, bool uniform) {
        std::vector<AbsorberLine> l = lines;
        for (std::size_t j = 0; j < nl; ++j) {
          l[j].x += p * rates[d][j].x;
          l[j].hwhm += p * rates[d][j].hwhm;
          l[j].weight += p * rates[d][j].weight;
        }
        const double Gs = c.Gs + 2.0 * p * dirs[d].source_hwhm;
        std::vector<double> out(n);
        if (uniform) {
          hf::transmission(l, Gs, kGamma0, axis, out);
        } else {
          hf::transmission_at(l, Gs, kGamma0, v, out);
        }
        return out;
      };
      for (const bool uniform : {true, false}) {
        const double h = 2e-4;
        const auto p1 = moved(h, uniform), m1 = moved(-h, uniform);
        const auto p2 = moved(h / 2.0, uniform), m2 = moved(-h / 2.0, uniform);
        const std::vector<double>& got = uniform ? dT : dTa;
        double largest = 0.0;
        double worst = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
          const double D1 = (p1[i] - m1[i]) / (2.0 * h);
          const double D2 = (p2[i] - m2[i]) / h;
          const double reference = (4.0 * D2 - D1) / 3.0;
          largest = std::max(largest, std::fabs(reference));
          worst = std::max(worst, std::fabs(got[d * n + i] - reference));
        }
        EXPECT_GT(largest, 0.0);
        EXPECT_LE(worst, 1e-6 * largest) << (uniform ? "uniform" : "any order");
      }
    }
  }
}
