// Picture of a fitted block: the spectrum with its fit and subspectra above,
// the residuals below, a legend beside them; written as SVG and PNG.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/records.hpp"
#include "report/block_result.hpp"
#include "view/spectra.hpp"

namespace hf::view {

// Size of the picture: pixels of the PNG, points of the SVG.
inline constexpr int kPictureWidth = 1400;
inline constexpr int kPictureHeight = 900;

// The legend of one subspectrum, or of the members of a distribution series:
// components first .. first + count - 1.
struct LegendEntry {
  std::size_t first = 0;
  std::size_t count = 1;
  std::string heading;             // "Subspectrum 2   31.4 %"
  std::vector<std::string> lines;  // "DI  0.112 ± 0.004 mm/s", ...
};

// What the picture shows, in picture units (velocity in mm/s, transmission as
// counts over the base line); values that cannot be drawn are NaN.
struct PlotData {
  std::string title;     // the block title
  std::string subtitle;  // block number, QUI2, ...
  std::string y_label;
  std::string x_label = "velocity (mm/s)";
  std::string residual_label = "residual / \u221aN";
  std::string points_label = "experimental, bars \u00b1\u221aN";  // the legend's rows
  std::string line_label = "calculated";
  bool x_whole = false;  // the x axis counts blocks: ticks on whole numbers only
  std::vector<double> velocity;
  std::vector<double> experimental;
  std::vector<double> error;  // half length of the error bar of each point
  std::vector<double> calculated;
  std::vector<std::vector<double>> components;      // each subspectrum alone under the base line
  std::vector<LegendEntry> legend;                  // covering the components in order
  std::vector<std::string> notes;                   // block values, under the legend's head
  std::vector<double> residual;                     // (experimental - calculated) / sqrt(counts)
  std::vector<std::pair<double, double>> excluded;  // velocity intervals of the excluded zones
};

// The picture of a block from its records and spectra.
PlotData plot_data(const Records& r, const BlockResult& b, const BlockSpectra& s);

// A fitted block of a series as the series picture shows it.
struct SeriesPoint {
  int block = 0;
  std::optional<double> x;  // its x value, when the SERIES line gives them
  double value = 0.0;
  double sd = 0.0;
};

// The picture of a series: one value of every fitted block, against the block
// numbers or against the x values of the SERIES line (x=, xname=, xunit=).
struct SeriesPicture {
  int first = 0;
  int last = 0;
  std::string value_name;  // "H1 of subspectrum 2"
  std::string value;       // "H1": the label of the value axis
  std::string x_name;      // empty: "x"
  std::string x_unit;      // empty for a quantity without unit
  std::vector<SeriesPoint> points;
};

// "T (K)", "x": the label of an axis of x values.
std::string x_axis_label(const std::string& name, const std::string& unit);

// What the picture of a series shows: the values with their deviations as
// bars, the mean weighted by the deviations (the plain mean when a block has
// none) as the line, and each value's distance from that mean in deviations
// below. Against the block numbers when no point has an x value.
PlotData series_plot_data(const SeriesPicture& s);

// Draws the picture into an SVG file and a PNG file. Throws OutputError naming
// a file that cannot be written.
void draw_plot(const PlotData& d, const std::string& svg_path, const std::string& png_path);

// Frees what the drawing library keeps between pictures (fonts found, glyphs)
// for the whole process, so that it ends with nothing held: only once no run
// of the process can draw any more.
void release_drawing_caches();

}  // namespace hf::view
