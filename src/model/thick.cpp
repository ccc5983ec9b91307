#include "model/thick.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "model/line_shape.hpp"
#include "text/errors.hpp"

namespace hf {

namespace {

std::string g_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Why the grid is too large, with the values that size it.
std::string grid_too_large(const Records& r, std::span<const AbsorberLine> lines, double gs,
                           const TransmissionGrid& g) {
  double narrowest = gs / 2.0;
  for (const AbsorberLine& a : lines) {
    if (a.weight > 0.0) narrowest = std::min(narrowest, a.hwhm);
  }
  real thickest = 0.0f;
  for (int l = 1; l <= r.un.NS; ++l)
    thickest = std::max(thickest, std::clamp(r.th.PSUB(3, l), 0.0f, kMaxThickness));
  return "THICK: the transmission integral would need " + g_text(g.points) + " energy points (" +
         g_text(g.memory() / 1048576.0) + " MB) and " + g_text(g.work) +
         " multiply-adds, more than its limits of " + g_text(kMaxTransmissionMemory / 1048576.0) +
         " MB and " + g_text(kMaxTransmissionWork) + ": N = " + std::to_string(r.un.N) +
         " channels of CN = " + g_text(static_cast<double>(r.gra.CN)) +
         " mm/s, source width GS = " + g_text(gs) + " mm/s, narrowest half width " +
         g_text(narrowest) +
         " mm/s, largest thickness t = " + g_text(static_cast<double>(thickest));
}

// The fraction 1 − T that one line at 0 of thickness `weight` and half width
// ga takes off at the velocities of the axis (n values); empty when its grid
// is beyond the limits.
std::vector<double> line_absorption(double weight, double ga, double gs, double gamma0,
                                    const VelocityAxis& axis) {
  const AbsorberLine line{0.0, ga, weight};
  const std::span<const AbsorberLine> lines(&line, 1);
  if (!within_limits(transmission_grid(lines, gs, gamma0, axis))) return {};
  std::vector<double> a(static_cast<std::size_t>(axis.n));
  transmission(lines, gs, gamma0, axis, a);
  for (double& x : a) x = 1.0 - x;
  return a;
}

// The depth of that line at its centre (NaN beyond the limits).
double line_depth(double weight, double ga, double gs, double gamma0) {
  const std::vector<double> a = line_absorption(weight, ga, gs, gamma0, {0.0, ga, 1});
  return a.empty() ? std::numeric_limits<double>::quiet_NaN() : a[0];
}

// Its half width at half depth, looked for within 0..reach mm/s: infinite
// when it is broader (or its grid beyond the limits).
double line_hwhm(double weight, double ga, double gs, double gamma0, double reach) {
  constexpr int kPoints = 101;
  const double step = reach / (kPoints - 1);
  const std::vector<double> a = line_absorption(weight, ga, gs, gamma0, {0.0, step, kPoints});
  if (a.empty()) return std::numeric_limits<double>::infinity();
  const double half = a[0] / 2.0;
  for (std::size_t i = 1; i < a.size(); ++i) {
    if (a[i] > half) continue;
    const double f = (a[i - 1] - half) / (a[i - 1] - a[i]);
    return (static_cast<double>(i - 1) + f) * step;
  }
  return std::numeric_limits<double>::infinity();
}

// The thickness in kMinStartThickness..kMaxThickness at which `falls(t)`,
// true from some thickness on and false below it, turns true: by bisection
// on a logarithmic scale.
template <class Falls>
double thickness_where(const Falls& falls) {
  const double t_max = static_cast<double>(kMaxThickness);
  if (falls(kMinStartThickness)) return kMinStartThickness;
  if (!falls(t_max)) return t_max;
  double lo = std::log(kMinStartThickness);
  double hi = std::log(t_max);
  for (int k = 0; k < 40; ++k) {
    const double mid = 0.5 * (lo + hi);
    if (falls(std::exp(mid))) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return std::exp(0.5 * (lo + hi));
}

// The thickness at which the outer and inner lines of half width ga have the
// depth ratio seen (it falls from the thin limit, the shares' ratio, toward
// 1 as t grows), or, with fs, at which the outer line has the depth seen
// (fs times its absorbed fraction, which grows with t).
double thickness_of_depths(const SextetSeen& s, std::optional<double> fs, double ga, double gs,
                           double gamma0) {
  const auto depth = [&](double t, double share) { return line_depth(t * share, ga, gs, gamma0); };
  // A NaN (a grid beyond the limits) counts as too thick.
  if (fs) {
    return thickness_where(
        [&](double t) { return !(*fs * depth(t, s.outer_share) < s.outer_depth); });
  }
  const double ratio = s.outer_depth / s.inner_depth;
  return thickness_where(
      [&](double t) { return !(depth(t, s.outer_share) / depth(t, s.inner_share) > ratio); });
}

// The absorber half width at which the inner line of thickness t shows the
// half width seen: it grows with ga.
double width_of_hwhm(const SextetSeen& s, double t, double gs, double gamma0) {
  const double w = s.inner_hwhm;
  const double weight = t * s.inner_share;
  double lo = static_cast<double>(kMinThickWidth);
  double hi = w;
  if (!(line_hwhm(weight, lo, gs, gamma0, 2.0 * w) < w)) return lo;
  for (int k = 0; k < 30; ++k) {
    const double mid = 0.5 * (lo + hi);
    if (line_hwhm(weight, mid, gs, gamma0, 2.0 * w) < w) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

}  // namespace

ThickStart thick_start(const SextetSeen& seen, std::optional<double> fs, std::optional<double> ga,
                       double gs, double gamma0) {
  const double w_min = static_cast<double>(kMinThickWidth);
  SextetSeen s = seen;
  s.inner_hwhm = seen.inner_hwhm > w_min ? seen.inner_hwhm : w_min;
  ThickStart out;
  if (ga) {
    out.ga = *ga;
    out.t = thickness_of_depths(s, fs, out.ga, gs, gamma0);
    return out;
  }
  // The width seen is about GA + GS/2 and broader with saturation: start
  // from the first, then take t and GA in turn. Each round moves both less;
  // six leave them well within what a start needs.
  out.ga = std::clamp(s.inner_hwhm - gs / 2.0, w_min, s.inner_hwhm);
  for (int round = 0; round < 6; ++round) {
    out.t = thickness_of_depths(s, fs, out.ga, gs, gamma0);
    out.ga = width_of_hwhm(s, out.t, gs, gamma0);
  }
  return out;
}

void thick_lines(Records& r, int l, std::vector<AbsorberLine>& lines) {
  const real CN = r.gra.CN;
  const real C = static_cast<real>(r.un.N + 1) / 2.0f;
  const real GA = r.th.PSUB(2, l);
  const real t = std::clamp(r.th.PSUB(3, l), 0.0f, kMaxThickness);
  for (int j = 1; j <= 8; ++j) {
    const real g = std::max(own_width(r, j, l) ? r.th.GVT(j, l) : GA, kMinThickWidth);
    const real w = t * r.gra.RINT(j) / 8.0f;
    const real x = r.gra.VOFF(j) + r.th.PSUB(1, l);
    r.raies.X0(j, l) = x / CN + C;
    r.raies.G(j, l) = g / CN;
    r.raies.H(j, l) = w;
    // The integral takes the position and the thickness in double precision:
    // a position rounded to single precision (by up to 2.4e-7 mm/s at the
    // outer lines) moves the steep flank of a thick line by more than the
    // integral's stated error.
    lines.push_back({static_cast<double>(r.gra.VOFF(j)) + static_cast<double>(r.th.PSUB(1, l)),
                     static_cast<double>(g),
                     static_cast<double>(t) * static_cast<double>(r.gra.RINT(j)) / 8.0});
  }
}

void thick_absorption(const Records& r, std::span<const AbsorberLine> lines,
                      std::span<double> absorbed) {
  thick_absorption(r, lines, {}, absorbed, {});
}

void thick_absorption(const Records& r, std::span<const AbsorberLine> lines,
                      std::span<const ThickDirection> directions, std::span<double> absorbed,
                      std::span<double> d_absorbed) {
  const int N = r.un.N;
  const auto n = static_cast<std::size_t>(N);
  const std::size_t nd = directions.size();
  assert(absorbed.size() >= n && d_absorbed.size() >= nd * n);
  const double CN = r.gra.CN;
  const real GS = r.blockv.V(kGS);
  const real FS = r.blockv.V(kFS);
  const double gs = std::clamp(GS, kMinThickWidth, kMaxSourceWidth);
  const double fs = std::clamp(FS, 0.0f, 1.0f);
  const double gamma0 = natural_width(r.IOPT(3));
  // The source's half width moves at half the rate of GS, and not at all
  // where GS is held.
  const double gs_moves = GS >= kMinThickWidth && GS <= kMaxSourceWidth ? 0.5 : 0.0;
  std::vector<TransmissionDirection> along(nd);
  for (std::size_t q = 0; q < nd; ++q)
    along[q] = {directions[q].lines, gs_moves * directions[q].gs};
  if (r.gra.X.empty()) {
    const VelocityAxis axis{(1.0 - static_cast<double>(N + 1) / 2.0) * CN, CN, N};
    if (const TransmissionGrid g = transmission_grid(lines, gs, gamma0, axis); !within_limits(g))
      throw BlockAbandoned(grid_too_large(r, lines, gs, g));
    if (nd == 0) {
      transmission(lines, gs, gamma0, axis, absorbed);
    } else {
      transmission_derivatives(lines, gs, gamma0, axis, along, absorbed, d_absorbed);
    }
  } else {
    assert(r.gra.X.size() >= n);
    // The velocity of channel i from its coordinate on the axis.
    const double C = static_cast<double>(N + 1) / 2.0;
    std::vector<double> v(n);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = (static_cast<double>(r.gra.X[i]) - C) * CN;
    const TransmissionGrid g = transmission_grid(lines, gs, gamma0, velocity_span(v));
    if (!within_limits(g)) throw BlockAbandoned(grid_too_large(r, lines, gs, g));
    if (nd == 0) {
      transmission_at(lines, gs, gamma0, v, absorbed);
    } else {
      transmission_derivatives_at(lines, gs, gamma0, v, along, absorbed, d_absorbed);
    }
  }
  // absorbed = FS·(1 − T): its rate is −FS·dT, and 1 − T for FS itself
  // where FS is not held.
  const double fs_moves = FS >= 0.0f && FS <= 1.0f ? 1.0 : 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double T = absorbed[i];
    for (std::size_t q = 0; q < nd; ++q) {
      double& d = d_absorbed[q * n + i];
      d = -fs * d + fs_moves * directions[q].fs * (1.0 - T);
    }
    absorbed[i] = fs * (1.0 - T);
  }
}

std::vector<std::string> thick_bounds(const Records& r) {
  std::vector<std::string> out;
  const auto held = [&out](const std::string& what, real v, real bound) {
    char text[96];
    std::snprintf(text, sizeof text, " = %g, held at %g", static_cast<double>(v),
                  static_cast<double>(bound));
    out.push_back(what + text);
  };
  for (int l = 1; l <= r.un.NS; ++l) {
    const std::string sub = " of subspectrum " + std::to_string(l);
    if (const real t = r.th.PSUB(3, l); t < 0.0f || t > kMaxThickness)
      held("H1" + sub, t, std::clamp(t, 0.0f, kMaxThickness));
    for (int j = 1; j <= 8; ++j) {
      const bool own = own_width(r, j, l);
      const real g = own ? r.th.GVT(j, l) : r.th.PSUB(2, l);
      if (g < kMinThickWidth && (own || j == 1))
        held(own ? "GVT(" + std::to_string(j) + ")" + sub : "GA" + sub, g, kMinThickWidth);
    }
  }
  if (const real gs = r.blockv.V(kGS); gs < kMinThickWidth || gs > kMaxSourceWidth)
    held("GS", gs, std::clamp(gs, kMinThickWidth, kMaxSourceWidth));
  if (const real fs = r.blockv.V(kFS); fs < 0.0f || fs > 1.0f)
    held("FS", fs, std::clamp(fs, 0.0f, 1.0f));
  return out;
}

}  // namespace hf
