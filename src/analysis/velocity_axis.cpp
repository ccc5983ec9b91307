/*
 * Gives the block a per-channel velocity axis and the helpers that build one. take_velocity_axis
 * reads the block's VELOCITY options. It takes the axis from a calibration's quadratic term, a
 * table file, a calibration's fitted sine or a sine given on the line. It writes b.raw_velocity,
 * r.gra.CN, r.gra.X and b.alpha_zero, which the later fit reads. An unfolded or pair-folded block
 * keeps only b.raw_velocity and CN here; half_coordinates and axis_pairs later turn the raw
 * velocities into the coordinates of halves or pairs. fit_sine_drive is the small least-squares
 * fit that yields the sine a calibration stores.
 */
#include "analysis/velocity_axis.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "analysis/input_file.hpp"
#include "text/errors.hpp"
#include "text/reader.hpp"

namespace hf {

namespace {

// Names the record both in the table's error messages and in the read of the file.
constexpr const char* kTableRecord = "velocity table";
// Far beyond any drive; it keeps every channel coordinate, and the grids
// sized from them, finite.
constexpr double kMaxTableVelocity = 1000.0;

// With no format given, std::to_chars writes the shortest text that reads back to the same value,
// so 1000.0 comes out as "1000".
template <class T>
std::string text_of(T v) {
  char buf[32];
  const auto e = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, e.ptr);
}

// Field `column` (from 1) of a line, or empty when it has fewer.
std::string_view field(std::string_view line, int column) {
  // '\r' counts as a separator so that a line ending in CRLF does not glue a carriage return to
  // its last field.
  const auto separator = [](char c) {
    return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '\r';
  };
  std::size_t i = 0;
  // k counts fields from 1 while i skips separators. For "12, 3.5" and column 2, the first field
  // "12" is passed and "3.5" is returned; for column 3 the line runs out and the result is empty.
  for (int k = 1;; ++k) {
    while (i < line.size() && separator(line[i])) ++i;
    if (i == line.size()) return {};
    std::size_t e = i;
    while (e < line.size() && !separator(line[e])) ++e;
    if (k == column) return line.substr(i, e - i);
    i = e;
  }
}

// std::from_chars rejects a leading '+', so it is stripped first. Trailing text such as "2.5mm"
// fails because the whole field must be consumed. The infinities and NaN that from_chars accepts
// are refused. An empty field fails.
bool number(std::string_view s, double& v) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(v);
}

std::string origin(const VelocityScale& v) {
  return v.block > 0 ? "calibration block " + std::to_string(v.block)
                     : "calibration file " + v.file;
}

void report_axis(Records& r, const std::string& from, std::span<const double> v) {
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  r.io.write(r.report(),
             "(1X,'  VELOCITY AXIS FROM ',A,':',I6,' CHANNELS FROM',F10.4,' TO',F10.4,"
             "' MM/S, MEAN STEP CN=',F11.7)",
             from, static_cast<int>(v.size()), *lo, *hi, r.gra.CN);
  r.io.list(Io::kConsole, "VELOCITY AXIS FROM " + from + ": CN=", r.gra.CN);
}

}  // namespace

