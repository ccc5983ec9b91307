// The JSON results of a run. A fitted block's record reads the fit figures
// (fig, vir.SSQ), the fit summary, options and layout of the block, the
// parameter tables (PSUB, NB, SIGP, GVT, NBG, SIGG, IOGV, MONOC, cyc), the base
// line and background (BASE, B, ANORM, HBRUIT), the distribution tables (PPC,
// PLIS, H1LIS), the data files the block read and the spectra gathered for it.
#include "view/json_out.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "model/gvar.hpp"
#include "model/rth.hpp"
#include "model/thick.hpp"
#include "text/errors.hpp"
#include "text/out_file.hpp"

namespace hf::view {

namespace {

using json = nlohmann::ordered_json;

json reals(const std::vector<real>& v) {
  json a = json::array();
  for (real x : v) a.push_back(json_real(x));
  return a;
}

void add_members(json::object_t&) {}

template <class V, class... Rest>
void add_members(json::object_t& o, const char* key, V&& value, Rest&&... rest) {
  o.emplace_back(key, json(std::forward<V>(value)));
  add_members(o, std::forward<Rest>(rest)...);
}

// An object of the members given as key, value, key, value...: each value is
// moved into place, where the form {{key, value}, ...} makes every pair an
// array first and then copies it. The records of a block hold hundreds.
template <class... A>
json object(A&&... members) {
  json j(json::value_t::object);
  auto& o = j.get_ref<json::object_t&>();
  o.reserve(sizeof...(A) / 2);
  add_members(o, std::forward<A>(members)...);
  return j;
}

// A value with its fit flag and its standard deviation, null unless the fit
// adjusted or tied it.
json fitted_value(real value, int flag, bool adjusted, real sd) {
  return object("value", json_real(value), "flag", flag, "sd",
                adjusted ? json(json_real(sd)) : json());
}

const char* name_of(int k) { return kValueNames[static_cast<std::size_t>(k - 1)]; }

// How the fit ended: the reason, the parameter without effect (its position
// in B and what it is), and the last solve of the normal equations (null
// when the fit ended before its first step).
json stop_json(const FitSummary& f, const FitLayout& layout) {
  json parameter;
  if (f.reason == StopReason::no_effect) {
    const FitLayout::Entry e = layout.entry(f.parameter);
    parameter = {{"position", f.parameter}, {"name", layout.name(f.parameter)}};
    if (e.kind == FitLayout::Kind::value) {
      parameter["subspectrum"] = e.l;
      parameter["value"] = name_of(e.index);
    } else if (e.kind == FitLayout::Kind::width) {
      parameter["subspectrum"] = e.l;
      parameter["line"] = e.index;
    } else if (e.kind == FitLayout::Kind::texture) {
      parameter["subspectrum"] = e.l;
      parameter["value"] = "texture";
    }
  }
  json solve;
  if (f.solves > 0) solve = f.IERR == 0 ? "solved" : f.IERR == 2 ? "nearly singular" : "singular";
  return object("reason", stop_reason_name(f.reason), "parameter", std::move(parameter),
                "last_solve", std::move(solve), "failed_solves", f.failed_solves);
}

// Whether the values had settled, apart from what stopped the fit: how it
// was judged and the largest step of the last pass in deviations, with the
// value that made it (null when undetermined).
json convergence_json(const FitSummary& f, const FitLayout& layout) {
  json largest;
  if (f.largest_value != 0)
    largest = {{"sd", json_real(f.largest_step)}, {"value", layout.name(f.largest_value)}};
  return object("by", convergence_name(f.convergence), "largest_step", std::move(largest));
}

// The fit options when one differs from its default: each with its default.
json options_json(const FitOptions& o) {
  if (o.defaults()) return json();
  const FitOptions d;
  return {{"max_passes", {{"value", o.max_passes}, {"default", d.max_passes}}},
          {"tolerance", {{"value", json_real(o.tolerance)}, {"default", json_real(d.tolerance)}}},
          {"stop", {{"value", stop_rule_name(o.stop)}, {"default", stop_rule_name(d.stop)}}}};
}

// A value with its standard deviation.
json with_sd(double value, double sd) { return {{"value", value}, {"sd", sd}}; }

// A velocity calibration: what it was made from, the reference and the
// source, and what it found.
json calibration_fields(const VelocityCalibration& c) {
  json nonlinear;
  if (c.nonlinearity) {
    const Nonlinearity& n = *c.nonlinearity;
    nonlinear = {{"quadratic", with_sd(n.quadratic, n.quadratic_sd)},
                 {"step", with_sd(n.step, n.step_sd)},
                 {"at_the_ends", with_sd(n.ends, n.ends_sd)}};
  }
  json fold;
  if (c.folded) {
    fold = {{"value", json_real(c.PLI)}, {"sd", c.PLI_sd}, {"estimates", c.PLI_estimates}};
    // Which fold made it: in pairs about a whole point, or by interpolation.
    fold["made_by"] = c.pair_point != 0 ? "pairs" : "interpolation";
    fold["pair_point"] = c.pair_point != 0 ? json(c.pair_point) : json();
  }
  return {{"control_file", c.control},
          {"block", c.block},
          {"title", c.title},
          {"data_file", c.data_file.empty() ? json() : json(c.data_file)},
          {"data_sha256", c.sha256.empty() ? json() : json(c.sha256)},
          {"date", c.date},
          {"reference", {{"field", kIronField}, {"lines", kIronLines}}},
          {"standard", {{"field", c.field}, {"shift", c.shift}}},
          {"source",
           {{"name", c.source.empty() ? json() : json(c.source)},
            {"alpha_iron_shift", c.source_shift ? json(*c.source_shift) : json()}}},
          {"NCAN", c.NCAN},
          {"ISYM", c.ISYM},
          {"N", c.N},
          {"first", c.first},
          {"nominal_step", json_real(c.nominal_CN)},
          {"fit_step", json_real(c.fit_CN)},
          {"fitted_field",
           {{"value", json_real(c.fitted_field)}, {"sd", json_real(c.fitted_field_sd)}}},
          {"fitted_shift",
           {{"value", json_real(c.fitted_shift)}, {"sd", json_real(c.fitted_shift_sd)}}},
          {"step", {{"value", json_real(c.CN)}, {"sd", c.CN_sd}}},
          {"direction", c.CN > 0.0f ? "rising" : "falling"},
          {"direction_from", c.direction_given ? "given" : "source"},
          {"fold_point", fold},
          {"alpha_iron_zero", with_sd(c.alpha_zero, c.alpha_zero_sd)},
          {"nonlinearity", nonlinear}};
}

// The same, with the scale of the velocity table when it was fitted on one
// and the sinusoidal drive when it fitted one.
json calibration_json(const VelocityCalibration& c) {
  json j = calibration_fields(c);
  if (c.table_scale) {
    j["table_scale"] = {{"table", c.table_scale->table},
                        {"factor", with_sd(c.table_scale->factor, c.table_scale->factor_sd)}};
  }
  if (c.sine_drive) {
    const SineDrive& d = *c.sine_drive;
    j["sine_drive"] = {{"amplitude", with_sd(d.A, d.A_sd)},
                       {"phase", with_sd(d.phase, d.phase_sd)},
                       {"period", d.period},
                       {"alpha_iron_zero", with_sd(d.zero - c.shift, d.zero_sd)}};
  }
  return j;
}

// The velocity scale a block took: from which calibration, and what does not
// match it.
json velocity_scale_json(const VelocityScale& v) {
  json fold;
  if (v.fold_point) {
    // The block's own fold point beside the calibration's, and which it took.
    const FoldPointCheck& k = *v.fold_point;
    const auto point = [](real x, double sd) { return json{{"value", json_real(x)}, {"sd", sd}}; };
    fold = {{"calibration", point(k.carried, k.carried_sd)},
            {"own", k.own ? point(*k.own, k.own_sd) : json()},
            {"limit", k.limit},
            {"differs", k.differs},
            {"taken", k.folded_at_own ? "own" : "calibration"}};
  }
  return {{"block", v.block > 0 ? json(v.block) : json()},
          {"file", v.file.empty() ? json() : json(v.file)},
          {"calibration", calibration_json(v.calibration)},
          {"warnings", v.warnings},
          {"fold_point", fold}};
}

json subspectrum_json(const Records& r, int l) {
  const Th& t = r.th;
  json params = json::object();
  params.get_ref<json::object_t&>().reserve(10);
  for (int k = 1; k <= 10; ++k) {
    const int nb = t.NB(k, l);
    // The lines of a width GA depend on GA² alone (all of one width): |GA|,
    // and a warning of the block says so when GA is not above 0.
    const real v = k == 2 && t.IOGV(l) == 0 ? std::fabs(t.PSUB(k, l)) : t.PSUB(k, l);
    params.get_ref<json::object_t&>().emplace_back(
        name_of(k), fitted_value(v, nb, nb == 1 || nb == 2, r.vir.SIGP(k, l)));
  }
  // A width copied from its leading line by the width ties has the leading
  // line's deviation.
  json widths = json::array();
  widths.get_ref<json::array_t&>().reserve(8);
  for (int j = 1; j <= 8; ++j) {
    const bool fitted = t.NBG(leading_line(t.IOGV(l), j), l) != 0;
    widths.push_back(fitted_value(t.GVT(j, l), t.NBG(j, l), fitted, r.vir.SIGG(j, l)));
  }
  json s = object("index", l, "parameters", std::move(params), "line_width_mode", t.IOGV(l),
                  "line_widths", std::move(widths), "area",
                  json_real(r.blockv.thick ? t.PSUB(3, l) : std::fabs(t.PSUB(2, l)) * t.PSUB(3, l)),
                  "share", json_real(r.fig.PCT(l)), "MONOC", t.MONOC(l), "angle",
                  json_real(r.cyc.cyc(l)));
  // A texture (only then present), and whether the model held it at a bound.
  if (const Texture& x = r.texture; x.on(l) != 0) {
    json c = fitted_value(x.C(l), x.NBC(l), x.NBC(l) == 1, x.SIGC(l));
    c["held_at"] = x.C(l) == texture_value(r, l) ? json() : json(json_real(texture_value(r, l)));
    s["texture"] = c;
  }
  return s;
}

// A thick absorber (only then present): the source values and the values
// the model held at a bound of their range.
json thick_json(const Records& r) {
  const Blockv& v = r.blockv;
  json bounds = json::array();
  for (const std::string& b : thick_bounds(r)) bounds.push_back(b);
  return {{"H1_is_effective_thickness", true},
          {"natural_width", json_real(natural_width(r.IOPT(3)))},
          {"GS", fitted_value(v.V(kGS), v.NBV(kGS), v.NBV(kGS) == 1, v.SIGV(kGS))},
          {"FS", fitted_value(v.V(kFS), v.NBV(kFS), v.NBV(kFS) == 1, v.SIGV(kFS))},
          {"held_at_bound", bounds}};
}

// A curved base line (only then present): the coefficients of the factor
// 1 + P1·u + P2·u², u from -1 at the first working channel to 1 at the last.
json curve_json(const Records& r) {
  const Blockv& v = r.blockv;
  return {{"P1", fitted_value(v.V(kP1), v.NBV(kP1), v.NBV(kP1) == 1, v.SIGV(kP1))},
          {"P2", fitted_value(v.V(kP2), v.NBV(kP2), v.NBV(kP2) == 1, v.SIGV(kP2))}};
}

// The distribution summary: shares, smoothed shares and the means over the
// subspectra weighted by their shares, summed as the report sums them.
json distribution_json(const Records& r) {
  const Th& t = r.th;
  const int NS = r.un.NS;
  json shares = json::array(), smoothed = json::array(), heights = json::array();
  real PCUM = 0.0f;
  for (int l = 1; l <= NS; ++l) {
    PCUM = PCUM + r.fig.PCT(l);
    shares.push_back(json_real(t.PPC(l + 2)));
    smoothed.push_back(json_real(t.PLIS(l + 1)));
    heights.push_back(json_real(t.H1LIS(l + 2)));
  }
  json mean = json::object(), squares = json::object();
  for (int k : {1, 4, 5, 7}) {
    real m = 0.0f;
    real q = 0.0f;
    if (PCUM != 0.0f) {
      for (int l = 1; l <= NS; ++l) {
        const real p = t.PSUB(k, l);
        m = m + p * t.PPC(l + 2) / PCUM;
        q = q + p * p * t.PPC(l + 2) / PCUM;
      }
    }
    mean[name_of(k)] = json_real(m);
    squares[name_of(k)] = json_real(q);
  }
  const bool histogram = r.IOPT(14) != 0;
  return {{"of", r.parsup.PSQ == 0.0f ? "field" : "quadrupole"},
          {"form", histogram ? "histogram" : "table"},
          {"shares", shares},
          {"smoothed", smoothed},
          {"smoothed_ends", {json_real(t.PLIS(1)), json_real(t.PLIS(NS + 2))}},
          {"smoothed_heights", histogram ? heights : json()},
          {"mean", mean},
          {"mean_of_squares", squares}};
}

// A data file a block read its counts from, for provenance: the path as
// written and as opened, what was read from it and the SHA-256 of its bytes.
json data_file_json(const std::optional<DataFileInfo>& f) {
  if (!f) return json();
  return {{"path", f->path},
          {"resolved", f->resolved},
          {"format", f->format},
          {"layout", f->layout},
          {"column", f->column > 0 ? json(f->column) : json()},
          {"section", f->section >= 0 ? json(f->section) : json()},
          {"first", f->first},
          {"channels", f->channels},
          {"counts_in_file", f->held},
          {"sha256", f->sha256}};
}

// The correlation matrix of the fitted values, positions 1..NP of B, the base
// line last; null when the normal matrix could not be inverted.
json correlations_json(const Records& r, const FitLayout& layout) {
  const int NP = layout.size();
  if (r.fig.singular) return json();
  json names = json::array(), matrix = json::array();
  for (int m = 1; m <= NP; ++m) {
    json row = json::array();
    for (int n = 1; n <= NP; ++n) {
      const double c = correlation(r, m, n);
      if (std::isnan(c)) return json();
      row.push_back(c);
    }
    matrix.push_back(std::move(row));
  }
  // Named once the matrix is known to exist.
  for (int m = 1; m <= NP; ++m) names.push_back(layout.name(m));
  return {{"names", names}, {"matrix", matrix}};
}

// Figures for comparing models of the same spectrum: with the counts' own
// variance (the Gaussian approximation of the Poisson likelihood),
// -2 ln L = chi2 + a constant of the data, so AIC = chi2 + 2k and
// BIC = chi2 + k ln n compare fits of one spectrum.
json model_comparison_json(const FitSummary& f, int k, const json& QUI2) {
  const double chi2 = f.chi2;
  const int n = f.channels;
  return object(
      "n", n, "k", k, "SSQ", json_real(f.SSQ), "chi2", json_real(f.chi2), "QUI2", QUI2, "AIC",
      json_real(static_cast<real>(chi2 + 2.0 * k)), "BIC",
      n > 0 ? json(json_real(static_cast<real>(chi2 + k * std::log(double(n))))) : json());
}

// A value of double figures: NaN (no usable refit) is written null.
json number_or_null(double v) { return std::isfinite(v) ? json(v) : json(); }

json spreads_json(const std::vector<Spread>& v) {
  json a = json::array();
  for (const Spread& s : v) {
    json e = {{"name", s.name},
              {"fitted", number_or_null(s.fitted)},
              {"mean", number_or_null(s.mean)},
              {"sd", number_or_null(s.sd)},
              {"interval_68", {number_or_null(s.low68), number_or_null(s.high68)}},
              {"interval_95", {number_or_null(s.low95), number_or_null(s.high95)}}};
    if (!s.note.empty()) e["note"] = s.note;
    a.push_back(e);
  }
  return a;
}

// The bootstrap of a block: its figures, or why it was skipped.
json bootstrap_json(const BootstrapResult& b) {
  if (!b.skipped.empty()) return {{"skipped", b.skipped}};
  json j = {{"replicates", b.replicates},
            {"seed", b.seed},
            {"failed", b.failed},
            {"pass_limit", b.pass_limit},
            {"noise",
             "Poisson deviates on the fitted model's counts of the working channels, before the "
             "count offset IOPT(1); weights, excluded zones and the background spectrum as "
             "measured"}};
  if (b.folded)
    j["noise_note"] =
        "the spectrum is folded: the noise ignores the correlation between neighbouring "
        "channels that the fold's interpolation brings";
  j["values"] = spreads_json(b.values);
  j["derived"] = spreads_json(b.derived);
  return j;
}

json minimum_json(const Minimum& m, const std::vector<std::string>& names) {
  json values = json::object();
  for (std::size_t i = 0; i < m.B.size() && i < names.size(); ++i)
    values[names[i]] = json_real(m.B[i]);
  return {{"SSQ", json_real(m.SSQ)}, {"starts", m.starts}, {"values", values}};
}

// The starts of a block's fit: how many reached the minimum kept, and the
// other minima found.
json multistart_json(const MultistartResult& m) {
  json others = json::array();
  for (const Minimum& o : m.others) others.push_back(minimum_json(o, m.names));
  return {{"starts", m.starts},
          {"best_start", m.best_start},
          {"reached_best", m.reached_best},
          {"minority", m.minority()},
          {"failed", m.failed},
          {"same_minimum_within", json_real(m.within)},
          {"best", minimum_json(m.best, m.names)},
          {"other_minima", others},
          {"other_minima_not_listed", m.more_minima}};
}

// Powers of ten and five that are exact doubles and 64-bit integers.
constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t kFives[] = {1,       5,        25,        125,        625,
                                    3125,    15625,    78125,     390625,     1953125,
                                    9765625, 48828125, 244140625, 1220703125, 6103515625};
constexpr double kDecades[] = {1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};

// The value of json_real for 2^-11 <= |v| < 2^24, v no whole number, by
// integer arithmetic: the decimal of fewest digits that reads back as v (the
// one nearest v among those, ties to an even last digit), as the double
// nearest it. With v = f 2^e, the decimals x 10^-k that read back as v are
// those strictly inside (v - 2^e/2, v + 2^e/2), bounds included when f is
// even, the lower half-gap halved at f = 2^23; k is chosen so that v 10^k
// has ten digits before the point, more than any float needs, and every
// quantity is a whole number of 64 bits: 4f 5^k / 2^s with s = 2 - e - k.
std::optional<double> shortest_value(real v) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  const int biased = static_cast<int>((bits >> 23) & 0xFFu);
  if (biased < 127 - 11 || biased >= 127 + 24) return std::nullopt;
  const std::uint64_t f = (bits & 0x7FFFFFu) | 0x800000u;
  const int e = biased - 127 - 23;
  // floor(log10 |v|), from -4 to 7 here: 10^(decade + 1) > |v|.
  const double a = std::fabs(static_cast<double>(v));
  int decade = -4;
  while (decade < 7 && a >= kDecades[decade + 5]) ++decade;
  const int k = 9 - decade;
  const int s = 2 - e - k;
  if (s < 0 || s > 40) return std::nullopt;
  const std::uint64_t five = kFives[k];
  const std::uint64_t mid = 4 * f * five;
  const std::uint64_t low = (4 * f - (f == 0x800000u ? 1 : 2)) * five;
  const std::uint64_t high = (4 * f + 2) * five;
  const bool closed = f % 2 == 0;
  const std::uint64_t unit = std::uint64_t{1} << s;
  // The whole numbers x with low <= x 2^s <= high (strictly unless closed).
  std::uint64_t first = low / unit + (low % unit != 0 ? 1 : 0);
  if (!closed && first * unit == low) ++first;
  std::uint64_t last = high / unit;
  if (!closed && last * unit == high) --last;
  if (first > last) return std::nullopt;
  // The coarsest step 10^p with a multiple among them.
  int p = 0;
  std::uint64_t step = 1;
  while (p < 11 && last / (step * 10) * (step * 10) >= first) {
    step *= 10;
    ++p;
  }
  // The multiple of the step nearest v 10^k, ties to even.
  const std::uint64_t den = unit * step;
  std::uint64_t q = mid / den;
  const std::uint64_t r = mid % den;
  if (2 * r > den || (2 * r == den && q % 2 == 1)) ++q;
  if (q * step < first) ++q;
  if (q * step > last) --q;
  if (q * step < first) return std::nullopt;
  const int exponent = p - k;
  const double d = static_cast<double>(q);
  const double value = exponent < 0 ? d / kTens[-exponent] : d * kTens[exponent];
  return v < 0.0f ? -value : value;
}

// What the checks after the fit found, each with its kind for programs.
json warnings_json(const std::vector<FitWarning>& warnings) {
  json a = json::array();
  for (const FitWarning& w : warnings) {
    a.push_back(object("kind", w.kind, "subspectrum",
                       w.subspectrum > 0 ? json(w.subspectrum) : json(), "value",
                       w.value.empty() ? json() : json(w.value), "message", w.message));
  }
  return a;
}

// The bounds of a bounded fit: for each adjusted position, its bounds (null
// where free), its value and which bound it sits on.
json bounds_json(const std::optional<ParameterBounds>& bounds, const Records& r,
                 const FitLayout& layout) {
  if (!bounds) return json();
  json values = json::array();
  const auto side = [](real x) { return std::isfinite(x) ? json(json_real(x)) : json(); };
  for (int m = 1; m <= layout.size() && static_cast<std::size_t>(m) <= bounds->lower.size(); ++m) {
    const auto k = static_cast<std::size_t>(m - 1);
    const real lo = bounds->lower[k];
    const real hi = bounds->upper[k];
    if (!std::isfinite(lo) && !std::isfinite(hi)) continue;
    const int at = bounds->side(m, r.un.B(m));
    values.push_back(object("name", layout.name(m), "lower", side(lo), "upper", side(hi), "value",
                            json_real(r.un.B(m)), "at",
                            at < 0   ? json("lower")
                            : at > 0 ? json("upper")
                                     : json()));
  }
  return object("origin", bounds->origin, "values", std::move(values));
}

}  // namespace

