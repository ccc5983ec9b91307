/*
 * Builds the velocity axis of a block from one of three sources: a table with one velocity per raw
 * channel, a sine over the raw channels, or a calibration's quadratic term. It then turns those
 * velocities into fractional channel coordinates for the fit. take_velocity_axis is the entry
 * point. It picks the source from the block's velocity options, sets gra.CN to the mean step and
 * gra.X to the coordinates (unless a fold or unfold sets gra.X itself), and writes the axis to the
 * report and the console. Bad tables, missing calibration terms and unusable steps end the block
 * with BlockAbandoned. axis_step and axis_coordinates are shared by every source.
 */
#include "driver/velocity_axis.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

#include "driver/data_input.hpp"
#include "text/errors.hpp"
#include "text/reader.hpp"

namespace hf {

namespace {

constexpr const char* kTableRecord = "velocity table";
// Far beyond any drive; it keeps every channel coordinate, and the grids
// sized from them, finite.
constexpr double kMaxTableVelocity = 1000.0;

// Shortest text that reads back to the same value, by std::to_chars; 32 characters hold any
// double.
template <class T>
std::string text_of(T v) {
  char buf[32];
  const auto e = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, e.ptr);
}

// Field `column` (from 1) of a line, or empty when it has fewer.
std::string_view field(std::string_view line, int column) {
  const auto separator = [](char c) {
    return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '\r';
  };
  std::size_t i = 0;
  // A run of separators counts as one break, so in "1,,2" field 2 is "2"; asking past the last
  // field gives an empty view.
  for (int k = 1;; ++k) {
    while (i < line.size() && separator(line[i])) ++i;
    if (i == line.size()) return {};
    std::size_t e = i;
    while (e < line.size() && !separator(line[e])) ++e;
    if (k == column) return line.substr(i, e - i);
    i = e;
  }
}

bool number(std::string_view s, double& v) {
  // std::from_chars takes no leading '+', so it is stripped; the whole field must be consumed and
  // finite, so "1.5mm" or "inf" is not a number.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(v);
}

std::string origin(const VelocityScale& v) {
  // A positive block number names the calibration block; otherwise the scale is named by its file.
  return v.block > 0 ? "calibration block " + std::to_string(v.block)
                     : "calibration file " + v.file;
}

void report_axis(Records& r, const std::string& from, std::span<const double> v) {
  // Needs v non-empty, since both ends of minmax_element are dereferenced.
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  r.io.write(r.report(),
             "(1X,'  VELOCITY AXIS FROM ',A,':',I6,' CHANNELS FROM',F10.4,' TO',F10.4,"
             "' MM/S, MEAN STEP CN=',F11.7)",
             from, static_cast<int>(v.size()), *lo, *hi, r.gra.CN);
  r.io.list(Io::kConsole, "VELOCITY AXIS FROM " + from + ": CN=", r.gra.CN);
}

}  // namespace

// Reads one velocity per line from the given column, skipping blank and '#' lines; the file must
// give exactly NCAN values or the block is abandoned.
std::vector<double> parse_velocity_table(const std::string& name, std::string_view text, int column,
                                         int NCAN) {
  LineSource src(name, text);
  const std::string where = column > 1 ? " in column " + std::to_string(column) : "";
  const auto fail = [&](int line, const std::string& expected, std::string_view found) {
    throw BlockAbandoned(describe_input(name, line, kTableRecord, expected, std::string(found)));
  };
  std::vector<double> v;
  bool first = true;
  while (const auto line = src.next()) {
    const std::size_t b = line->find_first_not_of(" \t\r");
    // Blank and comment lines are skipped before the heading check, so a heading may follow them.
    if (b == std::string_view::npos || (*line)[b] == '#') continue;
    const std::string_view f = field(*line, column);
    double x = 0.0;
    if (!number(f, x)) {
      // A heading above the velocities.
      if (first && !f.empty()) {
        first = false;
        continue;
      }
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
    // Checked before the push, so the error names the first surplus line.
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

// Channel c (from 1) gets A·sin(2π(c − phase)/period); with period 512 and phase 0, channel 128 is
// at +A and channel 384 at −A.
std::vector<double> sine_velocities(double A, double phase, double period, int NCAN) {
  std::vector<double> v(static_cast<std::size_t>(NCAN));
  for (int c = 1; c <= NCAN; ++c)
    v[static_cast<std::size_t>(c - 1)] =
        A * std::sin(2.0 * std::numbers::pi * (static_cast<double>(c) - phase) / period);
  return v;
}

std::vector<double> quadratic_velocities(const Nonlinearity& n, int N) {
  // Centred on C = (N+1)/2: for N = 512, C = 256.5, so channel 1 has x = −255.5 and the two middle
  // channels ±0.5.
  const double C = (N + 1) / 2.0;
  std::vector<double> v(static_cast<std::size_t>(N));
  for (int i = 1; i <= N; ++i) {
    const double x = i - C;
    v[static_cast<std::size_t>(i - 1)] = n.step * x + n.quadratic * x * x;
  }
  return v;
}

// Mean absolute step, signed by the overall direction: {−1, 0, 1.5} gives (1 + 1.5)/2 = 1.25; a
// falling axis gives the negative. Fewer than two values give 0.
double axis_step(std::span<const double> v) {
  if (v.size() < 2) return 0.0;
  double s = 0.0;
  for (std::size_t i = 1; i < v.size(); ++i) s += std::fabs(v[i] - v[i - 1]);
  s /= static_cast<double>(v.size() - 1);
  return v.back() < v.front() ? -s : s;
}

std::vector<real> axis_coordinates(std::span<const double> v, real CN) {
  // x = v/CN + C inverts a linear axis v = CN·(i − C): three channels, CN 1, v = {−1, 0, 1} give
  // 1, 2, 3.
  const double C = static_cast<double>(v.size() + 1) / 2.0;
  std::vector<real> x(v.size());
  for (std::size_t i = 0; i < v.size(); ++i)
    x[i] = static_cast<real>(v[i] / static_cast<double>(CN) + C);
  return x;
}

// Takes n raw channels starting at `first` (from 1), every `step`-th; first 2 and step 2 take
// channels 2, 4, 6 and so on.
std::vector<real> half_coordinates(const Block& b, int first, int step, int n, real CN) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k)
    v[static_cast<std::size_t>(k)] = b.raw_velocity[static_cast<std::size_t>(first - 1 + k * step)];
  return axis_coordinates(v, CN);
}

// For each candidate sum P in [lo, hi], channel c of the first half pairs with channel P − c.
// Pairs outside 1..n are skipped, and the P with the lowest mean squared velocity difference is
// kept. On a tie the lower P wins, because the test is strict. When no P forms a pair, P stays 0
// and rms is infinite.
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
    if (m > 0 && s / static_cast<double>(m) < best.rms) best = {P, s / static_cast<double>(m)};
  }
  best.rms = std::sqrt(best.rms);
  return best;
}

