// Line search and single-line fits on a working spectrum (see lines.hpp).
#include "data/lines.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace hf {

namespace {

using Matrix = std::vector<double>;  // n x n, row after row

// Inverts the n x n matrix a in place by Gauss-Jordan elimination with
// partial pivoting; false when it is singular.
bool invert(Matrix& a, int n) {
  const auto at = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(i * n + j)]; };
  Matrix inv(static_cast<std::size_t>(n * n), 0.0);
  const auto in = [&](int i, int j) -> double& { return inv[static_cast<std::size_t>(i * n + j)]; };
  for (int i = 0; i < n; ++i) in(i, i) = 1.0;
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int i = c + 1; i < n; ++i)
      if (std::fabs(at(i, c)) > std::fabs(at(p, c))) p = i;
    if (!(std::fabs(at(p, c)) > 0.0) || !std::isfinite(at(p, c))) return false;
    for (int j = 0; j < n; ++j) {
      std::swap(at(c, j), at(p, j));
      std::swap(in(c, j), in(p, j));
    }
    const double d = at(c, c);
    for (int j = 0; j < n; ++j) {
      at(c, j) /= d;
      in(c, j) /= d;
    }
    for (int i = 0; i < n; ++i) {
      if (i == c) continue;
      const double f = at(i, c);
      if (f == 0.0) continue;
      for (int j = 0; j < n; ++j) {
        at(i, j) -= f * at(c, j);
        in(i, j) -= f * in(c, j);
      }
    }
  }
  a = std::move(inv);
  return true;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

// The model of fit_line, a Lorentzian dip on a sloping level (the wings of
// the neighbouring lines), and its derivatives by position, half width,
// depth, level and slope, at channel x; the slope is taken about channel x0.
constexpr int kDip = 5;
using DipParameters = std::array<double, kDip>;
struct Dip {
  double m;
  DipParameters d;
};
Dip dip(const DipParameters& p, double x, double x0) {
  const double u = x - p[0];
  const double g2 = p[1] * p[1];
  const double D = u * u + g2;
  const double L = g2 / D;
  return {p[3] + p[4] * (x - x0) - p[2] * L,
          {-p[2] * g2 * 2.0 * u / (D * D), -p[2] * 2.0 * p[1] * u * u / (D * D), -L, 1.0, x - x0}};
}

struct Window {
  int first = 0;  // index into y
  int last = -1;
  double x0 = 0.0;
};

double weighted_squares(std::span<const real> y, Window w, const DipParameters& p) {
  double s = 0.0;
  for (int i = w.first; i <= w.last; ++i) {
    const double yi = static_cast<double>(y[static_cast<std::size_t>(i)]);
    const double r = yi - dip(p, i + 1.0, w.x0).m;
    s += r * r / std::max(yi, 1.0);
  }
  return s;
}

// Absorption peaks: local maxima of the spectrum below its level, smoothed
// over three channels, that stand above four times the noise of the smoothed
// values, and as much above their surroundings; their vertex by a parabola,
// and their height.
struct Peak {
  double x;  // channel
  double height;
};