double json_real(real v) {
  if (!std::isfinite(v)) return std::numeric_limits<double>::quiet_NaN();
  // A whole number below 2^24 (a count) is its own shortest form: every other
  // number of as few digits lies a whole unit or more away.
  if (std::fabs(v) < 16777216.0f && v == std::trunc(v)) return static_cast<double>(v);
  if (const auto d = shortest_value(v)) return *d;
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  double d = 0.0;
  std::from_chars(buf, end, d);
  return d;
}

json run_json(const std::string& control_file) {
  return {{"format", "hyperfit results"},
          {"version", kJsonVersion},
          {"control_file", control_file},
          {"blocks", json::array()}};
}

json abandoned_block_json(const BlockResult& b) {
  json j = {{"block", b.number},
            {"title", b.title},
            {"title_line", b.title_line},
            {"status", "abandoned"},
            {"message", b.abandoned}};
  if (b.bootstrap) j["bootstrap"] = bootstrap_json(*b.bootstrap);
  return j;
}

json fitted_block_record(const Records& r, const BlockResult& b) {
  const Un& u = r.un;
  const FitLayout& layout = b.layout;
  const int NP = layout.size();
  json j =
      object("block", b.number, "title", b.title, "title_line", b.title_line, "status", "fitted");
  j.get_ref<json::object_t&>().reserve(40);  // every key below, without a move
  j["counts"] = r.IOPT(10) != 1;
  j["data_files"] = object("spectrum", data_file_json(b.spectrum_file), "background",
                           data_file_json(b.background_file));
  j["options"] = std::vector<int>(r.opt.IOPT.data(), r.opt.IOPT.data() + 20);
  j["excluded_zones"] = std::vector<int>(r.deux.IZ.data(), r.deux.IZ.data() + 10);
  j["N"] = u.N;
  j["NCAN"] = r.lect.NCAN;
  j["CN"] = json_real(r.gra.CN);
  const Lect& c = r.lect;
  if (c.ISYM == 0) {
    j["fold"] = json();
  } else if (c.ISYM == 2 && r.IOPT(10) != 1) {
    j["fold"] = {{"ISYM", 2}, {"point", json_real(r.fig.PLI)}};
  } else {
    j["fold"] = {{"ISYM", c.ISYM}, {"point", c.NPLI}};
  }
  j["NP"] = NP;
  j["passes"] = b.fit.passes;
  j["cut_by_pass_limit"] = b.fit.cut();
  j["stop"] = stop_json(b.fit, layout);
  j["converged"] = b.fit.converged();
  j["convergence"] = convergence_json(b.fit, layout);
  j["fit_options"] = options_json(b.fit.options);
  j["singular"] = r.fig.singular;
  j["SSQ"] = json_real(r.vir.SSQ);
  j["QUI2"] = u.N - NP > 0 ? json(json_real(r.fig.QUI2)) : json();
  j["base_line"] =
      object("estimate", json_real(r.deux.BASE), "fitted", json_real(u.B(layout.base_line())), "sd",
             json_real(standard_deviation(r, layout.base_line())));
  if (r.blockv.curved) j["base_line"]["curve"] = curve_json(r);
  const Background background = layout.background_mode();
  if (!background.read()) {
    j["background"] = json();
  } else {
    // A fitted height is the fitted value, whether or not the report copied
    // it back into HBRUIT (it does for IOPT(4) = 2 only).
    const int m = layout.background();
    j["background"] = {{"mode", background.mode()},
                       {"title", b.background},
                       {"fitted", background.fitted()},
                       {"height", json_real(m != 0 ? u.B(m) : u.HBRUIT)},
                       {"sd", m != 0 ? json(json_real(standard_deviation(r, m))) : json()}};
  }
  j["areas"] = object("experimental", json_real(r.fig.AEXP), "calculated", json_real(r.fig.ACALC),
                      "background", json_real(r.fig.ABRUIT));
  j["dispersion"] =
      object("experimental", json_real(r.fig.disp_exp), "fit", json_real(r.fig.disp_fit));
  json subs = json::array();
  for (int l = 1; l <= u.NS; ++l) {
    json sub = subspectrum_json(r, l);
    if (b.alpha_zero) {
      const AlphaShift a = alpha_shift(r, *b.alpha_zero, l);
      sub["DI_alpha_iron"] = with_sd(a.value, a.sd);
    }
    subs.push_back(std::move(sub));
  }
  j["subspectra"] = subs;
  if (r.blockv.thick) j["thick"] = thick_json(r);
  // Keys of calibrations only where there is one: other blocks keep their record.
  if (b.calibration) j["velocity_calibration"] = calibration_json(*b.calibration);
  if (b.velocity) {
    j["velocity_scale"] = velocity_scale_json(*b.velocity);
    j["alpha_iron_zero"] = {{"value", b.alpha_zero->value},
                            {"sd", b.alpha_zero->sigma},
                            {"origin", b.alpha_zero->origin}};
  }
  j["distribution"] = r.IOPT(13) != 0 ? distribution_json(r) : json();
  j["correlations"] = correlations_json(r, layout);
  j["model_comparison"] = model_comparison_json(b.fit, NP, j["QUI2"]);
  j["bounds"] = bounds_json(b.bounds, r, layout);
  j["warnings"] = warnings_json(b.warnings);
  if (b.multistart) j["multistart"] = multistart_json(*b.multistart);
  if (b.bootstrap) j["bootstrap"] = bootstrap_json(*b.bootstrap);
  if (b.unfold) {
    const UnfoldResult& h = *b.unfold;
    j["unfolded"] = {{"fold_point", h.PLI},
                     {"first_step", h.first_CN},
                     {"fold_zero", h.fold_zero},
                     {"second_step", h.ratio * h.first_CN},
                     {"second_step_sd", h.ratio_sd * std::fabs(h.first_CN)},
                     {"step_ratio", h.ratio},
                     {"step_ratio_sd", h.ratio_sd},
                     {"offset", h.offset},
                     {"offset_sd", h.offset_sd},
                     {"qui2_first_half", h.QUI2_first},
                     {"qui2_second_half", h.QUI2_second}};
  }
  if (b.paired_fold) {
    const PairedFoldResult& p = *b.paired_fold;
    j["folded_in_pairs"] = {{"pair_point", p.P},           {"fold_point", p.PLI},
                            {"fold_point_sd", p.PLI_sd},   {"fold_point_searched", p.searched},
                            {"fold_point_given", p.given}, {"unpaired_channels", p.unpaired},
                            {"fold_zero", p.fold_zero}};
    if (p.from_axis) j["folded_in_pairs"]["pairs_from_axis"] = true;
    if (p.carried) j["folded_in_pairs"]["fold_point_from_calibration"] = true;
  }
  if (b.series) {
    j["series"] = {{"first", b.series->first},
                   {"last", b.series->last},
                   {"mode", b.series->global ? "global" : "sequential"},
                   {"shared", b.series->shared}};
    if (b.series->x) {
      j["series"]["x"] = *b.series->x;
      j["series"]["x_name"] = b.series->x_name;
      j["series"]["x_unit"] = b.series->x_unit;
    }
  }
  return j;
}

