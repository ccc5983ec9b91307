// Drawing of the picture of a block with cairo: one drawing routine for both
// the SVG and the PNG surface. Axes, ticks, legend and layout are laid out
// here from the measured sizes of the labels.
#include "view/plot.hpp"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string_view>

#include "text/errors.hpp"
#include "text/out_file.hpp"
#include "view/axis.hpp"

namespace hf::view {

namespace {

struct Rgb {
  double r, g, b;
};

// Colours of single subspectra, clear of one another and of the red of the
// calculated spectrum.
constexpr Rgb kPalette[9] = {{0.12, 0.47, 0.71}, {0.17, 0.63, 0.17}, {1.00, 0.50, 0.05},
                             {0.58, 0.40, 0.74}, {0.55, 0.34, 0.29}, {0.89, 0.47, 0.76},
                             {0.74, 0.74, 0.13}, {0.09, 0.75, 0.81}, {0.50, 0.50, 0.50}};
constexpr Rgb kInk = {0.10, 0.10, 0.10};
constexpr Rgb kFit = {0.80, 0.05, 0.10};
constexpr Rgb kGrid = {0.90, 0.90, 0.90};
constexpr Rgb kZone = {0.86, 0.86, 0.86};
constexpr Rgb kBar = {0.55, 0.55, 0.55};

constexpr double kTitleSize = 20.0;
constexpr double kTextSize = 14.0;
constexpr double kTickSize = 13.0;
constexpr double kLegendSize = 13.0;
constexpr double kLegendWidth = 330.0;
constexpr double kMargin = 16.0;

// Colour k of a ramp of n hues from blue to green.
Rgb ramp(std::size_t k, std::size_t n) {
  const double h = n > 1 ? 4.0 - 2.0 * static_cast<double>(k) / static_cast<double>(n - 1) : 4.0;
  const double x = 1.0 - std::fabs(std::fmod(h, 2.0) - 1.0);
  const double c = 0.75;
  const double m = 0.1;
  const int sector = static_cast<int>(h);
  const double rgb[6][3] = {{c, x * c, 0}, {x * c, c, 0}, {0, c, x * c},
                            {0, x * c, c}, {x * c, 0, c}, {c, 0, x * c}};
  const auto& s = rgb[std::min(sector, 5)];
  return {s[0] + m, s[1] + m, s[2] + m};
}

// Colour of every component: a ramp along a distribution series, the palette
// for the other subspectra (after its blue and green when there is a series),
// a ramp over all of them when they are too many for the palette.
std::vector<Rgb> component_colours(const PlotData& d) {
  std::vector<Rgb> c(d.components.size(), kPalette[0]);
  std::size_t singles = 0;
  bool series = false;
  for (const auto& e : d.legend) {
    singles += e.count == 1 ? 1 : 0;
    series = series || e.count > 1;
  }
  const std::size_t offset = series ? 2 : 0;
  if (singles + offset > 9) {
    for (std::size_t l = 0; l < c.size(); ++l) c[l] = ramp(l, c.size());
    return c;
  }
  std::size_t next = offset;
  for (const auto& e : d.legend) {
    for (std::size_t k = 0; k < e.count && e.first + k < c.size(); ++k) {
      c[e.first + k] = e.count > 1 ? ramp(k, e.count) : kPalette[next];
    }
    if (e.count == 1) ++next;
  }
  return c;
}

void colour(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// Titles come from the control file as bytes, which need not be UTF-8 (a
// Latin-1 title): cairo draws only UTF-8, so every byte that does not start a
// well-formed character (shortest form, no surrogate, at most U+10FFFF)
// becomes U+FFFD.
std::string utf8(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      n = 1;
      cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
      cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      cp = c & 0x07u;
    }
    bool ok = n > 0 && i + n <= s.size();
    for (std::size_t k = 1; ok && k < n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      ok = (t & 0xC0u) == 0x80u;
      cp = (cp << 6) | (t & 0x3Fu);
    }
    const char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && cp >= least[n] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (ok) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\uFFFD";
      ++i;
    }
  }
  return out;
}

void font(cairo_t* cr, double size, bool bold = false) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

double text_width(cairo_t* cr, const std::string& s) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, utf8(s).c_str(), &e);
  return e.x_advance;
}

