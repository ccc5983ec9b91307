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