std::vector<double> parse_velocity_table(const std::string& name, std::string_view text, int column,
                                         int NCAN) {
  LineSource src(name, text);
  const std::string where = column > 1 ? " in column " + std::to_string(column) : "";
  const auto fail = [&](int line, const std::string& expected, std::string_view found) {
    throw BlockAbandoned(describe_input(name, line, kTableRecord, expected, std::string(found)));
  };
  std::vector<double> v;
  // Only the first line that is not blank or a comment may be a heading; a numeric first line
  // clears the flag, so a later line of text is an error.
  bool first = true;
  while (const auto line = src.next()) {
    const std::size_t b = line->find_first_not_of(" \t\r");
    if (b == std::string_view::npos || (*line)[b] == '#') continue;
    const std::string_view f = field(*line, column);
    double x = 0.0;
    if (!number(f, x)) {
      // A heading above the velocities.
      if (first && !f.empty()) {
        first = false;
        continue;
      }
      // A heading line whose column is empty is not taken as a heading; it fails as a line with
      // too few fields.
      fail(src.line_number(),
           f.empty() ? "a velocity in mm/s" + where + " (the line has fewer fields)"
                     : "a velocity in mm/s" + where,
           *line);
    }
    first = false;
    if (std::fabs(x) > kMaxTableVelocity) {
      fail(src.line_number(),
           "a velocity in mm/s" + where + " of magnitude at most " + text_of(kMaxTableVelocity),
           *line);
    }
    // Checked before the push so that the error points at the first line beyond NCAN.
    if (static_cast<int>(v.size()) == NCAN) {
      fail(src.line_number(),
           "no more than NCAN = " + std::to_string(NCAN) +
               " velocities, one for each raw channel of the block",
           *line);
    }
    v.push_back(x);
  }
  if (static_cast<int>(v.size()) != NCAN) {
    fail(0,
         "NCAN = " + std::to_string(NCAN) +
             " velocities, one for each raw channel of the block, found " +
             std::to_string(v.size()),
         {});
  }
  return v;
}

// The phase and period are in raw channels. For example, A = 10, phase = 0 and period = 512 give
// v(128) = 10 mm/s and v(256) ≈ 0.
std::vector<double> sine_velocities(double A, double phase, double period, int NCAN) {
  std::vector<double> v(static_cast<std::size_t>(NCAN));
  for (int c = 1; c <= NCAN; ++c)
    v[static_cast<std::size_t>(c - 1)] =
        A * std::sin(2.0 * std::numbers::pi * (static_cast<double>(c) - phase) / period);
  return v;
}