// Writes s with its reference point at (x, y): ax 0 left, 0.5 centre, 1 right;
// ay 0 on the base line, 0.5 centred on the digits' height.
void text(cairo_t* cr, double x, double y, const std::string& s, double ax, double ay = 0.0) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, "0", &e);
  cairo_move_to(cr, x - ax * text_width(cr, s), y - ay * e.y_bearing);
  cairo_show_text(cr, utf8(s).c_str());
}

// The title in the width given: at the title's size when it fits, smaller
// down to the size of the legend otherwise, and beyond that cut with an
// ellipsis (the JSON holds it whole). Leaves the font set.
std::string fit_title(cairo_t* cr, const std::string& title, double width) {
  font(cr, kTitleSize, true);
  const double w = text_width(cr, title);
  if (w <= width) return title;
  font(cr, std::max(kLegendSize, std::floor(kTitleSize * width / w)), true);
  std::string t = utf8(title);
  if (text_width(cr, t) <= width) return t;
  while (!t.empty() && text_width(cr, t + "\u2026") > width) {
    // The last character: its continuation bytes, then its first.
    while ((static_cast<unsigned char>(t.back()) & 0xC0u) == 0x80u) t.pop_back();
    t.pop_back();
  }
  return t + "\u2026";
}

struct Box {
  double left, top, right, bottom;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};

void clip_to(cairo_t* cr, const Box& b) {
  cairo_rectangle(cr, b.left, b.top, b.width(), b.height());
  cairo_clip(cr);
}

// A polyline through the finite points, broken where a value is missing.
void polyline(cairo_t* cr, const Mapping& mx, const Mapping& my, const std::vector<double>& x,
              const std::vector<double>& y) {
  bool open = false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!std::isfinite(y[i])) {
      open = false;
      continue;
    }
    if (open) {
      cairo_line_to(cr, mx(x[i]), my(y[i]));
    } else {
      cairo_move_to(cr, mx(x[i]), my(y[i]));
      open = true;
    }
  }
  cairo_stroke(cr);
}

void points(cairo_t* cr, const Mapping& mx, const Mapping& my, const std::vector<double>& x,
            const std::vector<double>& y, double radius) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!std::isfinite(y[i])) continue;
    cairo_new_sub_path(cr);
    cairo_arc(cr, mx(x[i]), my(y[i]), radius, 0.0, 2.0 * std::numbers::pi);
  }
  cairo_fill(cr);
}

void zones(cairo_t* cr, const Box& b, const Mapping& mx, const PlotData& d) {
  colour(cr, kZone);
  for (const auto& [v0, v1] : d.excluded) {
    const double x0 = std::max(b.left, mx(v0));
    const double x1 = std::min(b.right, mx(v1));
    if (x1 > x0) cairo_rectangle(cr, x0, b.top, x1 - x0, b.height());
  }
  cairo_fill(cr);
}

// Grid lines at the ticks, the frame, the tick marks and (for the y axis and,
// when labels_x, the x axis) their labels.
void frame(cairo_t* cr, const Box& b, const Axis& ax, const Axis& ay, bool labels_x) {
  const Mapping mx = map_axis(ax, b.left, b.right);
  const Mapping my = map_axis(ay, b.bottom, b.top);
  cairo_set_line_width(cr, 1.0);
  font(cr, kTickSize);
  for (double t : ay.ticks) {
    colour(cr, kInk);
    cairo_move_to(cr, b.left - 5.0, my(t));
    cairo_line_to(cr, b.left, my(t));
    cairo_stroke(cr);
    text(cr, b.left - 8.0, my(t), tick_label(ay, t), 1.0, 0.5);
  }
  for (double t : ax.ticks) {
    colour(cr, kInk);
    cairo_move_to(cr, mx(t), b.bottom);
    cairo_line_to(cr, mx(t), b.bottom + 5.0);
    cairo_stroke(cr);
    if (labels_x) text(cr, mx(t), b.bottom + 8.0, tick_label(ax, t), 0.5, 1.0);
  }
  colour(cr, kInk);
  cairo_set_line_width(cr, 1.2);
  cairo_rectangle(cr, b.left, b.top, b.width(), b.height());
  cairo_stroke(cr);
}