void take_velocity_axis(Records& r, Block& b, const std::string& control) {
  const VelocityOptions& o = b.options.velocity;
  const int N = r.un.N;
  // The quadratic axis covers the N working channels and overrides table and sine; b.velocity must
  // be set. raw_velocity is left as it was.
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
    // Uses the gra.CN already in place; the quadratic velocities do not change it.
    r.gra.X = axis_coordinates(v, r.gra.CN);
    report_axis(r, "THE QUADRATIC TERM OF " + origin(s), v);
    // The standard's centroid sits at -a on this axis, alpha-iron at -a less
    // the standard's shift against it.
    if (b.alpha_zero) {
      // The standard sits at −zero, so alpha-iron is there less the calibration's shift; its sigma
      // is that of the zero.
      b.alpha_zero->value = -*n->zero - s.calibration.shift;
      b.alpha_zero->sigma = n->zero_sd;
      r.io.write(r.report(), "(1X,'  ON THIS AXIS ALPHA-IRON AT',F9.4,' +-',E9.2,' MM/S')",
                 b.alpha_zero->value, b.alpha_zero->sigma);
    }
    return;
  }
  // Without an axis of its own, gra.CN and gra.X keep what they held.
  if (!o.own_axis()) return;
  const int NCAN = r.lect.NCAN;
  std::string from;
  if (!o.table.empty()) {
    const std::string path = resolve_data_path(control, o.table);
    // A column of 0 or less reads as the first column.
    const int column = std::max(o.column, 1);
    b.raw_velocity = parse_velocity_table(path, read_input_bytes(path, kTableRecord), column, NCAN);
    from = "TABLE " + o.table + (o.column > 1 ? " COLUMN " + std::to_string(o.column) : "");
  } else {
    // Without a period, the sine makes one full turn over the NCAN raw channels.
    const double period = o.period.value_or(static_cast<double>(NCAN));
    b.raw_velocity = sine_velocities(*o.sine, *o.phase, period, NCAN);
    from = "A SINE OF AMPLITUDE " + text_of(*o.sine) + " MM/S, PHASE " + text_of(*o.phase) +
           ", PERIOD " + text_of(period);
  }
  const std::string what = o.table.empty() ? "VELOCITY sine=" : "VELOCITY table=";
  // The fold in pairs sums whole raw channels and evaluates the model at the
  // velocities of both channels of each pair (it sets gra.X itself).
  const bool pairs = b.options.fold.present;
  const bool unfold = b.options.unfold.present;
  if (r.lect.ISYM != 0 && !unfold && !pairs) {
    throw BlockAbandoned(what + ": ISYM = " + std::to_string(r.lect.ISYM) +
                         " folds the mirror recording by interpolation in channel space, where "
                         "the velocities of the raw channels do not follow the counts; fit it "
                         "unfolded (UNFOLD) or as one spectrum (ISYM = 0)");
  }
  // The working channels: the raw channels themselves, or the first half.
  const std::span<const double> working(b.raw_velocity.data(),
                                        static_cast<std::size_t>(unfold || pairs ? NCAN / 2 : N));
  // With unfold or pairs the step comes from the first NCAN/2 raw channels, otherwise from the
  // first N.
  const double step = axis_step(working);
  if (!velocity_step_usable(static_cast<real>(step))) {
    throw BlockAbandoned(what + ": the mean step of the axis is " + text_of(step) +
                         " mm/s; a usable step is a normal number of magnitude at least " +
                         text_of(kMinVelocityStep) + " mm/s");
  }
  r.gra.CN = static_cast<real>(step);
  // With unfold or pairs, gra.X is left for those stages to set.
  if (!unfold && !pairs) r.gra.X = axis_coordinates(working, r.gra.CN);
  report_axis(r, from, working);
}

}  // namespace hf