// The parameters are p = {A, phase, zero}, and each pass solves the weighted normal equations for
// a Gauss-Newton step.
std::optional<SineFit> fit_sine_drive(std::span<const double> c, std::span<const double> c_sd,
                                      std::span<const double> v, double period, SineFit start,
                                      bool hold_zero) {
  const std::size_t n = c.size();
  const double k = 2.0 * std::numbers::pi / period;
  std::array<double, 3> p = {start.A, start.phase, start.zero};
  std::array<std::array<double, 3>, 3> inverse{};
  std::array<std::array<double, 3>, 3> normal{};
  double chi2 = 0.0;
  // Solves the 3 x 3 normal equations by Gauss-Jordan; false when singular.
  const auto invert = [](std::array<std::array<double, 3>, 3> m,
                         std::array<std::array<double, 3>, 3>& out) {
    out = {};
    for (std::size_t i = 0; i < 3; ++i) out[i][i] = 1.0;
    for (std::size_t col = 0; col < 3; ++col) {
      std::size_t piv = col;
      for (std::size_t r = col + 1; r < 3; ++r)
        if (std::fabs(m[r][col]) > std::fabs(m[piv][col])) piv = r;
      // Written as !(x > tiny) so that a NaN pivot also counts as singular.
      if (!(std::fabs(m[piv][col]) > 1e-300)) return false;
      std::swap(m[piv], m[col]);
      std::swap(out[piv], out[col]);
      const double d = m[col][col];
      for (std::size_t j = 0; j < 3; ++j) {
        m[col][j] /= d;
        out[col][j] /= d;
      }
      for (std::size_t r = 0; r < 3; ++r) {
        if (r == col) continue;
        const double f = m[r][col];
        for (std::size_t j = 0; j < 3; ++j) {
          m[r][j] -= f * m[col][j];
          out[r][j] -= f * out[col][j];
        }
      }
    }
    return true;
  };
  for (int pass = 0; pass < 100; ++pass) {
    // m is an alias of normal, so after convergence normal still holds the last pass's matrix,
    // which zero_sd needs.
    std::array<std::array<double, 3>, 3>& m = normal;
    m = {};
    std::array<double, 3> g{};
    chi2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double t = k * (c[i] - p[1]);
      // The deviation of the position as one of the velocity.
      const double s = std::fabs(p[0] * k * std::cos(t)) * c_sd[i];
      const double w = 1.0 / (s * s);
      const double r = v[i] - (p[0] * std::sin(t) - p[2]);
      // These are the derivatives of the model A·sin(t) − zero with respect to A, phase and zero.
      // Because r is the data less the model, inverse·g is the step.
      const std::array<double, 3> d = {std::sin(t), -p[0] * k * std::cos(t), -1.0};
      for (std::size_t a = 0; a < 3; ++a) {
        g[a] += w * d[a] * r;
        for (std::size_t b = 0; b < 3; ++b) m[a][b] += w * d[a] * d[b];
      }
      chi2 += w * r * r;
    }
    // The zero's row and column are replaced by an identity row with g = 0, so its step is always
    // 0 and A and phase are solved alone.
    if (hold_zero) {
      m[0][2] = m[1][2] = m[2][0] = m[2][1] = 0.0;
      m[2][2] = 1.0;
      g[2] = 0.0;
    }
    if (!invert(m, inverse)) return std::nullopt;
    double moved = 0.0;
    for (std::size_t a = 0; a < 3; ++a) {
      double step = 0.0;
      for (std::size_t b = 0; b < 3; ++b) step += inverse[a][b] * g[b];
      p[a] += step;
      // Each step is measured in units of its parameter's deviation; the fit stops once every step
      // is below 1e-6 of one.
      moved = std::max(moved, std::fabs(step) / std::sqrt(inverse[a][a]));
    }
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return std::nullopt;
    if (moved < 1e-6) {
      // Holding the zero leaves two free parameters. The deviations are scaled up by chi2/dof only
      // when it exceeds 1.
      const double dof = static_cast<double>(n) - (hold_zero ? 2.0 : 3.0);
      const double raise = dof > 0.0 ? std::max(1.0, chi2 / dof) : 1.0;
      const auto sd = [&](std::size_t a) { return std::sqrt(inverse[a][a] * raise); };
      // The same drive with a positive amplitude, half a period later.
      if (p[0] < 0.0) {
        p[0] = -p[0];
        p[1] += period / 2.0;
      }
      // The zero with the drive held: a block on this drive shares the
      // error of the phase, which moves its lines and the zero alike.
      const double zero_sd = hold_zero ? 0.0 : std::sqrt(raise / normal[2][2]);
      return SineFit{p[0], sd(0), p[1], sd(1), p[2], zero_sd};
    }
  }
  // Still moving after 100 passes counts as not converged.
  return std::nullopt;
}

// The centre is C = (N+1)/2. For N = 4, x = −1.5, −0.5, 0.5, 1.5; the quadratic's constant term is
// left out of the velocities.
std::vector<double> quadratic_velocities(const Nonlinearity& n, int N) {
  const double C = (N + 1) / 2.0;
  std::vector<double> v(static_cast<std::size_t>(N));
  for (int i = 1; i <= N; ++i) {
    const double x = i - C;
    v[static_cast<std::size_t>(i - 1)] = n.step * x + n.quadratic * x * x;
  }
  return v;
}

// For v = {0, 1, 3} the steps are 1 and 2, so the mean is 1.5, positive since 3 > 0. Fewer than
// two velocities give 0.
double axis_step(std::span<const double> v) {
  if (v.size() < 2) return 0.0;
  double s = 0.0;
  for (std::size_t i = 1; i < v.size(); ++i) s += std::fabs(v[i] - v[i - 1]);
  s /= static_cast<double>(v.size() - 1);
  return v.back() < v.front() ? -s : s;
}

// This inverts a uniform axis: if v_i = CN·(i − C) then x_i = i, so only departures from
// uniformity move a channel's coordinate.
std::vector<real> axis_coordinates(std::span<const double> v, real CN) {
  const double C = static_cast<double>(v.size() + 1) / 2.0;
  std::vector<real> x(v.size());
  for (std::size_t i = 0; i < v.size(); ++i)
    x[i] = static_cast<real>(v[i] / static_cast<double>(CN) + C);
  return x;
}

