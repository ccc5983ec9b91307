// What the picture of a block shows, from its records: the spectra normalised
// by the fitted base line, the residuals in units of sqrt(counts), the
// excluded zones (W = 0) and the legend of each subspectrum (PSUB, NB, SIGP,
// the adjusted widths of GVT with NBG, IOGV and SIGG, fig.PCT). The title carries the block title
// and fig.QUI2. The notes carry what a block found beyond its subspectra: the
// source of the transmission integral, the velocity calibration, the scale of
// an unfolded fit's second half. Also the picture of a series.
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "fit/evaluate.hpp"
#include "model/gvar.hpp"
#include "view/axis.hpp"
#include "view/plot.hpp"

namespace hf::view {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string trim_right(const std::string& s) {
  const std::size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::string printf_string(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// Entry k of subspectrum l: with its standard deviation when the fit adjusted
// (flag 1) or tied (flag 2) it, otherwise with how it was set.
// A value without unit (the effective thickness) has none written.
std::string entry(const Records& r, int k, int l, int decimals, const std::string& unit) {
  const int nb = r.th.NB(k, l);
  const double v = r.th.PSUB(k, l);
  const std::string u = unit.empty() ? unit : " " + unit;
  if (nb == 1 || nb == 2) {
    return value_with_sd(v, static_cast<double>(r.vir.SIGP(k, l)), decimals) + u;
  }
  return value_with_sd(v, std::nullopt, decimals) + u +
         (nb == 3 ? "  (spin structure)" : "  (fixed)");
}

// A value beyond the subspectrum's ten: with its standard deviation when the
// fit adjusted it, otherwise marked as fixed.
std::string fit_value(real v, bool adjusted, real sd, int decimals) {
  if (adjusted) return value_with_sd(v, static_cast<double>(sd), decimals);
  return value_with_sd(v, std::nullopt, decimals) + "  (fixed)";
}

// The same with its unit, which stands before the mark of a fixed value.
std::string fit_value(real v, bool adjusted, real sd, int decimals, const char* unit) {
  const std::string text =
      value_with_sd(v, adjusted ? std::optional<double>(sd) : std::nullopt, decimals) + " " + unit;
  return adjusted ? text : text + "  (fixed)";
}

// The adjusted per-line widths of subspectrum l, one line for each leading
// line with the lines tied to it: "GVT(1,2,5,6)  0.1393 ± 0.0006 mm/s".
void width_lines(const Records& r, int l, std::vector<std::string>& lines) {
  const int mode = r.th.IOGV(l);
  if (mode == 0) return;
  for (int j = 1; j <= 8; ++j) {
    if (r.th.NBG(j, l) == 0 || leading_line(mode, j) != j) continue;
    std::string name = "GVT(" + std::to_string(j);
    for (int t = 1; t <= 8; ++t) {
      if (t != j && leading_line(mode, t) == j) name += "," + std::to_string(t);
    }
    lines.push_back(name + ")  " +
                    value_with_sd(static_cast<double>(r.th.GVT(j, l)),
                                  static_cast<double>(r.vir.SIGG(j, l)), 3) +
                    " mm/s");
  }
}

LegendEntry legend_entry(const Records& r, int l, const std::optional<ShiftZero>& zero) {
  LegendEntry e;
  e.first = static_cast<std::size_t>(l - 1);
  e.heading = "Subspectrum " + std::to_string(l) + "   " +
              printf_string("%.1f %%", static_cast<double>(r.fig.PCT(l)));
  e.lines.push_back("DI  " + entry(r, 1, l, 3, "mm/s"));
  // Beside DI, against the source, the shift against alpha-iron.
  if (zero) {
    const AlphaShift a = alpha_shift(r, *zero, l);
    e.lines.push_back("DI/Fe  " + value_with_sd(a.value, a.sd, 3) + " mm/s");
  }
  e.lines.push_back("GA  " + entry(r, 2, l, 3, "mm/s"));
  width_lines(r, l, e.lines);
  // The transmission integral: H1 is the effective thickness, without unit.
  if (r.blockv.thick) e.lines.push_back("t  " + entry(r, 3, l, 3, ""));
  e.lines.push_back("SQ  " + entry(r, 4, l, 3, "mm/s"));
  e.lines.push_back("CH  " + entry(r, 5, l, 1, "kOe"));
  if (const Texture& x = r.texture; x.on(l) != 0)
    e.lines.push_back("<cos\u00b2\u03b8>  " + fit_value(x.C(l), x.NBC(l) == 1, x.SIGC(l), 3));
  return e;
}

// One entry for the members NS1..NS2 of a distribution series: their total
// share and the range of the isomer shift, width, quadrupole parameter and
// field.
LegendEntry series_entry(const Records& r, const std::optional<ShiftZero>& zero) {
  const int l1 = r.comp.NS1;
  const int l2 = r.comp.NS2;
  LegendEntry e;
  e.first = static_cast<std::size_t>(l1 - 1);
  e.count = static_cast<std::size_t>(l2 - l1 + 1);
  double share = 0.0;
  for (int l = l1; l <= l2; ++l) share += static_cast<double>(r.fig.PCT(l));
  e.heading = "Subspectra " + std::to_string(l1) + "-" + std::to_string(l2) + "   " +
              printf_string("%.1f %%", share);
  struct Row {
    int k;
    const char* name;
    const char* fmt;
    const char* unit;
  };
  // The effective thickness of the transmission integral after GA.
  const Row all[5] = {{1, "DI", "%.3f", "mm/s"},
                      {2, "GA", "%.3f", "mm/s"},
                      {3, "t", "%.3f", ""},
                      {4, "SQ", "%.3f", "mm/s"},
                      {5, "CH", "%.1f", "kOe"}};
  for (const Row& row : all) {
    if (row.k == 3 && !r.blockv.thick) continue;
    const double a = r.th.PSUB(row.k, l1);
    const double b = r.th.PSUB(row.k, l2);
    std::string s = std::string(row.name) + "  " + printf_string(row.fmt, a);
    if (a != b) s += " to " + printf_string(row.fmt, b);
    e.lines.push_back(trim_right(s + " " + row.unit));
    if (row.k == 1 && zero) {
      std::string fe = "DI/Fe  " + printf_string(row.fmt, a - zero->value);
      if (a != b) fe += " to " + printf_string(row.fmt, b - zero->value);
      e.lines.push_back(fe + " " + row.unit);
    }
  }
  return e;
}

// A warning in the few words a legend line holds.
std::string warning_note(const FitWarning& w) {
  const struct {
    const char* kind;
    const char* words;
  } kWords[] = {{"negative_width", "width not above 0: |GA| drawn"},
                {"outside_velocity_range", "lines outside the velocity range"},
                {"share_outside_range", "share outside 0-100 %"},
                {"negative_height", "height of the wrong sign"},
                {"negative_member", "distribution member below 0"},
                {"not_significant", "area not significant (< 2 sd)"},
                {"no_absorption", "no significant absorption"},
                {"at_bound", "on its bound"}};
  std::string s = "warning: ";
  if (w.subspectrum > 0) s += "sub " + std::to_string(w.subspectrum) + " ";
  if (w.kind == "at_bound") s += w.value + " ";
  for (const auto& k : kWords) {
    if (w.kind == k.kind) return s + k.words;
  }
  return s + w.kind;
}

// The source of the transmission integral: its width GS and recoil-free
// fraction FS, each with its deviation when the fit adjusted it.
void thick_notes(const Blockv& v, std::vector<std::string>& notes) {
  notes.push_back("transmission integral, t = thickness");
  notes.push_back("  source GS  " + fit_value(v.V(kGS), v.NBV(kGS) == 1, v.SIGV(kGS), 4, "mm/s"));
  notes.push_back("  source FS  " + fit_value(v.V(kFS), v.NBV(kFS) == 1, v.SIGV(kFS), 3));
}

// What a calibration block found: the step with its deviation, the direction
// and what told it, the fold point, the alpha-iron zero and, when it was
// fitted, the non-linearity at the ends of the spectrum.
void calibration_notes(const VelocityCalibration& c, std::vector<std::string>& notes) {
  notes.push_back("velocity calibration");
  notes.push_back("  step  " + value_with_sd(double(c.CN), c.CN_sd, 7) + " mm/s");
  notes.push_back(std::string("  direction  ") + (c.CN < 0.0f ? "falling" : "rising") +
                  (c.direction_given ? " (given)" : " (from the source)"));
  if (c.folded) {
    std::string p = "  fold point  ";
    if (c.PLI_estimates >= 2) {
      p += value_with_sd(double(c.PLI), c.PLI_sd, 2) + "  (mean of " +
           std::to_string(c.PLI_estimates) + ")";
    } else {
      p += value_with_sd(double(c.PLI), std::nullopt, 2);
    }
    notes.push_back(p);
  }
  notes.push_back("  \u03b1-iron zero  " + value_with_sd(c.alpha_zero, c.alpha_zero_sd, 4) +
                  " mm/s");
  if (c.nonlinearity)
    notes.push_back("  non-linearity at the ends  " +
                    value_with_sd(c.nonlinearity->ends, c.nonlinearity->ends_sd, 4) + " mm/s");
}

// The scale of an unfolded fit: the fold point, each half's step, the ratio
// and the offset of the second half (a value held by fit= has a deviation of
// 0 and shows as fixed), and each half's QUI2.
void unfold_notes(const UnfoldResult& u, std::vector<std::string>& notes) {
  const double cn = u.first_CN;
  const bool ratio_fitted = u.ratio_sd > 0.0f;
  notes.push_back("unfolded halves, fold point " + printf_string("%.2f", double(u.PLI)));
  notes.push_back("  first step  " + printf_string("%.7f", cn) + " mm/s");
  notes.push_back("  second step  " + fit_value(u.ratio * u.first_CN, ratio_fitted,
                                                u.ratio_sd * std::fabs(u.first_CN), 7, "mm/s"));
  notes.push_back("  ratio  " + fit_value(u.ratio, ratio_fitted, u.ratio_sd, 5));
  notes.push_back("  offset  " + fit_value(u.offset, u.offset_sd > 0.0f, u.offset_sd, 4, "mm/s"));
  notes.push_back("  QUI2 of the halves  " + printf_string("%.5f", double(u.QUI2_first)) + ", " +
                  printf_string("%.5f", double(u.QUI2_second)));
}

// A fold in pairs: the whole point of the pairs, the fold point with its
// deviation (held when the FOLD line gave it), the search's, and the channels
// left without a pair.
void paired_fold_notes(const PairedFoldResult& f, std::vector<std::string>& notes) {
  notes.push_back("folded in pairs, channel i with " + std::to_string(f.P) + " - i");
  // A fold point taken from a calibration is shown with the block's own, on a
  // line of its own.
  const std::string beside =
      f.carried ? "calibration's" : "search " + printf_string("%.2f", double(f.searched));
  notes.push_back("  fold point  " + fit_value(f.PLI, !f.given, f.PLI_sd, 3) + "  (" + beside +
                  ")");
  if (f.carried && f.own_sd > 0.0f)
    notes.push_back("  own fold point  " + fit_value(f.own, true, f.own_sd, 3));
  if (f.from_axis) notes.push_back("  pairs from the turning point of the velocity axis");
  if (f.unpaired > 0)
    notes.push_back("  " + std::to_string(f.unpaired) + " channels without a pair, not fitted");
}

}  // namespace

PlotData plot_data(const Records& r, const BlockResult& b, const BlockSpectra& s) {
  PlotData d;
  // The whole title line: the report keeps its first 64 characters.
  d.title = trim_right(b.title_line.empty() ? b.title : b.title_line);
  if (d.title.empty()) d.title = "(no title)";
  const int dof = r.un.N - r.un.NP;
  d.subtitle = "Block " + std::to_string(b.number) + "      N = " + std::to_string(r.un.N) +
               " channels      " + std::to_string(b.fit.passes) + " passes      ";
  d.subtitle += dof > 0 ? "QUI2 = " + printf_string("%.5f", static_cast<double>(r.fig.QUI2))
                        : "QUI2 not defined (N - NP = " + std::to_string(dof) + ")";
  if (b.fit.cut()) d.subtitle += "      stopped at the pass limit";
  if (s.reconstructed) d.subtitle += "      points rebuilt from the difference spectrum";

  double base = r.un.B(b.layout.base_line());
  d.y_label = "transmission (counts / base line)";
  if (!(std::isfinite(base) && base > 0.0)) {
    base = 1.0;
    d.y_label = "counts";
  }

  const std::size_t n = s.velocity.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double y = s.experimental[i];
    const double c = s.calculated[i];
    d.velocity.push_back(s.velocity[i]);
    d.experimental.push_back(y / base);
    d.error.push_back(y > 0.0 ? std::sqrt(y) / base : kNaN);
    d.calculated.push_back(c / base);
    d.residual.push_back(y > 0.0 ? (y - c) / std::sqrt(y) : kNaN);
  }
  // Under a curved base line each subspectrum is drawn under that line.
  const Blockv& v = r.blockv;
  for (const auto& comp : s.components) {
    std::vector<double> curve;
    for (std::size_t i = 0; i < comp.size(); ++i) {
      const double f =
          v.curved ? double(base_line_factor(v.V(kP1), v.V(kP2), static_cast<int>(i) + 1, r.un.N))
                   : 1.0;
      curve.push_back(f * (base - static_cast<double>(comp[i])) / base);
    }
    d.components.push_back(std::move(curve));
  }
  const int NS = static_cast<int>(s.components.size());
  const bool series = r.comp.NS1 >= 1 && r.comp.NS1 <= r.comp.NS2 && r.comp.NS2 <= NS;
  for (int l = 1; l <= NS; ++l) {
    if (series && l == r.comp.NS1) {
      d.legend.push_back(series_entry(r, b.alpha_zero));
      l = r.comp.NS2;
    } else {
      d.legend.push_back(legend_entry(r, l, b.alpha_zero));
    }
  }

