/*
 * Builds the bounds a block's fit runs under and checks each finished fit. block_bounds gives
 * every adjusted position of the layout infinite limits, then may lay on a physical set derived
 * from the velocity range, the natural width and the field scale, then applies the BOUNDS lines in
 * their order. fit_warnings reads what the fit and report left in the records (PSUB, GVT, PCT,
 * line patterns, counts, weights, B) and collects warnings for each subspectrum and for the whole
 * fit. write_warnings prints them. f_test_p and the incomplete beta function supply the p-value
 * for the no_absorption check.
 */
#include "analysis/fit_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "analysis/results_table.hpp"
#include "report/ctrad.hpp"

namespace hf {

namespace {

// An open side of a range; set() turns it back into an absent limit before put() sees it.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The outer lines of a sextet lie this far from its centre per kOe of field:
// 5.312 mm/s at 330 kOe for 57Fe, 6.839 mm/s at 100 kOe for 119Sn.
double outer_offset_per_kOe(const Records& r) {
  // IOPT(3) = 1 selects the tin constants and any other value the iron ones. For 57Fe this is
  // 5.312 / 330 ≈ 0.0161 mm/s per kOe.
  return r.IOPT(3) == 1 ? 6.839 / 100.0 : 5.312 / 330.0;
}

std::string number(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

std::string sub_name(int l) { return "subspectrum " + std::to_string(l); }

// A distribution member: a subspectrum of the series NS1..NS2, or any under
// the distribution summary IOPT(13).
bool member(const Records& r, int l) {
  // A nonzero IOPT(13) makes every subspectrum a member. Otherwise only NS1..NS2 counts, and only
  // when NS1 is at least 1.
  if (r.IOPT(13) != 0) return true;
  return r.comp.NS1 >= 1 && l >= r.comp.NS1 && l <= r.comp.NS2;
}

// A range of a BOUNDS line narrows nothing: it replaces the set's.
void put(ParameterBounds& b, int m, const ValueRange& range) {
  // m = 0 marks a value that is not adjusted or is tied, so it has no position to bound. An absent
  // side becomes an infinite limit.
  if (m == 0) return;
  const auto k = static_cast<std::size_t>(m - 1);
  b.lower[k] = range.low ? static_cast<real>(*range.low) : -std::numeric_limits<real>::infinity();
  b.upper[k] = range.high ? static_cast<real>(*range.high) : std::numeric_limits<real>::infinity();
}

// The standard deviation of the area |GA| H1 of subspectrum l (H1 alone, a
// thickness, under THICK), from the covariance of the positions of GA and
// H1; none when neither is adjusted or the fit has no degrees of freedom.
std::optional<double> area_deviation(const Records& r, const FitLayout& layout, int l) {
  const int NP = layout.size();
  const int dof = r.un.N - NP;
  if (dof <= 0) return std::nullopt;
  const double GA = r.th.PSUB(2, l);
  const double H1 = r.th.PSUB(3, l);
  std::vector<double> g(static_cast<std::size_t>(NP) + 1, 0.0);
  bool fitted = false;
  // g holds the gradient of the area over the adjusted positions, with slot 0 unused. d(|GA|
  // H1)/dGA = sign(GA) H1 and d/dH1 = |GA|. Under THICK the area is H1 alone, so GA adds nothing
  // and H1 adds 1. For GA = -0.3 and H1 = 2, g(GA) = -2 and g(H1) = 0.3.
  if (const int m = layout.value(2, l); m != 0 && !r.blockv.thick) {
    g[static_cast<std::size_t>(m)] += GA < 0.0 ? -H1 : H1;
    fitted = true;
  }
  if (const int m = layout.value(3, l); m != 0) {
    g[static_cast<std::size_t>(m)] += r.blockv.thick ? 1.0 : std::fabs(GA);
    fitted = true;
  }
  // A singular normal matrix gives deviations without meaning, so no deviation is returned.
  if (!fitted || r.fig.singular) return std::nullopt;
  return propagated_deviation(r, g, dof);
}

// The regularised incomplete beta function I_x(a, b), by its continued
// fraction (modified Lentz), on the side where it converges fast.
double incomplete_beta(double x, double a, double b) {
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  // Uses the symmetry I_x(a, b) = 1 - I_(1-x)(b, a), so the fraction is always evaluated below its
  // switch point, where it converges fast.
  if (x > (a + 1.0) / (a + b + 2.0)) return 1.0 - incomplete_beta(1.0 - x, b, a);
  // front is x^a (1-x)^b / (a B(a, b)). It is taken through lgamma and logarithms so that large a
  // and b do not overflow.
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                a * std::log(x) + b * std::log1p(-x)) /
                       a;
  // Lentz's guard: a d or c near zero is replaced by tiny instead of being divided by.
  constexpr double tiny = 1e-300;
  double f = 1.0, c = 1.0, d = 0.0;
  // Runs at most 401 terms and stops once a term changes f by less than 1e-14 relative. Odd i
  // gives the terms d(2m+1), even i > 0 gives d(2m), and i = 0 contributes the leading 1.
  for (int i = 0; i <= 400; ++i) {
    const int m = i / 2;
    double numerator = 1.0;
    if (i > 0 && i % 2 == 0) {
      numerator = m * (b - m) * x / ((a + 2.0 * m - 1.0) * (a + 2.0 * m));
    } else if (i > 0) {
      numerator = -((a + m) * (a + b + m) * x) / ((a + 2.0 * m) * (a + 2.0 * m + 1.0));
    }
    d = 1.0 + numerator * d;
    if (std::fabs(d) < tiny) d = tiny;
    d = 1.0 / d;
    c = 1.0 + numerator / c;
    if (std::fabs(c) < tiny) c = tiny;
    const double cd = c * d;
    f *= cd;
    if (std::fabs(1.0 - cd) < 1e-14) break;
  }
  // f evaluates 1 + 1/(1 + d1/(1 + d2/...)), so f - 1 is the continued fraction itself, which
  // front scales to I_x.
  return front * (f - 1.0);
}

}  // namespace

double f_test_p(double F, double d1, double d2) {
  // The negated test also sends a NaN F to 1.
  if (!(F > 0.0)) return 1.0;
  return incomplete_beta(d2 / (d2 + d1 * F), d2 / 2.0, d1 / 2.0);
}

VelocityRange velocity_range(const Records& r) {
  // The channel centres lie (N - 1)/2 steps either side of the middle. For N = 256 and CN = 0.05
  // that is ±6.375 mm/s. |CN| keeps low below high whatever the sign of the step.
  const real half = static_cast<real>(r.un.N - 1) / 2.0f * std::fabs(r.gra.CN);
  return {-half, half};
}

real minimum_width(const Records& r) { return natural_width(r.IOPT(3)) / 2.0f; }

std::optional<ParameterBounds> block_bounds(const Records& r, const Block& b) {
  const BoundsOptions& o = b.options.bounds;
  // The physical set applies when the block asks for it, or when it leaves the choice to the
  // command line and the command line asks.
  const bool physical =
      o.set == BoundsOptions::Set::physical ||
      (o.set == BoundsOptions::Set::command_line && b.fit_options.physical_bounds);
  // Once anything is bounded, every position starts from ±infinity. Positions that nothing below
  // touches stay free.
  if (!physical && o.lines.empty()) return std::nullopt;
  const FitLayout& layout = b.layout;
  const int NP = layout.size();
  ParameterBounds out;
  out.lower.assign(static_cast<std::size_t>(NP), -std::numeric_limits<real>::infinity());
  out.upper.assign(static_cast<std::size_t>(NP), std::numeric_limits<real>::infinity());
  out.origin = physical && !o.lines.empty() ? "physical, given" : physical ? "physical" : "given";
  const int NS = r.un.NS;
  if (physical) {
    const VelocityRange v = velocity_range(r);
    const double span = v.span();
    const double wmin = minimum_width(r);
    // This is the field whose outer lines lie exactly a span apart. For a 12.75 mm/s span on 57Fe:
    // 12.75 / (2 × 0.0161) ≈ 396 kOe.
    const double fmax = span / (2.0 * outer_offset_per_kOe(r));
    const auto set = [&out](int m, double lo, double hi) {
      put(out, m,
          ValueRange{lo == -kInf ? std::nullopt : std::optional<double>(lo),
                     hi == kInf ? std::nullopt : std::optional<double>(hi)});
    };
    for (int l = 1; l <= NS; ++l) {
      // Tied positions map to 0, so put() leaves them free.
      const auto at = [&](int k) { return layout.tied(k, l) ? 0 : layout.value(k, l); };
      set(at(1), v.low, v.high);
      set(at(2), wmin, span);
      if (o.emission && !r.blockv.thick) {
        set(at(3), -kInf, 0.0);
      } else {
        set(at(3), 0.0, kInf);
      }
      set(at(4), -span, span);
      set(at(5), 0.0, fmax);
      set(at(6), 0.0, 1.0);
      for (int j = 1; j <= 8; ++j) set(layout.width(j, l), wmin, span);
      set(layout.texture(l), 0.0, 1.0);
    }
    set(layout.block_value(kGS), wmin, span);
    set(layout.block_value(kFS), 0.0, 1.0);
  }
  // BOUNDS lines are applied after the physical set and in their order, so a later range replaces
  // an earlier one. sub = 0 applies a line to every subspectrum.
  for (const BoundsLine& line : o.lines) {
    for (int l = 1; l <= NS; ++l) {
      if (line.sub != 0 && line.sub != l) continue;
      for (int k = 1; k <= 10; ++k) {
        const auto& range = line.values[static_cast<std::size_t>(k - 1)];
        if (!range || layout.tied(k, l)) continue;
        put(out, layout.value(k, l), *range);
        // A range given for GA also bounds the eight separate line widths of that subspectrum.
        if (k == 2) {
          for (int j = 1; j <= 8; ++j) put(out, layout.width(j, l), *range);
        }
      }
    }
  }
  return out;
}

std::vector<FitWarning> fit_warnings(const Records& r, const Block& b) {
  std::vector<FitWarning> w;
  const auto warn = [&w](const char* kind, int l, std::string value, std::string message) {
    w.push_back({kind, l, std::move(value), std::move(message)});
  };
  const Th& t = r.th;
  const int NS = r.un.NS;
  const int N = r.un.N;
  const FitLayout& layout = b.layout;
  const bool emission = b.options.bounds.emission && !r.blockv.thick;
  const bool counts = r.IOPT(10) != 1;
  for (int l = 1; l <= NS; ++l) {
    const std::string of = sub_name(l);
    const double GA = t.PSUB(2, l);
    if (GA <= 0.0) {
      warn("negative_width", l, "GA",
           of + ": width GA = " + number(GA) + " mm/s is not above 0; the Lorentzian takes GA" +
               "\u00b2 only, so the lines are those of |GA| = " + number(std::fabs(GA)) + " mm/s");
    }
    if (t.IOGV(l) != 0) {
      for (int j = 1; j <= 8; ++j) {
        // Line widths are checked only when the subspectrum has separate widths (IOGV) and only
        // for lines that use one (NBG).
        if (t.NBG(j, l) != 0 && t.GVT(j, l) <= 0.0f) {
          warn("negative_width", l, "width of line " + std::to_string(j),
               of + ": the width of line " + std::to_string(j) + " = " + number(t.GVT(j, l)) +
                   " mm/s is not above 0; the line is that of its absolute value");
        }
      }
    }
    // Every line of some intensity outside the channels (half a channel
    // beyond the first and the last counts as outside).
    const auto& pattern = r.patterns;
    const auto k = static_cast<std::size_t>(l - 1);
    if (pattern.made[k]) {
      // C is the centre channel, and a line sits at channel (VOFF + DI)/CN + C. With N = 256 (C =
      // 128.5), CN = 0.05 and a line at +1 mm/s, x = 148.5, which is inside.
      const double C = (N + 1) / 2.0;
      bool any = false, inside = false;
      for (std::size_t j = 0; j < 8; ++j) {
        if (pattern.RINT[k][j] == 0.0f) continue;
        any = true;
        const double x = (double(pattern.VOFF[k][j]) + double(t.PSUB(1, l))) / double(r.gra.CN) + C;
        if (x >= 0.5 && x <= N + 0.5) inside = true;
      }
      // Warns only when the pattern has a line of nonzero intensity and no such line falls within
      // 0.5..N+0.5.
      if (any && !inside) {
        const VelocityRange v = velocity_range(r);
        warn("outside_velocity_range", l, "",
             of + ": every line lies outside the measured velocity range " + number(v.low) +
                 " to " + number(v.high) + " mm/s");
      }
    }
    const double H1 = t.PSUB(3, l);
    const bool wrong_sign = emission ? H1 > 0.0 : H1 < 0.0;
    // A height of the wrong sign has a share below 0: its own warning says so.
    const double share = r.fig.PCT(l);
    // Shares are not checked when there is a single subspectrum. A wrong-signed height is left to
    // its own warning.
    if (NS > 1 && !wrong_sign && (share < 0.0 || share > 100.0)) {
      warn("share_outside_range", l, "share",
           of + ": share " + number(share) + " % lies outside 0 to 100 %");
    }
    if (wrong_sign && member(r, l)) {
      warn("negative_member", l, "H1",
           of + ": a member of the distribution has the height H1 = " + number(H1) +
               (emission ? ", above 0 in an emission spectrum" : ", below 0"));
    } else if (wrong_sign) {
      warn("negative_height", l, "H1",
           of + ": height H1 = " + number(H1) +
               (emission ? " is above 0: an absorption line in an emission spectrum"
                         : " is below 0: an emission line in an absorption spectrum"));
    }
    // Skipped for members of a distribution and for blocks computed without counts (IOPT(10) = 1).
    if (counts && !member(r, l)) {
      const double area = r.blockv.thick ? H1 : std::fabs(GA) * H1;
      const auto sd = area_deviation(r, layout, l);
      // An area of 0.5 with a deviation of 0.3 warns, since 0.5 < 0.6.
      if (sd && std::fabs(area) < 2.0 * *sd) {
        warn("not_significant", l, "area",
             of + ": area " + number(area) + " is not significant (below 2 standard deviations, " +
                 number(*sd) + " each)");
      }
    }
  }
  // The fit against the base line alone: the constant that best fits the
  // counts with the weights of QUI2, and an F-test of the improvement.
  const int NP = layout.size();
  const int dof = N - NP;
  // c minimises Σ W (c - y)²/y, which gives c = Σ W / Σ (W/y). Channels holding 0 are skipped to
  // avoid dividing by 0. For two channels with W = 1 and y = 100 and 400, c = 2 / 0.0125 = 160.
  if (counts && dof > 0 && NP > 1) {
    double sw = 0.0, swy = 0.0;
    for (int i = 1; i <= N; ++i) {
      const double y = r.un.YEXP(i);
      if (y == 0.0) continue;
      sw += double(r.deux.W(i)) / y;
      swy += double(r.deux.W(i));
    }
    if (sw > 0.0) {
      const double c = swy / sw;
      double q0 = 0.0;
      for (int i = 1; i <= N; ++i) {
        const double y = r.un.YEXP(i);
        if (y == 0.0) continue;
        q0 += (c - y) * (c - y) * double(r.deux.W(i)) / y;
      }
      const double q = chi_square(r).Q;
      const double d1 = NP - 1;
      // A model sum of 0 makes F infinite and p 0, so no warning follows. d1 counts the values
      // beyond the base-line constant.
      const double F = q > 0.0 ? ((q0 - q) / d1) / (q / dof) : kInf;
      const double p = F == kInf ? 0.0 : f_test_p(F, d1, dof);
      if (p > 0.05) {
        warn("no_absorption", 0, "",
             "no significant absorption: the model improves chi-square over the base line alone "
             "from " +
                 number(q0) + " to " + number(q) + " with " + std::to_string(NP - 1) +
                 " values, which an F-test does not support (p = " + number(p) + ")");
      }
    }
  }
  // side() is negative on the lower bound, positive on the upper bound and 0 inside. A value entry
  // is named for its position in kValueNames; other entries keep the layout's name.
  if (b.bounds) {
    const ParameterBounds& bounds = *b.bounds;
    for (int m = 1; m <= NP; ++m) {
      const real v = r.un.B(m);
      const int side = bounds.side(m, v);
      if (side == 0) continue;
      const FitLayout::Entry e = layout.entry(m);
      const real bound = side < 0 ? bounds.lower[static_cast<std::size_t>(m - 1)]
                                  : bounds.upper[static_cast<std::size_t>(m - 1)];
      std::string value = layout.name(m);
      if (e.kind == FitLayout::Kind::value)
        value = kValueNames[static_cast<std::size_t>(e.index - 1)];
      warn("at_bound", e.l, value,
           layout.name(m) + " = " + number(v) + " sits on its " + (side < 0 ? "lower" : "upper") +
               " bound " + number(bound) +
               "; its standard deviation is that of a free value and does not bound it");
    }
  }
  return w;
}

// Writes only to the console. The warnings themselves stay in b.warnings for other outputs.
void write_warnings(Records& r, const Block& b) {
  for (const FitWarning& w : b.warnings)
    r.io.write_text(Io::kConsole,
                    " WARNING block " + std::to_string(b.number) + ": " + w.message + '\n');
}

}  // namespace hf