std::vector<Peak> absorption_peaks(std::span<const real> y) {
  const int n = static_cast<int>(y.size());
  std::vector<Peak> peaks;
  if (n < 7) return peaks;
  std::vector<double> values(y.begin(), y.end());
  // Most channels of a sextet lie on the base line: their median is its level.
  const double base = median(values);
  std::vector<double> steps;
  for (int i = 0; i + 1 < n; ++i)
    steps.push_back(values[static_cast<std::size_t>(i + 1)] - values[static_cast<std::size_t>(i)]);
  const double m = median(steps);
  for (double& s : steps) s = std::fabs(s - m);
  // The scatter of one channel from that of the steps between neighbours;
  // counting statistics where the spectrum has no scatter (a model).
  double noise = 1.4826 * median(steps) / std::sqrt(2.0);
  if (!(noise > 0.0)) noise = std::sqrt(std::max(base, 1.0));
  const double threshold = 4.0 * noise / std::sqrt(3.0);
  std::vector<double> a(static_cast<std::size_t>(n), 0.0);
  for (int i = 1; i + 1 < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    a[k] = base - (values[k - 1] + values[k] + values[k + 1]) / 3.0;
  }
  // How far a maximum stands above the lowest point between it and the next
  // higher absorption on either side: a wiggle of the noise on the wing of a
  // line stands no higher than the noise.
  const auto prominence = [&](int i) {
    const double h = a[static_cast<std::size_t>(i)];
    double low[2] = {h, h};
    for (int side = 0; side < 2; ++side) {
      const int step = side == 0 ? -1 : 1;
      for (int j = i + step; j >= 0 && j < n; j += step) {
        const double v = a[static_cast<std::size_t>(j)];
        if (v > h) break;
        low[side] = std::min(low[side], v);
      }
    }
    return h - std::max(low[0], low[1]);
  };
  for (int i = 2; i + 2 < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (!(a[k] > threshold && a[k] > a[k - 1] && a[k] >= a[k + 1])) continue;
    if (!(prominence(i) > threshold)) continue;
    const double den = a[k - 1] - 2.0 * a[k] + a[k + 1];
    const double shift = den < 0.0 ? 0.5 * (a[k - 1] - a[k + 1]) / den : 0.0;
    peaks.push_back({i + 1.0 + std::clamp(shift, -0.5, 0.5), a[k]});
  }
  return peaks;
}

// Half width at half height of the peak at channel x, from where the
// absorption below `base` falls under half its value on either side.
double half_width_at(std::span<const real> y, double base, double x) {
  const int n = static_cast<int>(y.size());
  const int c = std::clamp(static_cast<int>(std::lround(x)) - 1, 0, n - 1);
  const double half = 0.5 * (base - static_cast<double>(y[static_cast<std::size_t>(c)]));
  int lo = c;
  int hi = c;
  while (lo > 0 && base - static_cast<double>(y[static_cast<std::size_t>(lo)]) > half) --lo;
  while (hi < n - 1 && base - static_cast<double>(y[static_cast<std::size_t>(hi)]) > half) ++hi;
  return std::max(0.7, 0.5 * (hi - lo));
}

}  // namespace

LineFit fit_line(std::span<const real> y, double start, double half_width, double reach) {
  LineFit out;
  const int n = static_cast<int>(y.size());
  Window w;
  w.first = std::max(0, static_cast<int>(std::ceil(start - reach)) - 1);
  w.last = std::min(n - 1, static_cast<int>(std::floor(start + reach)) - 1);
  const int points = w.last - w.first + 1;
  if (points < 7) return out;
  const auto Y = [&](int i) { return static_cast<double>(y[static_cast<std::size_t>(i)]); };
  double low = Y(w.first);
  for (int i = w.first; i <= w.last; ++i) low = std::min(low, Y(i));
  const double level = 0.5 * (Y(w.first) + Y(w.last));
  w.x0 = start;
  DipParameters p = {start, std::max(half_width, 0.5), std::max(level - low, 1.0), level, 0.0};
  double s = weighted_squares(y, w, p);
  double lambda = 1e-3;
  const auto at = [](Matrix& m, int a, int b) -> double& {
    return m[static_cast<std::size_t>(a * kDip + b)];
  };
  Matrix A(kDip * kDip);
  for (int pass = 0; pass < 200 && lambda < 1e12; ++pass) {
    DipParameters g{};
    std::fill(A.begin(), A.end(), 0.0);
    for (int i = w.first; i <= w.last; ++i) {
      const double yi = Y(i);
      const Dip d = dip(p, i + 1.0, w.x0);
      const double wt = 1.0 / std::max(yi, 1.0);
      for (int a = 0; a < kDip; ++a) {
        const auto ua = static_cast<std::size_t>(a);
        g[ua] += wt * d.d[ua] * (yi - d.m);
        for (int b = 0; b < kDip; ++b)
          at(A, a, b) += wt * d.d[ua] * d.d[static_cast<std::size_t>(b)];
      }
    }
    Matrix M = A;
    for (int a = 0; a < kDip; ++a) at(M, a, a) *= 1.0 + lambda;
    if (!invert(M, kDip)) return out;
    DipParameters q = p;
    for (int a = 0; a < kDip; ++a)
      for (int b = 0; b < kDip; ++b)
        q[static_cast<std::size_t>(a)] += at(M, a, b) * g[static_cast<std::size_t>(b)];
    const double t = weighted_squares(y, w, q);
    if (t <= s) {
      const bool settled = s - t <= 1e-10 * s;
      p = q;
      s = t;
      lambda = std::max(lambda / 10.0, 1e-12);
      if (settled) break;
    } else {
      lambda *= 10.0;
    }
  }
  if (!invert(A, kDip)) return out;
  const double scatter = s / (points - kDip);
  out.position = p[0];
  out.sigma = std::sqrt(std::fabs(at(A, 0, 0)) * scatter);
  out.half_width = std::fabs(p[1]);
  out.depth = p[2];
  out.base = p[3];
  // A dip no deeper than three of its deviations is scatter, not a line.
  const double depth_sd = std::sqrt(std::fabs(at(A, 2, 2)) * scatter);
  out.ok = std::isfinite(out.position) && std::isfinite(out.sigma) && out.depth > 3.0 * depth_sd &&
           out.half_width > 0.0 && out.position >= w.first + 1.0 && out.position <= w.last + 1.0;
  return out;
}