void grid(cairo_t* cr, const Box& b, const Axis& ax, const Axis& ay) {
  const Mapping mx = map_axis(ax, b.left, b.right);
  const Mapping my = map_axis(ay, b.bottom, b.top);
  colour(cr, kGrid);
  cairo_set_line_width(cr, 1.0);
  for (double t : ay.ticks) {
    cairo_move_to(cr, b.left, my(t));
    cairo_line_to(cr, b.right, my(t));
  }
  for (double t : ax.ticks) {
    cairo_move_to(cr, mx(t), b.top);
    cairo_line_to(cr, mx(t), b.bottom);
  }
  cairo_stroke(cr);
}

double widest_label(cairo_t* cr, const Axis& a) {
  double w = 0.0;
  for (double t : a.ticks) w = std::max(w, text_width(cr, tick_label(a, t)));
  return w;
}

// Range of what the upper panel shows: points with their bars, fit, components.
std::pair<double, double> upper_range(const PlotData& d) {
  std::vector<double> all;
  for (std::size_t i = 0; i < d.experimental.size(); ++i) {
    const double e = std::isfinite(d.error[i]) ? d.error[i] : 0.0;
    all.push_back(d.experimental[i] - e);
    all.push_back(d.experimental[i] + e);
    all.push_back(d.calculated[i]);
  }
  for (const auto& c : d.components) all.insert(all.end(), c.begin(), c.end());
  const auto r = finite_range(all);
  if (!r) return {0.0, 1.0};
  const double pad = 0.03 * (r->second - r->first);
  return {r->first - pad, r->second + pad};
}

// A legend sample: a line, a dot with its bar, or a shaded box, 24 wide.
void sample(cairo_t* cr, double x, double y, char kind, Rgb c, double width) {
  colour(cr, c);
  if (kind == 'l') {
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + 24.0, y);
    cairo_stroke(cr);
  } else if (kind == 'p') {
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, x + 12.0, y - 7.0);
    cairo_line_to(cr, x + 12.0, y + 7.0);
    colour(cr, kBar);
    cairo_stroke(cr);
    colour(cr, c);
    cairo_arc(cr, x + 12.0, y, 2.6, 0.0, 2.0 * std::numbers::pi);
    cairo_fill(cr);
  } else {
    cairo_rectangle(cr, x, y - 7.0, 24.0, 14.0);
    cairo_fill(cr);
  }
}

// Writes s from (x, y) within the width given: smaller than the font set, of
// size `size`, when it would run beyond it (a long value, a long note), never
// below 9 points.
void text_within(cairo_t* cr, double x, double y, const std::string& s, double width, double size) {
  const double w = text_width(cr, s);
  cairo_save(cr);
  if (w > width) cairo_set_font_size(cr, std::max(9.0, size * width / w));
  text(cr, x, y, s, 0.0);
  cairo_restore(cr);
}

void legend(cairo_t* cr, const Box& b, const PlotData& d, const std::vector<Rgb>& colours) {
  font(cr, kLegendSize);
  const double line = 1.45 * kLegendSize;
  double y = b.top + line;
  const double x = b.left;
  const double inner = b.width() - 32.0;  // beside the samples
  auto row = [&](char kind, Rgb c, double w, const std::string& s) {
    sample(cr, x, y - 0.35 * kLegendSize, kind, c, w);
    colour(cr, kInk);
    text_within(cr, x + 32.0, y, s, inner, kLegendSize);
    y += line;
  };
  row('p', kInk, 1.0, d.points_label);
  row('l', kFit, 2.2, d.line_label);
  if (!d.excluded.empty()) row('z', kZone, 1.0, "excluded zone");
  for (const auto& s : d.notes) {
    text_within(cr, x, y, s, b.width(), kLegendSize);
    y += line;
  }
  y += 0.5 * line;

  const std::size_t ns = d.components.size();
  for (std::size_t k = 0; k < d.legend.size(); ++k) {
    const LegendEntry& e = d.legend[k];
    // Room for this entry and for the closing line about those left out.
    const double need = static_cast<double>(e.lines.size() + 1) * line + 0.4 * line;
    if (y + need + line > b.bottom && k + 1 < d.legend.size()) {
      colour(cr, kInk);
      text(cr, x, y, "... " + std::to_string(ns - e.first) + " more subspectra: see the report",
           0.0);
      break;
    }
    font(cr, kLegendSize, true);
    if (e.count > 1) {
      // A series: its first, middle and last colours side by side.
      for (std::size_t p = 0; p < 3; ++p) {
        const std::size_t l = e.first + p * (e.count - 1) / 2;
        colour(cr, colours[l]);
        cairo_rectangle(cr, x + 8.0 * static_cast<double>(p), y - 0.35 * kLegendSize - 1.5, 8.0,
                        3.0);
        cairo_fill(cr);
      }
      colour(cr, kInk);
      text(cr, x + 32.0, y, e.heading, 0.0);
      y += line;
    } else {
      row('l', colours[e.first], 1.6, e.heading);
    }
    font(cr, kLegendSize);
    for (const auto& s : e.lines) {
      text_within(cr, x + 32.0, y, s, inner, kLegendSize);
      y += line;
    }
    y += 0.4 * line;
  }
}