// With first = NCAN and step = −1 the half is read backwards from the last raw channel, as
// fit_unfolded cuts its second half. The coordinates are centred on this half's own n channels.
std::vector<real> half_coordinates(const Block& b, int first, int step, int n, real CN) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k)
    v[static_cast<std::size_t>(k)] = b.raw_velocity[static_cast<std::size_t>(first - 1 + k * step)];
  return axis_coordinates(v, CN);
}

// For each candidate P, raw channel c is paired with P − c, and pairs that fall outside 1..n are
// skipped. For n = 8 and P = 9 the pairs are 1↔8 through 4↔5. The mean square is kept during the
// search and its root taken at the end. If no P forms a pair, P stays 0 and rms is infinite.
AxisPairs axis_pairs(std::span<const double> v, int lo, int hi) {
  const int n = static_cast<int>(v.size());
  AxisPairs best{0, std::numeric_limits<double>::infinity()};
  for (int P = lo; P <= hi; ++P) {
    double s = 0.0;
    int m = 0;
    for (int c = 1; c <= n / 2; ++c) {
      const int o = P - c;
      if (o < 1 || o > n) continue;
      const double e = v[static_cast<std::size_t>(c - 1)] - v[static_cast<std::size_t>(o - 1)];
      s += e * e;
      ++m;
    }
    // The strict < keeps the first P among equal means.
    if (m > 0 && s / static_cast<double>(m) < best.rms) best = {P, s / static_cast<double>(m)};
  }
  best.rms = std::sqrt(best.rms);
  return best;
}