std::array<LineFit, 6> fit_lines(std::span<const real> y, std::span<const double, 6> at,
                                 std::span<const double, 6> half_widths) {
  std::array<LineFit, 6> fits;
  for (std::size_t k = 0; k < 6; ++k) {
    double room = 1e9;
    if (k > 0) room = std::min(room, 0.5 * (at[k] - at[k - 1]));
    if (k < 5) room = std::min(room, 0.5 * (at[k + 1] - at[k]));
    const double g = std::fabs(half_widths[k]);
    fits[k] = fit_line(y, at[k], g, std::min(std::max(4.0 * g, 4.0), room));
  }
  return fits;
}

Polynomial fit_polynomial(std::span<const double> x, std::span<const double> v,
                          std::span<const double> sigma, int degree) {
  Polynomial out;
  const int k = degree + 1;
  const std::size_t n = x.size();
  Matrix A(static_cast<std::size_t>(k * k), 0.0);
  std::vector<double> b(static_cast<std::size_t>(k), 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 1.0 / (sigma[i] * sigma[i]);
    std::vector<double> pw(static_cast<std::size_t>(k), 1.0);
    for (int a = 1; a < k; ++a)
      pw[static_cast<std::size_t>(a)] = pw[static_cast<std::size_t>(a - 1)] * x[i];
    for (int a = 0; a < k; ++a) {
      b[static_cast<std::size_t>(a)] += w * pw[static_cast<std::size_t>(a)] * v[i];
      for (int c = 0; c < k; ++c)
        A[static_cast<std::size_t>(a * k + c)] +=
            w * pw[static_cast<std::size_t>(a)] * pw[static_cast<std::size_t>(c)];
    }
  }
  if (!invert(A, k)) return out;
  out.c.assign(static_cast<std::size_t>(k), 0.0);
  for (int a = 0; a < k; ++a)
    for (int c = 0; c < k; ++c)
      out.c[static_cast<std::size_t>(a)] +=
          A[static_cast<std::size_t>(a * k + c)] * b[static_cast<std::size_t>(c)];
  for (std::size_t i = 0; i < n; ++i) {
    double m = 0.0;
    for (int a = k - 1; a >= 0; --a) m = m * x[i] + out.c[static_cast<std::size_t>(a)];
    const double r = (v[i] - m) / sigma[i];
    out.chi2 += r * r;
  }
  const int dof = static_cast<int>(n) - k;
  const double scale = dof > 0 ? std::max(1.0, out.chi2 / dof) : 1.0;
  for (int a = 0; a < k; ++a)
    out.sd.push_back(std::sqrt(std::fabs(A[static_cast<std::size_t>(a * k + a)]) * scale));
  return out;
}

