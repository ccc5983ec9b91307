// Hand-made block descriptions for the writer and JSON tests: a small block
// and one that holds every part a block can have.
#pragma once

#include <vector>

#include "block/block_description.hpp"

namespace hf::test {

// One own subspectrum, 16 channels in layout 1, counts 1000..1015.
inline BlockDescription small_block() {
  BlockDescription b;
  b.title = "IRON";
  b.layout = {16, 8, 0, 1, 513};
  b.scale = {0.078125f, 1, 0, 0, 0.0f};
  HyperfineRecords h;
  h.values = {-0.11f, 0.12f, 150000.0f, 0.0f, 330.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  h.NB = {1, 1, 1, 0, 1, 0, 0, 0, 0, 0};
  b.subspectra.push_back({std::nullopt, h});
  for (int k = 0; k < 16; ++k) b.counts.counts.push_back(1000 + k);
  return b;
}

// Every part: keyword lines whose values need quotes, a distribution series
// (NS1 = 2, NS2 = 3) between an own subspectrum with IOGV = 3 and another, a
// background from a FILE line whose path holds blanks, reals at the edges of
// single precision, counts in layout 2.
inline BlockDescription full_block() {
  BlockDescription b;
  b.title = "  FULL BLOCK: SERIES, WIDTHS, BACKGROUND 'QUOTED' \"TOO\"";
  b.keywords = {
      {"THICK", {}, {{"gs", "0.1"}, {"fit", "gs,fs"}}},
      {"Calibration", {}, {{"source", "Co in Rh"}, {"save", "it's.cal"}, {"shift", ""}}},
      {"SERIES", {}, {{"share", "a=b \"c\""}, {"show", "CH:2"}}},
  };
  b.layout = {12, 5, 0, 2, 513};
  b.scale = {-0.0f, 4, 2, 3, 3.4028235e38f};
  for (int k = 0; k < 20; ++k) b.IOPT[static_cast<std::size_t>(k)] = k % 3;
  b.IOPT[3] = 2;  // a background
  b.IOPT[9] = 0;  // counts
  b.IZ = {120, 140, 0, 0, 0, 0, 0, 0, 0, -1};
  HyperfineRecords first;
  first.values = {1e-06f, 0.1f, 100000.0f, -0.25f, 1e-45f, 0.5f, 90.0f, 45.5f, 1e10f, -180.0f};
  first.MONOC = 1;
  first.NB = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  first.IOGV = 3;
  first.widths = WidthRecord{{1, 0, 1, 0, 0, 0, 0, 1}, {0.1f, 0.2f, 0, 0, 0, 0, 0, 7e-3f}};
  DistributionRecords d;
  d.values = {0.3f, -0.01f, 0.15f, 20000.0f, 0.0f, 0.0f, 100.0f, 25.0f, 0, 0, 0, 0, 0};
  d.MONOC0 = 0;
  d.NB0 = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  HyperfineRecords last;
  last.values = {0.4f, 0.15f, 180000.0f, -0.15f, 505.0f, 0, 0, 0, 0, 0};
  last.NB = {1, 2, 1, 1, 1, 0, 0, 0, 0, 0};
  b.subspectra = {{std::nullopt, first}, {d, std::nullopt}, {}, {std::nullopt, last}};
  b.background_title = "SOURCE HOLDER";
  b.background.file = KeywordLine{"FILE", {"holder run 3.txt"}, {{"skip", "2"}}};
  // Three lines of NCC = 5 for NCAN = 12, the widest counts of layout 2's fields.
  b.counts.counts = {1000555, 1000091, -1000705, 99999999, 0, 1, 2, 3, 4, 5, 6, 7, -9999999, 8, 9};
  return b;
}

}  // namespace hf::test
