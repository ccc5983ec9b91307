// Velocity calibration: the calibration block (robust start, derivation, its
// report section and file), the velocity scale of later blocks, their isomer
// shifts relative to alpha-iron, and the calibration file.
#include "analysis/calibration.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <sstream>
#include <type_traits>
#include <variant>
#include <vector>

#include "analysis/input_file.hpp"
#include "analysis/keywords.hpp"
#include "analysis/series.hpp"
#include "analysis/sources.hpp"
#include "analysis/velocity_axis.hpp"
#include "data/fold.hpp"
#include "data/lectu.hpp"
#include "data/lines.hpp"
#include "fit/layout.hpp"
#include "model/rth.hpp"
#include "model/thick.hpp"
#include "text/errors.hpp"
#include "text/out_file.hpp"
#include "text/reader.hpp"

namespace hf {

namespace {

constexpr const char* kFileHead = "hyperfit velocity calibration, format ";
constexpr int kFileVersion = 1;

std::string trimmed(const std::string& s) {
  const std::size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// The six lines of the standard: alpha-iron's scaled to its field.
std::array<double, 6> standard_lines(double field) {
  std::array<double, 6> v{};
  for (std::size_t k = 0; k < 6; ++k) v[k] = kIronLines[k] * field / kIronField;
  return v;
}

std::string utc_now() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// The standard deviation of the mean of the fold point's estimates.
double fold_point_sd(const Figures& f) {
  const int c = f.PLI_count;
  if (c < 2) return 0.0;
  double mean = 0.0;
  for (int k = 1; k <= c; ++k) mean += static_cast<double>(f.PLI_estimates(k));
  mean /= c;
  double s = 0.0;
  for (int k = 1; k <= c; ++k) {
    const double d = static_cast<double>(f.PLI_estimates(k)) - mean;
    s += d * d;
  }
  return std::sqrt(s / (c * (c - 1.0)));
}

// Where a block's velocity scale came from, for the report and the fold's
// "PLI=" line.
std::string origin_in_report(const VelocityScale& v) {
  return v.block > 0 ? "CALIBRATION BLOCK " + std::to_string(v.block)
                     : "CALIBRATION FILE " + v.file;
}

// The same in words, for ShiftZero and the JSON.
std::string origin_in_words(const VelocityScale& v) {
  if (v.block == 0) return "calibration file " + v.file;
  std::string s = "calibration block " + std::to_string(v.block);
  if (!v.calibration.title.empty()) s += " (" + v.calibration.title + ")";
  return s;
}

// A calibration block fitted on a velocity table (VELOCITY table=FILE).
bool on_table(const Block& b) {
  return b.options.calibration.present && !b.options.velocity.table.empty() &&
         !b.raw_velocity.empty();
}

void warn(Records& r, VelocityScale& v, const std::string& text) {
  r.io.write(r.report(), "(1X,'  WARNING: ',A)", text);
  r.io.list(Io::kConsole, "WARNING: " + text);
  v.warnings.push_back(text);
}

// The six strongest lines of subspectrum 1, each fitted alone (started where
// the fit puts them, in channels of the spectrum whatever the convolution
// grid): their positions and deviations from the centre channel (N+1)/2, and
// the standard's line velocities in channel order. Empty when a line cannot
// be fitted alone. Rewrites the line pattern of record gra.
struct LinePositions {
  std::vector<double> x, sd;  // channels from the centre
  std::vector<double> v;      // mm/s
};

std::optional<LinePositions> line_positions(Records& r, const VelocityCalibration& c) {
  const int N = r.un.N;
  const std::span<const real> y(r.un.YEXP.data(), static_cast<std::size_t>(N));
  rth(r, 1);
  std::array<int, 8> j = {1, 2, 3, 4, 5, 6, 7, 8};
  std::stable_sort(j.begin(), j.end(), [&](int a, int b) { return r.gra.RINT(a) > r.gra.RINT(b); });
  const double CN = static_cast<double>(r.gra.CN);
  const double C = (N + 1) / 2.0;
  const double DI = static_cast<double>(r.th.PSUB(1, 1));
  std::array<double, 6> at{};
  for (std::size_t k = 0; k < 6; ++k) at[k] = (static_cast<double>(r.gra.VOFF(j[k])) + DI) / CN + C;
  std::sort(at.begin(), at.end());
  std::array<double, 6> widths{};
  widths.fill(static_cast<double>(r.th.PSUB(2, 1)) / CN);
  const std::array<LineFit, 6> fits = fit_lines(y, at, widths);
  std::array<double, 6> v = standard_lines(c.field);
  // The lines in channel order: against the velocity when it falls.
  if (c.CN < 0.0f) std::reverse(v.begin(), v.end());
  LinePositions p;
  for (std::size_t k = 0; k < 6; ++k) {
    if (!fits[k].ok) return std::nullopt;
    p.x.push_back(fits[k].position - C);
    p.v.push_back(v[k]);
    p.sd.push_back(std::max(fits[k].sigma, 1e-6));
  }
  return p;
}

// A quadratic term of the velocity, from the six line positions against the
// standard's velocities on the calibrated axis.
std::optional<Nonlinearity> nonlinearity(Records& r, const VelocityCalibration& c) {
  const std::optional<LinePositions> p = line_positions(r, c);
  if (!p) return std::nullopt;
  std::vector<double> sd = p->sd;
  for (double& s : sd) s *= std::fabs(static_cast<double>(c.CN));
  const Polynomial q = fit_polynomial(p->x, p->v, sd, 2);
  if (q.c.size() != 3) return std::nullopt;
  Nonlinearity n;
  n.quadratic = q.c[2];
  n.quadratic_sd = q.sd[2];
  n.step = q.c[1];
  n.step_sd = q.sd[1];
  n.zero = q.c[0];
  n.zero_sd = q.sd[0];
  const int N = r.un.N;
  const double half = (N - 1) / 2.0;
  n.ends = n.quadratic * half * half;
  n.ends_sd = n.quadratic_sd * half * half;
  return n;
}

// A sinusoidal drive from the six line positions, in the working channels
// (the raw channels of the first half when the spectrum is folded), started
// from the calibrated straight axis: its slope CN where the sine crosses 0 at
// the centre channel. Six lines hardly tell the phase from a shift of every
// velocity, so the standard's centroid is held where the source puts it when
// the source is known (alpha-iron's shift against it plus the standard's),
// and fitted with the phase otherwise.
std::optional<SineDrive> sine_drive(Records& r, const VelocityCalibration& c, double period) {
  const std::optional<LinePositions> p = line_positions(r, c);
  if (!p) return std::nullopt;
  const double C = (r.un.N + 1) / 2.0;
  std::vector<double> at = p->x;
  for (double& x : at) x += C;
  const double A = std::fabs(static_cast<double>(c.CN)) * period / (2.0 * std::numbers::pi);
  const double phase = c.CN > 0.0f ? C : C + period / 2.0;
  const bool held = c.source_shift.has_value();
  const double zero = held ? *c.source_shift + c.shift : c.alpha_zero + c.shift;
  const std::optional<SineFit> f =
      fit_sine_drive(at, p->sd, p->v, period, SineFit{A, 0.0, phase, 0.0, zero}, held);
  if (!f) return std::nullopt;
  return SineDrive{f->A, f->A_sd, f->phase, f->phase_sd, period, f->zero, f->zero_sd, held};
}

// What the six lines found show of a thick foil (subspectrum 1 on the step
// CN): the depths of its outer and inner lines relative to the level about
// them, the half width of the inner ones in mm/s, and the shares of the
// thickness those lines carry in the model's pattern (lines 2 and 5 follow a
// texture; the outer and inner ones keep their 3 : 1). Rewrites the line
// pattern of record gra.
SextetSeen sextet_seen(Records& r, const SextetLines& s, real CN) {
  rth(r, 1);
  std::vector<int> j;
  for (int k = 1; k <= 8; ++k) {
    if (r.gra.RINT(k) > 0.0f) j.push_back(k);
  }
  SextetSeen seen;
  const auto depth = [&](std::size_t k) { return s.lines[k].depth / s.lines[k].base; };
  seen.outer_depth = 0.5 * (depth(0) + depth(5));
  seen.inner_depth = 0.5 * (depth(2) + depth(3));
  seen.inner_hwhm =
      0.5 * (s.lines[2].half_width + s.lines[3].half_width) * std::fabs(static_cast<double>(CN));
  if (j.size() == 6) {
    std::sort(j.begin(), j.end(), [&](int a, int b) { return r.gra.VOFF(a) < r.gra.VOFF(b); });
    const auto share = [&](int a, int b) {
      return static_cast<double>(r.gra.RINT(a) + r.gra.RINT(b)) / 16.0;
    };
    seen.outer_share = share(j[0], j[5]);
    seen.inner_share = share(j[2], j[3]);
  }
  return seen;
}

// The direction of the velocity as the standard's centroid D (mm/s, on an
// axis rising with the channel, with its deviation) tells it: the mirror image
// of a spectrum fits as well, with the shift of opposite sign, so the sign the
// source leads to expect tells which one was recorded. +1 when the axis is
// right, -1 when it is reversed, 0 and why when the shifts cannot tell.
struct Told {
  int sign = 0;
  std::string why;
};

Told direction_told(const CalibrationOptions& o, double D, double D_sd) {
  if (!o.source_shift) return {0, "no source is given"};
  const double E = *o.source_shift + o.shift;
  for (const auto& [what, v] : {std::pair{"the standard's shift against the source", E},
                                std::pair{"the fitted shift", D}}) {
    if (std::fabs(v) > 3.0 * D_sd) continue;
    char text[160];
    std::snprintf(text, sizeof text,
                  "%s, %.3f mm/s, lies within three standard deviations (%.2g mm/s) of 0", what, v,
                  D_sd);
    return {0, text};
  }
  return {(D > 0.0) == (E > 0.0) ? 1 : -1, {}};
}

void write_calibration_section(Records& r, const VelocityCalibration& c, const std::string& save) {
  const int u = r.report();
  r.io.list(u, " ");
  r.io.write(u, "(1X,A)", std::string(100, '-'));
  r.io.write(u, "(20X,'VELOCITY CALIBRATION')");
  r.io.write(u, "(1X,A)", std::string(100, '-'));
  r.io.list(u, " ");
  r.io.write(u, "(1X,'REFERENCE   ALPHA-IRON',F8.3,' KOE, LINES AT +-5.312 +-3.076 +-0.840 MM/S')",
             kIronField);
  r.io.write(u, "(1X,'STANDARD    FIELD',F9.3,' KOE, SHIFT',F7.3,' MM/S AGAINST ALPHA-IRON')",
             c.field, c.shift);
  if (const auto m = source_matrix(c.source)) {
    r.io.write(u, "(1X,'SOURCE      ',A,': ALPHA-IRON AT',F7.3,' MM/S')", m->name, *c.source_shift);
  } else if (c.source_shift) {
    r.io.write(u, "(1X,'SOURCE      GIVEN: ALPHA-IRON AT',F7.3,' MM/S')", *c.source_shift);
  } else {
    r.io.write(u, "(1X,'SOURCE      NOT GIVEN')");
  }
  r.io.write(u,
             "(1X,'FIT         CN=',F10.7,' (NOMINAL',F10.7,'): FIELD',F9.3,' +-',E9.2,' KOE,',"
             "' SHIFT',F7.3,' +-',E9.2,' MM/S')",
             c.fit_CN, c.nominal_CN, c.fitted_field, c.fitted_field_sd, c.fitted_shift,
             c.fitted_shift_sd);
  r.io.write(u, "(1X,'STEP        CN=',F10.7,' +-',E9.2,' MM/S')", c.CN, c.CN_sd);
  r.io.write(u, "(1X,'DIRECTION   VELOCITY ',A,' WITH THE CHANNEL, ',A)",
             c.CN > 0.0f ? "RISING" : "FALLING",
             c.table_scale       ? "AS THE TABLE GIVES IT"
             : c.direction_given ? "AS GIVEN"
                                 : "FROM THE SHIFT AGAINST THE SOURCE");
  if (c.table_scale) {
    r.io.write(u, "(1X,'TABLE       ',A,' TIMES',F10.6,' +-',E9.2)", c.table_scale->table,
               c.table_scale->factor, c.table_scale->factor_sd);
  }
  r.io.write(u, "(1X,'ZERO        ALPHA-IRON AT',F9.4,' +-',E9.2,' MM/S AGAINST THE SOURCE')",
             c.alpha_zero, c.alpha_zero_sd);
  if (c.folded && c.pair_point != 0) {
    r.io.write(
        u,
        "(1X,'FOLD POINT  PLI=',F10.4,' +-',F8.4,'  (FOLDED IN PAIRS: CHANNEL I WITH',I6,' - I)')",
        c.PLI, static_cast<real>(c.PLI_sd), c.pair_point);
  } else if (c.folded && c.PLI_estimates >= 2) {
    r.io.write(u, "(1X,'FOLD POINT  PLI=',F8.2,' +-',F6.2,'  (MEAN OF',I2,' ESTIMATES)')", c.PLI,
               c.PLI_sd, c.PLI_estimates);
  } else if (c.folded) {
    r.io.write(u, "(1X,'FOLD POINT  PLI=',F8.2,'  (NO DEVIATION: FEWER THAN TWO ESTIMATES)')",
               c.PLI);
  }
  if (c.nonlinearity) {
    const Nonlinearity& n = *c.nonlinearity;
    r.io.write(u,
               "(1X,'NONLINEAR   QUADRATIC TERM',E10.2,' +-',E9.2,' MM/S PER CHANNEL**2,',"
               "' AT THE ENDS',F8.4,' +-',F7.4,' MM/S (NOT APPLIED)')",
               n.quadratic, n.quadratic_sd, n.ends, n.ends_sd);
  }
  if (c.sine_drive) {
    const SineDrive& d = *c.sine_drive;
    r.io.write(u,
               "(1X,'SINE DRIVE  A=',F9.4,' +-',E9.2,' MM/S, PHASE',F10.3,' +-',E9.2,"
               "', PERIOD',F9.1,' CHANNELS (NOT APPLIED)')",
               d.A, d.A_sd, d.phase, d.phase_sd, d.period);
    if (d.zero_held) {
      r.io.write(u, "(1X,'            ON IT ALPHA-IRON AT',F9.4,' MM/S (HELD: THE SOURCE''S)')",
                 d.zero - c.shift);
    } else {
      r.io.write(u, "(1X,'            ON IT ALPHA-IRON AT',F9.4,' +-',E9.2,' MM/S')",
                 d.zero - c.shift, d.zero_sd);
    }
  }
  if (!save.empty()) r.io.write(u, "(1X,'SAVED TO    ',A)", save);
  r.io.list(Io::kConsole, "CALIBRATION CN=", c.CN, "ZERO", static_cast<real>(c.alpha_zero));
}

// Text of a number that reads back as the same value.
template <class T>
std::string exact(T v) {
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

}  // namespace

void CalibrationBook::made(const Block& b) {
  last_ = Last{b.number, trimmed(b.title), b.calibration, b.abandoned};
}

std::string prepare_calibration_block(Records& r, const CalibrationOptions& o) {
  if (r.IOPT(10) != 0) {
    return "IOPT(10) = " + std::to_string(r.IOPT(10)) +
           ": a calibration block fits the counts of its standard, with IOPT(10) = 0";
  }
  Th& t = r.th;
  if (r.un.NS == 0) {
    r.un.NS = 1;
    // H1 is a height in counts, or a thickness under THICK: either is
    // started from the lines when the fit starts.
    const real h1 = r.blockv.thick ? 1.0f : 100000.0f;
    const real start[10] = {0.0f, 0.12f, h1,   0.0f, static_cast<real>(o.field),
                            0.0f, 0.0f,  0.0f, 0.0f, 0.0f};
    const int flags[10] = {1, 1, 1, 0, 1, 0, 0, 0, 0, 0};
    for (int k = 1; k <= 10; ++k) {
      t.PSUB(k, 1) = start[k - 1];
      t.NB(k, 1) = flags[k - 1];
    }
    for (int j = 1; j <= 8; ++j) t.NBG(j, 1) = 0;
    t.MONOC(1) = 0;
    t.IOGV(1) = 0;
    r.io.write(r.report(), "(1X,'  CALIBRATION: THE STANDARD''S SEXTET, DI GA H1 CH ADJUSTED',/)");
  }
  if (t.NB(1, 1) != 1 || t.NB(5, 1) != 1) {
    return "subspectrum 1 has NB(1) = " + std::to_string(t.NB(1, 1)) +
           " and NB(5) = " + std::to_string(t.NB(5, 1)) +
           ": a calibration adjusts DI and CH of the standard's sextet (flags 1)";
  }
  return {};
}

real calibration_start(Records& r, Block& b) {
  const CalibrationOptions& o = b.options.calibration;
  const int N = r.un.N;
  const std::array<double, 6> pattern = standard_lines(o.field);
  const SextetLines s =
      find_sextet(std::span<const real>(r.un.YEXP.data(), static_cast<std::size_t>(N)), pattern);
  if (!s.found) {
    throw BlockAbandoned(
        "calibration: no six lines of the standard's sextet found (absorption lines above the "
        "noise: " +
        std::to_string(s.peaks) +
        "); check the nominal step CN (the outer lines must lie within the "
        "spectrum), the fold (ISYM, NPLI) and that the block holds the standard's spectrum");
  }
  // The step of the lines: the fit then finds the standard's field near its
  // reference. Its direction as given, or as the centroid of the lines and the
  // source tell it, or else that of the nominal step: the fit then runs on the
  // true velocity axis, unless the lines cannot tell.
  const real nominal = r.gra.CN;
  const double C = (N + 1) / 2.0;
  int sign = o.direction;
  if (sign == 0) {
    sign = direction_told(o, (s.centre - C) / s.scale, s.centre_sd / s.scale).sign;
  }
  // On a velocity table (its mean step in CN) the table tells the direction;
  // the step then scales the table.
  if (sign == 0 || on_table(b)) sign = nominal > 0.0f ? 1 : -1;
  const real CN = static_cast<real>(sign / s.scale);
  r.gra.CN = CN;
  double width = 0.0;
  double depth = 0.0;
  std::array<double, 6> at{};
  for (std::size_t k = 0; k < 6; ++k) {
    width += s.lines[k].half_width / 6.0;
    depth += s.lines[k].depth;
    at[k] = s.lines[k].position;
  }
  real start[5] = {static_cast<real>((s.centre - C) * static_cast<double>(CN)),
                   static_cast<real>(width * std::fabs(static_cast<double>(CN))),
                   static_cast<real>(depth), 0.0f, static_cast<real>(o.field)};
  std::optional<ThickStart> thick;
  if (r.blockv.thick) {
    // H1 is the effective thickness: from the depths of the lines, and GA
    // from their width less what the source and the saturation add.
    // A value the fit holds is taken as given.
    const Blockv& v = r.blockv;
    const auto held = [](bool adjusted, real value) {
      return adjusted ? std::nullopt : std::optional(static_cast<double>(value));
    };
    thick = thick_start(sextet_seen(r, s, CN), held(v.NBV(kFS) == 1, v.V(kFS)),
                        held(r.th.NB(2, 1) == 1, r.th.PSUB(2, 1)), static_cast<double>(v.V(kGS)),
                        static_cast<double>(natural_width(r.IOPT(3))));
    start[1] = static_cast<real>(thick->ga);
    start[2] = static_cast<real>(thick->t);
  }
  for (int k : {1, 2, 3, 5}) {
    if (r.th.NB(k, 1) != 1) continue;
    r.th.PSUB(k, 1) = start[k - 1];
    r.un.B(b.layout.value(k, 1)) = start[k - 1];
  }
  r.io.write(r.report(), "(/,1X,'  SIX LINES AT CHANNELS',6F8.2)", std::span<const double>(at));
  if (thick) {
    r.io.write(r.report(),
               "(1X,'  THICK FOIL FROM THE DEPTHS AND WIDTHS OF THE LINES: START T=',F8.3,"
               "' GA=',F7.3)",
               r.th.PSUB(3, 1), r.th.PSUB(2, 1));
  }
  r.io.write(r.report(),
             "(1X,'  STEP FROM THE LINES CN=',F10.7,' (NOMINAL',F10.7,'), START DI=',F7.3,"
             "' CH=',F8.3,/)",
             CN, nominal, r.th.PSUB(1, 1), r.th.PSUB(5, 1));
  r.io.list(Io::kConsole, "SIX LINES: CN=", CN, "NOMINAL", nominal);
  return nominal;
}

void calibration_finish(Records& r, Block& b, real nominal_CN) {
  const CalibrationOptions& o = b.options.calibration;
  const FitSummary& f = b.fit;
  const std::string check = "; check the nominal step CN, the fold (ISYM, NPLI) and the source";
  if (f.reason != StopReason::converged) {
    const std::string why =
        f.reason == StopReason::pass_limit
            ? "stopped at the pass limit (NMAX = " + std::to_string(f.options.max_passes) + ")"
        : f.reason == StopReason::singular
            ? "stopped at the pass limit with a singular normal matrix"
            : "has a parameter without effect on the spectrum";
    throw BlockAbandoned("calibration: the fit of the standard's sextet " + why + check +
                         ", or give the fit more passes (--max-passes)");
  }
  const Th& t = r.th;
  const double F = static_cast<double>(t.PSUB(5, 1));
  const double F_sd = static_cast<double>(r.vir.SIGP(5, 1));
  if (!(std::fabs(F - o.field) <= 0.25 * o.field)) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f kOe lies more than 25 %% from the reference %.3f kOe", F,
                  o.field);
    throw BlockAbandoned("calibration: the fitted field " + std::string(text) +
                         ": the fit did not find the standard's sextet" + check);
  }
  VelocityCalibration c;
  c.control = r.io.in(9).name();
  c.block = b.number;
  c.title = trimmed(b.title);
  if (b.spectrum_file) {
    c.data_file = b.spectrum_file->path;
    c.sha256 = b.spectrum_file->sha256;
    c.first = b.spectrum_file->first;
  }
  c.date = utc_now();
  c.field = o.field;
  c.shift = o.shift;
  c.source = o.source;
  c.source_shift = o.source_shift;
  c.NCAN = r.lect.NCAN;
  c.ISYM = r.lect.ISYM;
  c.N = r.un.N;
  c.nominal_CN = nominal_CN;
  c.fit_CN = r.gra.CN;
  c.fitted_field = t.PSUB(5, 1);
  c.fitted_field_sd = r.vir.SIGP(5, 1);
  c.fitted_shift = t.PSUB(1, 1);
  c.fitted_shift_sd = r.vir.SIGP(1, 1);