SextetLines find_sextet(std::span<const real> y, std::span<const double, 6> pattern) {
  SextetLines out;
  std::vector<Peak> peaks = absorption_peaks(y);
  out.peaks = static_cast<int>(peaks.size());
  if (peaks.size() < 6) return out;
  // The strongest peaks are enough to hold the six lines; noise and small
  // impurities come after them.
  std::sort(peaks.begin(), peaks.end(),
            [](const Peak& a, const Peak& b) { return a.height > b.height; });
  if (peaks.size() > 40) peaks.resize(40);
  const double width = pattern[5] - pattern[0];
  const double mid = 0.5 * (pattern[0] + pattern[5]);
  double best = 0.0;
  std::array<std::size_t, 6> chosen{};
  for (std::size_t lo = 0; lo < peaks.size(); ++lo) {
    for (std::size_t hi = 0; hi < peaks.size(); ++hi) {
      const double span = peaks[hi].x - peaks[lo].x;
      if (span <= 0.0) continue;
      const double u = span / width;
      // Lines 3 and 4 must be told apart.
      if (u * (pattern[3] - pattern[2]) < 2.0) continue;
      const double c = 0.5 * (peaks[lo].x + peaks[hi].x);
      const double tol = std::max(1.0, 0.03 * span);
      std::array<std::size_t, 6> match{lo, 0, 0, 0, 0, hi};
      double score = peaks[lo].height + peaks[hi].height;
      bool all = true;
      for (int k = 1; k <= 4 && all; ++k) {
        const double at = c + u * (pattern[static_cast<std::size_t>(k)] - mid);
        std::size_t near = peaks.size();
        for (std::size_t q = 0; q < peaks.size(); ++q) {
          if (std::fabs(peaks[q].x - at) > tol) continue;
          if (near == peaks.size() || std::fabs(peaks[q].x - at) < std::fabs(peaks[near].x - at))
            near = q;
        }
        all = near != peaks.size() && near != lo && near != hi;
        if (all) {
          match[static_cast<std::size_t>(k)] = near;
          score += peaks[near].height;
        }
      }
      if (all && score > best) {
        best = score;
        chosen = match;
      }
    }
  }
  if (best == 0.0) return out;

  std::vector<double> values(y.begin(), y.end());
  const double base = median(values);
  std::array<double, 6> at{};
  std::array<double, 6> widths{};
  for (std::size_t k = 0; k < 6; ++k) {
    at[k] = peaks[chosen[k]].x;
    widths[k] = half_width_at(y, base, at[k]);
  }
  out.lines = fit_lines(y, at, widths);
  std::vector<double> v, p, s;
  for (std::size_t k = 0; k < 6; ++k) {
    LineFit& f = out.lines[k];
    if (!f.ok) {
      // A line too narrow or too weak for a fit of its own keeps the
      // position of its peak, to half a channel.
      const int c =
          std::clamp(static_cast<int>(std::lround(at[k])) - 1, 0, static_cast<int>(y.size()) - 1);
      f = LineFit{
          true, at[k], 0.5, widths[k], base - static_cast<double>(y[static_cast<std::size_t>(c)]),
          base};
    }
    v.push_back(pattern[k]);
    p.push_back(f.position);
    s.push_back(std::max(f.sigma, 1e-3));
  }
  const Polynomial line = fit_polynomial(v, p, s, 1);
  if (line.c.size() != 2 || !(line.c[1] > 0.0)) return out;
  out.centre = line.c[0];
  out.centre_sd = line.sd[0];
  out.scale = line.c[1];
  out.scale_sd = line.sd[1];
  out.found = true;
  return out;
}

}  // namespace hf
