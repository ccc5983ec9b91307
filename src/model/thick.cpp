#include "model/thick.hpp"

#include <algorithm>
#include <cassert>
#include <cstdio>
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

}  // namespace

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
  const int N = r.un.N;
  assert(absorbed.size() >= static_cast<std::size_t>(N));
  const double CN = r.gra.CN;
  const double gs = std::clamp(r.blockv.V(kGS), kMinThickWidth, kMaxSourceWidth);
  const double fs = std::clamp(r.blockv.V(kFS), 0.0f, 1.0f);
  const double gamma0 = natural_width(r.IOPT(3));
  if (r.gra.X.empty()) {
    const VelocityAxis axis{(1.0 - static_cast<double>(N + 1) / 2.0) * CN, CN, N};
    if (const TransmissionGrid g = transmission_grid(lines, gs, gamma0, axis); !within_limits(g))
      throw BlockAbandoned(grid_too_large(r, lines, gs, g));
    transmission(lines, gs, gamma0, axis, absorbed);
  } else {
    assert(r.gra.X.size() >= static_cast<std::size_t>(N));
    // The velocity of channel i from its coordinate on the axis.
    const double C = static_cast<double>(N + 1) / 2.0;
    std::vector<double> v(static_cast<std::size_t>(N));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = (static_cast<double>(r.gra.X[i]) - C) * CN;
    const TransmissionGrid g = transmission_grid(lines, gs, gamma0, velocity_span(v));
    if (!within_limits(g)) throw BlockAbandoned(grid_too_large(r, lines, gs, g));
    transmission_at(lines, gs, gamma0, v, absorbed);
  }
  for (int i = 0; i < N; ++i) {
    double& a = absorbed[static_cast<std::size_t>(i)];
    a = fs * (1.0 - a);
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