  // Every velocity of the fit scales with its step: the step that gives the
  // reference field, and the standard's centroid on that scale.
  const double k = o.field / F;
  const double fit_step = std::fabs(static_cast<double>(c.fit_CN));
  const double step = fit_step * k;
  const double step_sd = step * F_sd / F;
  const double D = static_cast<double>(c.fitted_shift) * k;
  const double D_sd = static_cast<double>(c.fitted_shift_sd) * k;
  const int fit_sign = c.fit_CN > 0.0f ? 1 : -1;
  const Told shifts = direction_told(o, D, D_sd);
  const int told = shifts.sign * fit_sign;
  const std::string& why = shifts.why;
  int sign = o.direction;
  if (on_table(b)) sign = fit_sign;
  c.direction_given = sign != 0;
  if (sign == 0) sign = told;
  if (sign == 0) {
    throw BlockAbandoned("calibration: the direction of the velocity cannot be told: " + why +
                         "; give direction=rising or direction=falling on the CALIBRATION line");
  }
  c.CN = static_cast<real>(sign * step);
  c.CN_sd = step_sd;
  // The centroid on the calibrated axis, reversed with the direction.
  const double scale = static_cast<double>(sign * fit_sign) * k;
  const double DI = static_cast<double>(c.fitted_shift) * scale;
  c.alpha_zero = DI - c.shift;
  const double from_step = DI * step_sd / step;
  c.alpha_zero_sd = std::sqrt(D_sd * D_sd + from_step * from_step);
  c.folded = r.fig.folded;
  if (b.paired_fold) {
    // Folded in pairs: the fold point and its deviation as the differences of
    // the pairs gave them (or as held), and the pairing its zero rests on.
    c.PLI = b.paired_fold->PLI;
    c.PLI_sd = static_cast<double>(b.paired_fold->PLI_sd);
    c.PLI_estimates = 0;
    c.pair_point = b.paired_fold->P;
  } else if (c.folded) {
    c.PLI = r.fig.PLI;
    c.PLI_estimates = r.fig.PLI_count;
    c.PLI_sd = fold_point_sd(r.fig);
  }
  if (o.nonlinear) c.nonlinearity = nonlinearity(r, c);
  if (o.sine_drive) c.sine_drive = sine_drive(r, c, o.period.value_or(r.lect.NCAN));
  if (on_table(b)) {
    // The fit's axis is the table times fit_CN over the table's mean step:
    // the factor that gives the reference field.
    const std::size_t n = std::min(b.raw_velocity.size(), static_cast<std::size_t>(c.N));
    const double table_step =
        std::fabs(axis_step(std::span<const double>(b.raw_velocity).first(n)));
    c.table_scale = TableScale{step / table_step, step_sd / table_step, b.options.velocity.table};
  }

