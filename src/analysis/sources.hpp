// The sources a velocity calibration knows by name: 57Co diffused into a
// metal matrix, with the isomer shift of alpha-iron measured against each at
// room temperature. The shift only tells the direction of the velocity; the
// zero of the isomer shifts is what the calibration measures.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace hf {

struct SourceMatrix {
  std::string_view key;     // as written after source=, in any case
  std::string_view name;    // in the report
  double alpha_iron_shift;  // mm/s
};

// Rounded to 0.01 mm/s, as the tables of source matrices agree to that.
inline constexpr SourceMatrix kSourceMatrices[] = {
    {"rh", "57CO IN RH", -0.11}, {"pd", "57CO IN PD", -0.18}, {"cu", "57CO IN CU", -0.23},
    {"pt", "57CO IN PT", -0.35}, {"cr", "57CO IN CR", 0.15},  {"fe", "57CO IN FE", 0.0},
};

inline constexpr auto kSourceKeys = [] {
  std::array<std::string_view, std::size(kSourceMatrices)> keys{};
  for (std::size_t k = 0; k < keys.size(); ++k) keys[k] = kSourceMatrices[k].key;
  return keys;
}();

// The source of the list whose key is `key` (as the keyword table stores it).
inline std::optional<SourceMatrix> source_matrix(std::string_view key) {
  for (const SourceMatrix& s : kSourceMatrices)
    if (s.key == key) return s;
  return std::nullopt;
}

}  // namespace hf