void take_velocity_axis(Records& r, Block& b, const std::string& control) {
  const VelocityOptions& o = b.options.velocity;
  const int N = r.un.N;
  // This branch sets gra.X over the N working channels and leaves CN as it was. It returns before
  // the ISYM check below.
  if (o.apply_nonlinear) {
    const VelocityScale& s = *b.velocity;
    const std::optional<Nonlinearity>& n = s.calibration.nonlinearity;
    if (!n) {
      throw BlockAbandoned("VELOCITY nonlinear=apply: " + origin(s) +
                           " has no quadratic term; make it with CALIBRATION ... nonlinear=yes");
    }
    if (!n->zero) {
      throw BlockAbandoned("VELOCITY nonlinear=apply: " + origin(s) +
                           " has no nonlinearity_zero line (the velocity at its centre channel); "
                           "save the calibration again");
    }
    const std::vector<double> v = quadratic_velocities(*n, N);
    r.gra.X = axis_coordinates(v, r.gra.CN);
    report_axis(r, "THE QUADRATIC TERM OF " + origin(s), v);
    // The standard's centroid sits at -a on this axis, alpha-iron at -a less
    // the standard's shift against it.
    if (b.alpha_zero) {
      // The standard's centroid sits at −zero on this axis, so alpha-iron lies a further
      // calibration.shift below it.
      b.alpha_zero->value = -*n->zero - s.calibration.shift;
      b.alpha_zero->sigma = n->zero_sd;
      r.io.write(r.report(), "(1X,'  ON THIS AXIS ALPHA-IRON AT',F9.4,' +-',E9.2,' MM/S')",
                 b.alpha_zero->value, b.alpha_zero->sigma);
    }
    return;
  }
  // Without a table, a sine or a fitted drive the block keeps its uniform axis.
  if (!o.own_axis() && !o.sine_drive) return;
  const int NCAN = r.lect.NCAN;
  std::string from;
  if (o.sine_drive) {
    // The sine a calibration fitted to its lines; alpha-iron where it put the
    // standard's centroid, less the standard's shift.
    const VelocityScale& s = *b.velocity;
    const std::optional<SineDrive>& d = s.calibration.sine_drive;
    if (!d) {
      throw BlockAbandoned("VELOCITY drive=sine: " + origin(s) +
                           " has no sinusoidal drive; make it with CALIBRATION ... drive=sine");
    }
    b.raw_velocity = sine_velocities(d->A, d->phase, d->period, NCAN);
    char text[160];
    std::snprintf(text, sizeof text, "THE SINE OF %s: AMPLITUDE %.4f MM/S, PHASE %.3f, PERIOD %.1f",
                  origin(s).c_str(), d->A, d->phase, d->period);
    from = text;
    if (b.alpha_zero) {
      b.alpha_zero->value = d->zero - s.calibration.shift;
      b.alpha_zero->sigma = d->zero_sd;
    }
  } else if (!o.table.empty()) {
    const std::string path = resolve_data_path(control, o.table);
    // A column below 1 is read as the first.
    const int column = std::max(o.column, 1);
    b.raw_velocity = parse_velocity_table(path, read_input_bytes(path, kTableRecord), column, NCAN);
    from = "TABLE " + o.table + (o.column > 1 ? " COLUMN " + std::to_string(o.column) : "");
    if (o.present()) {
      // The table's scale from a calibration fitted on the same table.
      const VelocityScale& s = *b.velocity;
      const std::optional<TableScale>& t = s.calibration.table_scale;
      if (!t) {
        throw BlockAbandoned("VELOCITY table=" + o.table + ": " + origin(s) +
                             " was not fitted on a velocity table, so it holds no scale for one; "
                             "give the calibration block the line VELOCITY table=" +
                             o.table);
      }
      // A warning about a different table name does not stop this factor from being applied.
      for (double& v : b.raw_velocity) v *= t->factor;
      char factor[32];
      std::snprintf(factor, sizeof factor, "%.6f", t->factor);
      from += " TIMES " + std::string(factor) + " FROM " + origin(s);
      if (t->table != o.table) {
        const std::string text = origin(s) + " found the scale of the table " + t->table +
                                 ", not of " + o.table + " that this block reads";
        r.io.write(r.report(), "(1X,'  WARNING: ',A)", text);
        r.io.list(Io::kConsole, "WARNING: " + text);
        b.velocity->warnings.push_back(text);
      }
    }
  } else {
    // With no period given, one full drive cycle spans the raw channels.
    const double period = o.period.value_or(static_cast<double>(NCAN));
    b.raw_velocity = sine_velocities(*o.sine, *o.phase, period, NCAN);
    from = "A SINE OF AMPLITUDE " + text_of(*o.sine) + " MM/S, PHASE " + text_of(*o.phase) +
           ", PERIOD " + text_of(period);
  }
  const std::string what = o.sine_drive      ? "VELOCITY drive=sine"
                           : o.table.empty() ? "VELOCITY sine="
                                             : "VELOCITY table=";
  // The fold in pairs sums whole raw channels and evaluates the model at the
  // velocities of both channels of each pair (it sets gra.X itself).
  const bool pairs = b.options.fold.present;
  const bool unfold = b.options.unfold.present;
  // A mirror recording may take a table or sine axis only when it is unfolded or folded in pairs.
  if (r.lect.ISYM != 0 && !unfold && !pairs) {
    throw BlockAbandoned(what + ": ISYM = " + std::to_string(r.lect.ISYM) +
                         " folds the mirror recording by interpolation in channel space, where "
                         "the velocities of the raw channels do not follow the counts; fit it "
                         "unfolded (UNFOLD) or as one spectrum (ISYM = 0)");
  }
  // The working channels: the raw channels themselves, or the first half.
  const std::span<const double> working(b.raw_velocity.data(),
                                        static_cast<std::size_t>(unfold || pairs ? NCAN / 2 : N));
  const double step = axis_step(working);
  if (!velocity_step_usable(static_cast<real>(step))) {
    throw BlockAbandoned(what + ": the mean step of the axis is " + text_of(step) +
                         " mm/s; a usable step is a normal number of magnitude at least " +
                         text_of(kMinVelocityStep) + " mm/s");
  }
  // CN is set first because axis_coordinates divides by it.
  r.gra.CN = static_cast<real>(step);
  // Unfolded and pair-folded blocks set gra.X later from b.raw_velocity, once their halves or
  // pairs exist.
  if (!unfold && !pairs) r.gra.X = axis_coordinates(working, r.gra.CN);
  report_axis(r, from, working);
}

}  // namespace hf