  std::string saved;
  if (!o.save.empty()) {
    saved = resolve_data_path(c.control, o.save);
    OutFile out(saved);
    out << calibration_file_text(c);
    out.close();
  }
  write_calibration_section(r, c, o.save);
  if (c.direction_given && told != 0 && told != sign) {
    r.io.write(r.report(),
               "(1X,'WARNING     THE SHIFT AGAINST THE SOURCE POINTS TO THE OTHER DIRECTION')");
  }
  if (o.sine_drive && !c.sine_drive) {
    r.io.write(r.report(),
               "(1X,'SINE DRIVE  NOT FITTED: A LINE COULD NOT BE FITTED ON ITS OWN, OR THE SINE "
               "DID NOT CONVERGE')");
  }
  if (o.nonlinear && !c.nonlinearity) {
    r.io.write(r.report(),
               "(1X,'NONLINEAR   NOT ESTIMATED: A LINE COULD NOT BE FITTED ON ITS OWN')");
  }
  b.calibration = c;
}

void take_velocity(Records& r, Block& b, const CalibrationBook* book, const std::string& control) {
  const VelocityOptions& o = b.options.velocity;
  VelocityScale v;
  if (o.previous) {
    const std::optional<CalibrationBook::Last> none;
    const auto& last = book != nullptr ? book->last() : none;
    if (!last) {
      throw BlockAbandoned(
          "VELOCITY calibration=previous: no calibration block comes before block " +
          std::to_string(b.number) + " in this run");
    }
    if (!last->calibration) {
      throw BlockAbandoned(
          "VELOCITY calibration=previous: calibration block " + std::to_string(last->block) + " (" +
          last->title + ") was abandoned, so this block has no velocity scale: " + last->failure);
    }
    v.calibration = *last->calibration;
    v.block = last->block;
  } else {
    v.calibration = read_calibration_file(resolve_data_path(control, o.file));
    v.file = o.file;
  }
  const VelocityCalibration& c = v.calibration;
  r.gra.CN = c.CN;
  r.io.write(r.report(),
             "(1X,'  VELOCITY FROM ',A,': CN=',F10.7,' +-',E9.2,' MM/S, ALPHA-IRON AT',F9.4,"
             "' +-',E9.2,' MM/S')",
             origin_in_report(v), c.CN, c.CN_sd, c.alpha_zero, c.alpha_zero_sd);
  r.io.list(Io::kConsole, "VELOCITY FROM " + origin_in_report(v) + ": CN=", c.CN);
  // On the scale of the fold by interpolation: a block folded in pairs moves
  // it to its own pairs.
  b.alpha_zero = ShiftZero{alpha_zero_of_interpolated_fold(c), c.alpha_zero_sd, origin_in_words(v)};
  b.velocity = std::move(v);
}

namespace {

std::string channels(double v, int decimals) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

}  // namespace

std::optional<real> searched_fold_point(const Records& r, std::string& why) {
  std::ostringstream sink;
  const auto scratch = std::make_unique<Records>();
  quiet_records(*scratch, sink);
  scratch->lect = r.lect;
  try {
    fold_raw(*scratch, 1, nullptr);
  } catch (const BlockAbandoned& e) {
    why = e.what();
    return std::nullopt;
  }
  return scratch->fig.PLI;
}

void check_velocity_layout(Records& r, Block& b) {
  if (!b.velocity) return;
  VelocityScale& v = *b.velocity;
  const VelocityCalibration& c = v.calibration;
  const Lect& l = r.lect;
  if (l.NCAN != c.NCAN) {
    warn(r, v,
         "NCAN = " + std::to_string(l.NCAN) + " here, " + std::to_string(c.NCAN) +
             " in the calibration: its step and fold point belong to another channel count");
  }
  if (l.ISYM != c.ISYM) {
    warn(r, v,
         "ISYM = " + std::to_string(l.ISYM) + " here, " + std::to_string(c.ISYM) +
             " in the calibration: the velocity zero, and with it every shift against "
             "alpha-iron, may differ");
  }
  const int first = b.spectrum_file ? b.spectrum_file->first : 1;
  if (first != c.first) {
    warn(r, v,
         "the counts start at position " + std::to_string(first) + " here, at " +
             std::to_string(c.first) +
             " in the calibration: the velocity zero, and with it every shift against "
             "alpha-iron, moves");
  }
  // The fold by interpolation of a block with counts, at the calibration's
  // fold point or at its own: its own searched for the comparison. A block
  // folded in pairs compares the point its pairs fit.
  if (b.options.fold.present || r.IOPT(10) != 0 || !c.folded || l.ISYM != 2) return;
  if (b.options.velocity.own_fold) {
    check_fold_point(r, b, r.fig.PLI, 0.0, "its own search");
    return;
  }
  std::string why;
  const std::optional<real> own = searched_fold_point(r, why);
  check_fold_point(r, b, own, 0.0, own ? "its own search" : "its own search: " + why);
}

void check_fold_point(Records& r, Block& b, std::optional<real> own, double own_sd,
                      const std::string& how) {
  if (!b.velocity || !b.velocity->calibration.folded) return;
  VelocityScale& v = *b.velocity;
  const VelocityCalibration& c = v.calibration;
  FoldPointCheck k;
  k.carried = c.PLI;
  k.carried_sd = c.PLI_sd;
  k.own = own;
  k.own_sd = own ? own_sd : 0.0;
  k.folded_at_own = b.options.velocity.own_fold;
  // The two points are independent estimates: the deviation of their
  // difference combines both (the search of the fold by interpolation gives
  // none of its own).
  const double sigma = std::sqrt(k.own_sd * k.own_sd + k.carried_sd * k.carried_sd);
  k.limit = std::max(3.0 * sigma, 0.3);
  const std::string origin = origin_in_words(v);
  if (!own) {
    if (!k.folded_at_own)
      warn(r, v,
           "the block's own fold point cannot be found (" + how + "), so the fold point of the " +
               origin + ", " + channels(static_cast<double>(c.PLI), 2) + ", is taken unchecked");
  } else {
    const double gap = static_cast<double>(*own) - static_cast<double>(c.PLI);
    k.differs = std::fabs(gap) > k.limit;
    if (k.differs && !k.folded_at_own) {
      warn(r, v,
           "the block's own fold point, " + channels(static_cast<double>(*own), 2) +
               (own_sd > 0.0 ? " +- " + channels(own_sd, 2) : std::string()) + " (" + how +
               "), lies " + channels(gap, 2) + " channels from the fold point of the " + origin +
               ", " + channels(static_cast<double>(c.PLI), 2) +
               (c.PLI_sd > 0.0 ? " +- " + channels(c.PLI_sd, 2) : std::string()) +
               ", more than max(3 sigma, 0.3 channel) = " + channels(k.limit, 2) +
               ": the block folds at the calibration's; fold=own on the VELOCITY line folds at its "
               "own");
    }
  }
  v.fold_point = k;
}

std::optional<GivenFoldPoint> given_fold_point(const Records& r, const Block& b) {
  if (!b.velocity || !b.velocity->calibration.folded || r.lect.ISYM != 2) return std::nullopt;
  if (b.options.velocity.own_fold) return std::nullopt;
  return GivenFoldPoint{b.velocity->calibration.PLI, origin_in_report(*b.velocity)};
}

void write_alpha_shifts(Records& r, const Block& b) {
  if (!b.alpha_zero || !b.velocity) return;
  const int u = r.report();
  r.io.write(u,
             "(/,1X,'  ISOMER SHIFTS AGAINST ALPHA-IRON: ZERO',F9.4,' +-',E9.2,' MM/S FROM ',A,"
             "/)",
             b.alpha_zero->value, b.alpha_zero->sigma, origin_in_report(*b.velocity));
  for (int l = 1; l <= r.un.NS; ++l) {
    const AlphaShift s = alpha_shift(r, *b.alpha_zero, l);
    r.io.write(u, "('DI/FE   ',I2,2X,F7.3,'   ECART TYPE',E9.2)", l, s.value, s.sd);
  }
  r.io.list(u, " ");
}

void write_shift_table(Records& r, const Block& b, const std::string& path) {
  if (!b.alpha_zero) return;
  if (!r.io.is_open(kShiftTableUnit)) r.io.open(kShiftTableUnit, path);
  const int u = kShiftTableUnit;
  const ShiftZero& zero = *b.alpha_zero;
  r.io.write(u, "(1X,'Block',I4,2X,A)", b.number, trimmed(b.title));
  r.io.write(u, "(1X,'Alpha-iron zero',F9.4,' +-',F7.4,' mm/s, ',A)", zero.value, zero.sigma,
             zero.origin);
  r.io.write(u, "(1X,'Composante    DI/Fe       sd       DI       sd')");
  r.io.write(u, "(11X,4(3X,'(mm/s)'))");
  // The deviation of DI alone is that of the shift with a zero known exactly.
  const ShiftZero exact_zero{zero.value, 0.0, {}};
  for (int l = 1; l <= r.un.NS; ++l) {
    const AlphaShift s = alpha_shift(r, zero, l);
    r.io.write(u, "(8X,I3,4F9.4)", l, s.value, s.sd, r.th.PSUB(1, l),
               alpha_shift(r, exact_zero, l).sd);
  }
}

std::string calibration_file_text(const VelocityCalibration& c) {
  std::ostringstream s;
  const auto pair = [](auto v, auto sd) { return exact(v) + " " + exact(sd); };
  s << kFileHead << kFileVersion << '\n';
  s << "# What a calibration block found; VELOCITY file=NAME gives it to later blocks.\n";
  s << "# Values with their standard deviations; velocities in mm/s, fields in kOe.\n";
  s << "date " << c.date << '\n';
  s << "control_file " << c.control << '\n';
  s << "block " << c.block << '\n';
  s << "title " << c.title << '\n';
  if (!c.data_file.empty()) s << "data_file " << c.data_file << '\n';
  if (!c.sha256.empty()) s << "data_sha256 " << c.sha256 << '\n';
  s << "reference_lines";
  for (double v : kIronLines) s << ' ' << exact(v);
  s << '\n';
  s << "reference_field " << exact(kIronField) << '\n';
  s << "standard_field " << exact(c.field) << '\n';
  s << "standard_shift " << exact(c.shift) << '\n';
  if (!c.source.empty()) s << "source " << c.source << '\n';
  if (c.source_shift) s << "source_shift " << exact(*c.source_shift) << '\n';
  s << "NCAN " << c.NCAN << '\n';
  s << "ISYM " << c.ISYM << '\n';
  s << "N " << c.N << '\n';
  s << "first " << c.first << '\n';
  s << "nominal_step " << exact(c.nominal_CN) << '\n';
  s << "fit_step " << exact(c.fit_CN) << '\n';
  s << "fitted_field " << pair(c.fitted_field, c.fitted_field_sd) << '\n';
  s << "fitted_shift " << pair(c.fitted_shift, c.fitted_shift_sd) << '\n';
  s << "step " << exact(c.CN) << ' ' << exact(c.CN_sd) << '\n';
  s << "direction " << (c.direction_given ? "given" : "from_shift") << '\n';
  if (c.folded)
    s << "fold_point " << exact(c.PLI) << ' ' << exact(c.PLI_sd) << ' ' << c.PLI_estimates << '\n';
  if (c.folded && c.pair_point != 0) s << "fold_pairs " << c.pair_point << '\n';
  s << "alpha_zero " << pair(c.alpha_zero, c.alpha_zero_sd) << '\n';
  if (c.nonlinearity) {
    const Nonlinearity& n = *c.nonlinearity;
    s << "nonlinearity " << pair(n.quadratic, n.quadratic_sd) << ' ' << pair(n.step, n.step_sd)
      << ' ' << pair(n.ends, n.ends_sd) << '\n';
    if (n.zero) s << "nonlinearity_zero " << pair(*n.zero, n.zero_sd) << '\n';
  }
  if (c.sine_drive) {
    const SineDrive& d = *c.sine_drive;
    s << "sine_drive " << pair(d.A, d.A_sd) << ' ' << pair(d.phase, d.phase_sd) << ' '
      << exact(d.period) << ' ' << pair(d.zero, d.zero_sd) << '\n';
  }
  if (c.table_scale) {
    s << "table_scale " << pair(c.table_scale->factor, c.table_scale->factor_sd) << '\n';
    s << "table " << c.table_scale->table << '\n';
  }
  return s.str();
}

namespace {

// The values after the key of a calibration file's line, read into their
// targets; false when the line holds other than one value of the right kind
// for each.
using FileValue = std::variant<int*, float*, double*, std::string*>;

bool read_values(std::string_view rest, std::span<const FileValue> targets) {
  std::istringstream in{std::string(rest)};
  std::string word;
  for (const FileValue& t : targets) {
    if (!(in >> word)) return false;
    const char* b = word.data();
    const char* e = word.data() + word.size();
    const bool ok = std::visit(
        [&](auto* p) {
          using T = std::remove_pointer_t<decltype(p)>;
          if constexpr (std::is_same_v<T, std::string>) {
            *p = word;
            return true;
          } else {
            const auto r = std::from_chars(b, e, *p);
            if constexpr (!std::is_same_v<T, int>) {
              if (!std::isfinite(*p)) return false;
            }
            return r.ec == std::errc{} && r.ptr == e;
          }
        },
        t);
    if (!ok) return false;
  }
  return !(in >> word);
}

}  // namespace

namespace {

// The ranges of a calibration file's values: `check(key, ok, expected)` for
// each. A layout the control file could hold (its N the working channels of
// NCAN and ISYM), steps of a magnitude velocity_step_usable and at most
// kMaxVelocityStep, the standard's values within the ranges of the
// CALIBRATION line, a fold point that folds NCAN channels and whose
// estimates the search can make, a zero within the velocity range and
// standard deviations of at least 0.
template <class Check>
void check_calibration_values(const VelocityCalibration& c, bool nominal, bool fit,
                              const Check& check) {
  const auto text = [](double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return std::string(b);
  };
  const auto step_ok = [](real v) {
    return velocity_step_usable(v) && std::fabs(v) <= kMaxVelocityStep;
  };
  const std::string steps = "a normal number of magnitude " +
                            text(static_cast<double>(kMinVelocityStep)) + " to " +
                            text(static_cast<double>(kMaxVelocityStep)) + " mm/s";
  check("block", c.block >= 1, "block followed by a block number of at least 1");
  check("standard_field", c.field >= 10.0 && c.field <= 1000.0,
        "standard_field from 10 to 1000 kOe");
  check("standard_shift", c.shift >= -3.0 && c.shift <= 3.0, "standard_shift from -3 to 3 mm/s");
  check("NCAN", c.NCAN >= 1 && c.NCAN <= kMaxRawChannels,
        "NCAN from 1 to " + std::to_string(kMaxRawChannels));
  Lect layout;
  layout.NCAN = c.NCAN;
  layout.ISYM = c.ISYM;
  const int n = working_channels(layout);
  check("N", c.N == n && n >= kMinChannels && n <= kMaxChannels,
        "N, the working channels of NCAN = " + std::to_string(c.NCAN) +
            " and ISYM = " + std::to_string(c.ISYM) + ", " + std::to_string(n) + " (at least " +
            std::to_string(kMinChannels) + ", at most " + std::to_string(kMaxChannels) + ")");
  check("first", c.first >= 1, "first followed by a position of at least 1");
  check("nominal_step", !nominal || step_ok(c.nominal_CN), "nominal_step " + steps);
  check("fit_step", !fit || step_ok(c.fit_CN), "fit_step " + steps);
  check("fitted_field", c.fitted_field_sd >= 0.0f,
        "fitted_field with a standard deviation of at least 0");
  check("fitted_shift", c.fitted_shift_sd >= 0.0f,
        "fitted_shift with a standard deviation of at least 0");
  check("step", step_ok(c.CN) && c.CN_sd >= 0.0,
        "step " + steps + ", with a standard deviation of at least 0");
  check("fold_point",
        fold_point_usable(static_cast<double>(c.PLI), c.NCAN) && c.PLI_sd >= 0.0 &&
            c.PLI_estimates >= 0 && c.PLI_estimates <= 7,
        "fold_point within NCAN/2 to 3*NCAN/2 (" + text(0.5 * c.NCAN) + " to " +
            text(1.5 * c.NCAN) + " for NCAN = " + std::to_string(c.NCAN) +
            "), a standard deviation of at least 0 and 0 to 7 estimates");
  const double range = std::fabs(static_cast<double>(c.CN)) * c.N / 2.0;
  check("alpha_zero", std::fabs(c.alpha_zero) <= range && c.alpha_zero_sd >= 0.0,
        "alpha_zero within the velocity range of the spectrum, |step| * N / 2 = " + text(range) +
            " mm/s, with a standard deviation of at least 0");
}

}  // namespace

VelocityCalibration read_calibration_file(const std::string& path) {
  const std::string record = "calibration file";
  const std::string bytes = read_input_bytes(path, record);
  LineSource src(path, bytes);
  const std::string head = kFileHead + std::to_string(kFileVersion);
  const auto fail = [&](int line, const std::string& expected, const std::string& found) {
    throw BlockAbandoned(describe_input(path, line, record, expected, found));
  };
  const auto first = src.next();
  if (!first) fail(0, "the first line \"" + head + "\"", {});
  if (first->rfind(kFileHead, 0) == 0 && *first != head) {
    fail(1, "a calibration file of format " + std::to_string(kFileVersion),
         "format " + std::string(first->substr(std::string_view(kFileHead).size())));
  }
  if (*first != head) fail(1, "the first line \"" + head + "\"", std::string(*first));

  VelocityCalibration c;
  double ignored = 0.0;
  std::string direction;
  std::array<double, 6> lines{};
  double source_shift = 0.0;
  Nonlinearity n;
  double nonlinear_zero = 0.0;
  TableScale table;
  SineDrive sine;
  struct Key {
    const char* name;
    std::vector<FileValue> values;
    bool required;
    bool rest_of_line = false;  // a text that may hold blanks
    bool seen = false;
    int line = 0;           // where it was read
    std::string text = {};  // the line as written
  };
  Key keys[] = {
      {"date", {&c.date}, false},
      {"control_file", {&c.control}, false, true},
      {"block", {&c.block}, false},
      {"title", {&c.title}, false, true},
      {"data_file", {&c.data_file}, false, true},
      {"data_sha256", {&c.sha256}, false},
      {"reference_lines",
       {&lines[0], &lines[1], &lines[2], &lines[3], &lines[4], &lines[5]},
       false},
      {"reference_field", {&ignored}, false},
      {"standard_field", {&c.field}, true},
      {"standard_shift", {&c.shift}, true},
      {"source", {&c.source}, false},
      {"source_shift", {&source_shift}, false},
      {"NCAN", {&c.NCAN}, true},
      {"ISYM", {&c.ISYM}, true},
      {"N", {&c.N}, true},
      {"first", {&c.first}, false},
      {"nominal_step", {&c.nominal_CN}, false},
      {"fit_step", {&c.fit_CN}, false},
      {"fitted_field", {&c.fitted_field, &c.fitted_field_sd}, false},
      {"fitted_shift", {&c.fitted_shift, &c.fitted_shift_sd}, false},
      {"step", {&c.CN, &c.CN_sd}, true},
      {"direction", {&direction}, false},
      {"fold_point", {&c.PLI, &c.PLI_sd, &c.PLI_estimates}, false},
      {"fold_pairs", {&c.pair_point}, false},
      {"alpha_zero", {&c.alpha_zero, &c.alpha_zero_sd}, true},
      {"nonlinearity",
       {&n.quadratic, &n.quadratic_sd, &n.step, &n.step_sd, &n.ends, &n.ends_sd},
       false},
      {"nonlinearity_zero", {&nonlinear_zero, &n.zero_sd}, false},
      {"sine_drive",
       {&sine.A, &sine.A_sd, &sine.phase, &sine.phase_sd, &sine.period, &sine.zero, &sine.zero_sd},
       false},
      {"table_scale", {&table.factor, &table.factor_sd}, false},
      {"table", {&table.table}, false, true},
  };
  std::string names;
  for (const Key& k : keys) names += std::string(names.empty() ? "" : ", ") + k.name;
  while (const auto line = src.next()) {
    const std::size_t b = line->find_first_not_of(" \t");
    if (b == std::string_view::npos || (*line)[b] == '#') continue;
    const std::size_t e = std::min(line->find_first_of(" \t", b), line->size());
    const std::string_view key = line->substr(b, e - b);
    const std::size_t v = std::min(line->find_first_not_of(" \t", e), line->size());
    const std::string_view rest = line->substr(v);
    Key* k =
        std::find_if(std::begin(keys), std::end(keys), [&](const Key& x) { return key == x.name; });
    if (k == std::end(keys))
      fail(src.line_number(), "a key of format 1 (" + names + ")", std::string(key));
    if (k->seen) fail(src.line_number(), "each key once", std::string(key));
    k->seen = true;
    k->line = src.line_number();
    k->text = std::string(*line);
    bool ok = false;
    if (k->rest_of_line) {
      *std::get<std::string*>(k->values[0]) =
          std::string(rest.substr(0, rest.find_last_not_of(" \t") + 1));
      ok = true;
    } else {
      ok = read_values(rest, k->values);
    }
    if (!ok) {
      fail(src.line_number(),
           std::string(k->name) + " followed by " + std::to_string(k->values.size()) +
               (k->values.size() == 1 ? " value" : " values"),
           std::string(*line));
    }
  }
  for (const Key& k : keys) {
    if (k.required && !k.seen) fail(0, "a line \"" + std::string(k.name) + " ...\"", {});
  }
  const auto key_of = [&](const char* name) -> const Key& {
    return *std::find_if(std::begin(keys), std::end(keys),
                         [&](const Key& x) { return std::string_view(x.name) == name; });
  };
  const auto seen = [&](const char* name) { return key_of(name).seen; };
  // A value out of its range: the line that holds it and what it must be.
  const auto check = [&](const char* name, bool ok, const std::string& expected) {
    if (!ok && seen(name)) fail(key_of(name).line, expected, key_of(name).text);
  };
  check_calibration_values(c, seen("nominal_step"), seen("fit_step"), check);
  check("source_shift", source_shift >= -2.0 && source_shift <= 2.0,
        "source_shift from -2 to 2 mm/s");
  check("direction", direction == "given" || direction == "from_shift",
        "direction given or from_shift");
  check("data_sha256",
        c.sha256.size() == 64 &&
            std::all_of(c.sha256.begin(), c.sha256.end(),
                        [](char x) { return std::isxdigit(static_cast<unsigned char>(x)) != 0; }),
        "data_sha256 followed by 64 hexadecimal digits");
  check("nonlinearity", n.quadratic_sd >= 0.0 && n.step_sd >= 0.0 && n.ends_sd >= 0.0,
        "nonlinearity with standard deviations of at least 0");
  if (seen("source_shift")) c.source_shift = source_shift;
  c.direction_given = direction == "given";
  c.folded = seen("fold_point");
  check("fold_point", c.ISYM == 2, "fold_point only in a calibration of ISYM = 2 (folded)");
  // Files written before the fold in pairs have no fold_pairs line: folded by
  // interpolation.
  check(
      "fold_pairs",
      c.folded && std::fabs(static_cast<double>(c.pair_point) - static_cast<double>(c.PLI)) <= 1.0,
      "fold_pairs only after a fold_point line, a whole point within one channel of it");
  check(
      "nonlinearity_zero", seen("nonlinearity") && n.zero_sd >= 0.0,
      "nonlinearity_zero only beside a nonlinearity line, with a standard deviation of at least 0");
  if (seen("nonlinearity_zero")) n.zero = nonlinear_zero;
  if (seen("nonlinearity")) c.nonlinearity = n;
  check("table_scale", std::isfinite(table.factor) && table.factor > 0.0 && table.factor_sd >= 0.0,
        "table_scale with a factor above 0 and a standard deviation of at least 0");
  check("table", seen("table_scale"), "table only beside a table_scale line");
  if (seen("table_scale")) c.table_scale = table;
  check("sine_drive",
        sine.A > 0.0 && sine.period >= 2.0 && sine.A_sd >= 0.0 && sine.phase_sd >= 0.0 &&
            sine.zero_sd >= 0.0,
        "sine_drive with an amplitude above 0, a period of at least 2 channels and standard "
        "deviations of at least 0");
  // A zero held at the source's is written with the deviation 0.
  sine.zero_held = sine.zero_sd == 0.0;
  if (seen("sine_drive")) c.sine_drive = sine;
  return c;
}

CalibrationFiles calibration_files(const std::string& control) {
  CalibrationFiles out;
  try {
    LineSource src = LineSource::from_file(control);
    while (const auto line = src.next()) {
      if (!first_word_is(*line, "CALIBRATION") && !first_word_is(*line, "VELOCITY")) continue;
      BlockOptions o;
      std::vector<std::string> positional;
      try {
        parse_keyword_line(*line, block_keywords(), o, positional, LinePlace{});
      } catch (const InputError&) {
        continue;
      }
      if (!o.calibration.save.empty())
        out.saved.push_back(resolve_data_path(control, o.calibration.save));
      if (!o.velocity.file.empty()) out.read.push_back(resolve_data_path(control, o.velocity.file));
      if (!o.velocity.table.empty())
        out.tables.push_back(resolve_data_path(control, o.velocity.table));
      out.velocity = out.velocity || o.velocity.present();
    }
  } catch (const InputError&) {
    return {};
  }
  return out;
}

}  // namespace hf