json fitted_block_json(const Records& r, const BlockResult& b, const BlockSpectra& s) {
  json j = fitted_block_record(r, b);
  // Each array moved into place: the spectra are most of the record.
  json comps = json::array();
  for (const auto& comp : s.components) comps.push_back(reals(comp));
  json& spectra = j["spectra"];
  spectra["velocity"] = reals(s.velocity);
  spectra["experimental"] = reals(s.experimental);
  spectra["calculated"] = reals(s.calculated);
  spectra["weight"] = reals(s.weight);
  spectra["components"] = std::move(comps);
  spectra["rebuilt_from_difference"] = s.reconstructed;
  return j;
}

void write_json(const json& doc, const std::string& path) {
  // Titles and messages are the control file's bytes, which need not be
  // UTF-8 (a Latin-1 "é" in a title): such a byte becomes U+FFFD rather than
  // stopping the run.
  const std::string text = doc.dump(1, ' ', false, json::error_handler_t::replace) + '\n';
  const std::string part = path + ".part";
  std::unique_ptr<OutFile> f;
  try {
    f = std::make_unique<OutFile>(part);
  } catch (const OutputError& e) {
    throw OutputError(path, e.reason(), true);
  }
  std::error_code ec;
  try {
    *f << text;
    f->close();
  } catch (const OutputError& e) {
    // The document in place stays; the temporary file goes.
    std::filesystem::remove(part, ec);
    throw OutputError(path, e.reason());
  }
  std::filesystem::rename(part, path, ec);
  if (ec) {
    const std::string reason = ec.message();
    std::filesystem::remove(part, ec);
    throw OutputError(path, reason);
  }
}

}  // namespace hf::view