void draw(cairo_t* cr, const PlotData& d) {
  const double W = kPictureWidth;
  const double H = kPictureHeight;
  colour(cr, {1.0, 1.0, 1.0});
  cairo_paint(cr);
  // Round joins: a sharp line minimum would otherwise overshoot as a spike.
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);

  // Title and subtitle.
  colour(cr, kInk);
  text(cr, kMargin + 4.0, 34.0, fit_title(cr, d.title, W - 2.0 * kMargin - 4.0), 0.0);
  font(cr, kTextSize);
  text(cr, kMargin + 4.0, 58.0, d.subtitle, 0.0);

  // Panels: the spectrum over about three quarters of the height, the
  // residuals below it, sharing the velocity axis.
  const double top = 80.0;
  const double bottom = H - 64.0;
  const double gap = 14.0;
  const double upper_h = 0.74 * (bottom - top - gap);
  Box up{0.0, top, W - kLegendWidth - 2.0 * kMargin, top + upper_h};
  Box lo{0.0, up.bottom + gap, up.right, bottom};

  // About one tick every 45 points of height.
  const auto [ulo, uhi] = upper_range(d);
  const Axis ay = choose_axis(ulo, uhi, std::max(5, static_cast<int>(up.height() / 45.0)), true);
  const auto rr = finite_range(d.residual);
  const double rmax = rr ? std::max(std::fabs(rr->first), std::fabs(rr->second)) : 1.0;
  const Axis ar = choose_axis(-rmax, rmax, std::max(5, static_cast<int>(lo.height() / 24.0)), true);

  font(cr, kTickSize);
  const double label_w = std::max(widest_label(cr, ay), widest_label(cr, ar));
  up.left = lo.left = kMargin + kTextSize + 16.0 + label_w;

  // Velocity axis: as many ticks as fit side by side with room between labels.
  // Half a mean spacing beyond the first and last point (a channel's half
  // width for a spectrum).
  const auto xr = finite_range(d.velocity);
  const double v0 = xr ? xr->first : -1.0;
  const double v1 = xr ? xr->second : 1.0;
  const double half = d.velocity.size() > 1 && v1 > v0
                          ? 0.5 * (v1 - v0) / static_cast<double>(d.velocity.size() - 1)
                          : 0.5;
  Axis ax;
  for (int m = 15; m >= 5; --m) {
    ax = choose_axis(v0 - half, v1 + half, m, false, d.x_whole);
    if (static_cast<double>(ax.ticks.size()) * (widest_label(cr, ax) + 24.0) <= up.width()) break;
  }

  const Mapping mx = map_axis(ax, up.left, up.right);
  const Mapping my = map_axis(ay, up.bottom, up.top);
  const Mapping mr = map_axis(ar, lo.bottom, lo.top);

  // Upper panel.
  cairo_save(cr);
  clip_to(cr, up);
  zones(cr, up, mx, d);
  grid(cr, up, ax, ay);
  colour(cr, kBar);
  cairo_set_line_width(cr, 1.0);
  for (std::size_t i = 0; i < d.velocity.size(); ++i) {
    if (!std::isfinite(d.error[i]) || !std::isfinite(d.experimental[i])) continue;
    cairo_move_to(cr, mx(d.velocity[i]), my(d.experimental[i] - d.error[i]));
    cairo_line_to(cr, mx(d.velocity[i]), my(d.experimental[i] + d.error[i]));
  }
  cairo_stroke(cr);
  colour(cr, kInk);
  points(cr, mx, my, d.velocity, d.experimental, 2.3);
  colour(cr, kFit);
  cairo_set_line_width(cr, 2.4);
  polyline(cr, mx, my, d.velocity, d.calculated);
  // Over the calculated spectrum, thinner: a subspectrum that makes up the
  // whole spectrum stays visible.
  cairo_set_line_width(cr, 1.2);
  const std::vector<Rgb> colours = component_colours(d);
  for (std::size_t l = 0; l < d.components.size(); ++l) {
    colour(cr, colours[l]);
    polyline(cr, mx, my, d.velocity, d.components[l]);
  }
  cairo_restore(cr);
  frame(cr, up, ax, ay, false);

  // Lower panel: residuals about their zero line.
  cairo_save(cr);
  clip_to(cr, lo);
  zones(cr, lo, mx, d);
  grid(cr, lo, ax, ar);
  colour(cr, kFit);
  cairo_set_line_width(cr, 1.2);
  cairo_move_to(cr, lo.left, mr(0.0));
  cairo_line_to(cr, lo.right, mr(0.0));
  cairo_stroke(cr);
  colour(cr, kInk);
  points(cr, mx, mr, d.velocity, d.residual, 2.0);
  cairo_restore(cr);
  frame(cr, lo, ax, ar, true);

  // Axis titles.
  colour(cr, kInk);
  font(cr, kTextSize);
  text(cr, 0.5 * (lo.left + lo.right), lo.bottom + 48.0, d.x_label, 0.5);
  for (const auto& [box, label] : {std::pair{up, d.y_label}, std::pair{lo, d.residual_label}}) {
    cairo_save(cr);
    cairo_translate(cr, kMargin + kTextSize, 0.5 * (box.top + box.bottom));
    cairo_rotate(cr, -0.5 * std::numbers::pi);
    text(cr, 0.0, 0.0, label, 0.5);
    cairo_restore(cr);
  }

  legend(cr, {up.right + 2.0 * kMargin, top, W - kMargin, bottom}, d, colours);
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// Cairo's writer into an open file: a failed write stops the drawing with a
// write error, and the file keeps the system's reason.
cairo_status_t write_to(void* closure, const unsigned char* data, unsigned int length) {
  auto& f = *static_cast<OutFile*>(closure);
  f.write(reinterpret_cast<const char*>(data), length);
  return f ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// A failure of the drawing into path: the failure of its file f when it has
// one (with the system's reason), otherwise cairo's.
void check(cairo_status_t status, const std::string& path, const OutFile* f) {
  if (status == CAIRO_STATUS_SUCCESS) return;
  if (f != nullptr) f->check();
  throw OutputError(path, cairo_status_to_string(status));
}

void render(cairo_surface_t* s, const PlotData& d, const std::string& path, const OutFile* f) {
  check(cairo_surface_status(s), path, f);
  Context cr(cairo_create(s));
  draw(cr.get(), d);
  check(cairo_status(cr.get()), path, f);
}

cairo_status_t append(void* text, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(text)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// cairo numbers the surfaces of the whole process and writes the number of
// the page into the SVG (<g id="surfaceN">), so that a picture would depend on
// the pictures drawn before it, in its run or in another run of the process.
// The page is numbered 1, as in a process that draws this picture alone.
void number_page(std::string& svg) {
  const std::string key = "<g id=\"surface";
  const std::size_t at = svg.find(key);
  if (at == std::string::npos) return;
  const std::size_t from = at + key.size();
  svg.replace(from, svg.find('"', from) - from, "1");
}

}  // namespace

void draw_plot(const PlotData& d, const std::string& svg_path, const std::string& png_path) {
  // Both pictures are drawn in memory first: a picture that cannot be drawn
  // leaves no file.
  std::string text;
  {
    Surface svg(cairo_svg_surface_create_for_stream(append, &text, kPictureWidth, kPictureHeight));
    render(svg.get(), d, svg_path, nullptr);
    cairo_surface_finish(svg.get());
    check(cairo_surface_status(svg.get()), svg_path, nullptr);
  }
  number_page(text);
  {
    OutFile f(svg_path);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    f.close();
  }
  Surface png(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPictureWidth, kPictureHeight));
  render(png.get(), d, png_path, nullptr);
  OutFile f(png_path);
  check(cairo_surface_write_to_png_stream(png.get(), write_to, &f), png_path, &f);
  f.close();
}

void release_drawing_caches() {
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace hf::view