  if (v.curved) {
    d.notes.push_back("base line \u00d7 (1 + P1 u + P2 u\u00b2)");
    d.notes.push_back("  P1 " + fit_value(v.V(kP1), v.NBV(kP1) == 1, v.SIGV(kP1), 5));
    d.notes.push_back("  P2 " + fit_value(v.V(kP2), v.NBV(kP2) == 1, v.SIGV(kP2), 5));
  }
  if (v.thick) thick_notes(v, d.notes);
  if (b.calibration) calibration_notes(*b.calibration, d.notes);
  if (b.unfold) unfold_notes(*b.unfold, d.notes);
  if (b.paired_fold) paired_fold_notes(*b.paired_fold, d.notes);

  // What the checks after the fit found, a note each.
  for (const FitWarning& w : b.warnings) d.notes.push_back(warning_note(w));

  // Zones of consecutive excluded channels, each channel half a step wide on
  // either side of its velocity.
  const double half = 0.5 * static_cast<double>(r.gra.CN);
  for (std::size_t i = 0; i < n; ++i) {
    if (s.weight[i] != 0.0f) continue;
    std::size_t j = i;
    while (j + 1 < n && s.weight[j + 1] == 0.0f) ++j;
    d.excluded.emplace_back(d.velocity[i] - half, d.velocity[j] + half);
    i = j;
  }
  return d;
}

std::string x_axis_label(const std::string& name, const std::string& unit) {
  const std::string n = name.empty() ? std::string("x") : name;
  return unit.empty() ? n : n + " (" + unit + ")";
}

PlotData series_plot_data(const SeriesPicture& s) {
  PlotData d;
  d.title = "Series of blocks " + std::to_string(s.first) + " to " + std::to_string(s.last) + ": " +
            s.value_name;
  bool against_x = !s.points.empty();
  for (const SeriesPoint& p : s.points) against_x = against_x && p.x.has_value();
  d.x_whole = !against_x;
  d.x_label = against_x ? x_axis_label(s.x_name, s.x_unit) : "block";
  d.y_label = s.value;
  d.residual_label = "(value - mean) / deviation";
  d.points_label = "value, bars \u00b1 deviation";
  d.line_label = "mean weighted by the deviations";
  // The mean weighted by the deviations, when every block has one.
  double sw = 0.0;
  double swx = 0.0;
  for (const SeriesPoint& p : s.points) {
    d.velocity.push_back(against_x ? *p.x : static_cast<double>(p.block));
    d.experimental.push_back(p.value);
    d.error.push_back(p.sd);
    const double w = p.sd > 0.0 ? 1.0 / (p.sd * p.sd) : 0.0;
    sw += w;
    swx += w * p.value;
  }
  double mean = sw > 0.0 ? swx / sw : 0.0;
  if (!(sw > 0.0) && !d.experimental.empty()) {
    for (const double x : d.experimental) mean += x / static_cast<double>(d.experimental.size());
  }
  d.subtitle = std::to_string(d.velocity.size()) + " blocks   mean " + printf_string("%.6g", mean);
  for (std::size_t i = 0; i < d.velocity.size(); ++i) {
    d.calculated.push_back(mean);
    d.residual.push_back(d.error[i] > 0.0 ? (d.experimental[i] - mean) / d.error[i] : kNaN);
  }
  return d;
}

}  // namespace hf::view
