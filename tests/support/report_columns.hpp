// The fixed columns of the report's table of fitted values. Subspectrum l has
// the row "('SPECTRE ',I2,2X,2F7.3,F12.3,7F9.3)" of its ten values DI GA H1
// SQ CH ETA TETA GAMA BETA ALFA and under it "('ECART TYPE  ',10E9.2,/)" of
// their standard deviations; with line widths of its own follow the header
// GVT(1) .. GVT(8), the widths "(13X,8(8X,F6.4))" and their deviations
// "('ECART TYPE  ',8(2X,E9.3),/)". A block's QUI2 stands in
// "(/,/,60X,'QUI2 =',F13.8)".
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace hf::test {

// A field of a line without its blanks ("" past the end of the line).
inline std::string field(const std::string& line, std::size_t at, std::size_t width) {
  if (at >= line.size()) return "";
  const std::string f = line.substr(at, width);
  const std::size_t a = f.find_first_not_of(' ');
  return a == std::string::npos ? "" : f.substr(a, f.find_last_not_of(' ') - a + 1);
}

// Columns of the ten values in a "SPECTRE" row (index k = 1..10).
inline constexpr std::size_t kValueAt[11] = {0, 12, 19, 26, 38, 47, 56, 65, 74, 83, 92};
inline constexpr std::size_t kValueWidth[11] = {0, 7, 7, 12, 9, 9, 9, 9, 9, 9, 9};

// One subspectrum's rows of the table, as printed.
struct SubspectrumRows {
  std::string values;                // the "SPECTRE" row
  std::string sigmas;                // the "ECART TYPE" row under it ("" if none)
  std::string widths, width_sigmas;  // "" without widths of its own

  // The subspectrum number printed after "SPECTRE".
  int number() const { return std::atoi(field(values, 8, 2).c_str()); }

  // Value and deviation of parameter k (1..10), as printed.
  std::string value_text(int k) const {
    const auto i = static_cast<std::size_t>(k);
    return field(values, kValueAt[i], kValueWidth[i]);
  }
  std::string sigma_text(int k) const {
    return field(sigmas, 12 + 9 * static_cast<std::size_t>(k - 1), 9);
  }
  double value(int k) const { return std::atof(value_text(k).c_str()); }
  double sigma(int k) const { return std::atof(sigma_text(k).c_str()); }

  // Width j (1..8) and its deviation.
  double width(int j) const {
    return std::atof(field(widths, 21 + 14 * static_cast<std::size_t>(j - 1), 6).c_str());
  }
  double width_sigma(int j) const {
    return std::atof(field(width_sigmas, 14 + 11 * static_cast<std::size_t>(j - 1), 9).c_str());
  }
};

// The rows of every "SPECTRE" line in the report's lines, block after block.
inline std::vector<SubspectrumRows> subspectrum_rows(const std::vector<std::string>& lines) {
  auto starts = [&lines](std::size_t i, const char* head) {
    return i < lines.size() && lines[i].rfind(head, 0) == 0;
  };
  std::vector<SubspectrumRows> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!starts(i, "SPECTRE ")) continue;
    SubspectrumRows s{lines[i], "", "", ""};
    if (starts(i + 1, "ECART TYPE  ")) {
      s.sigmas = lines[i + 1];
      // After the blank line that ends the deviations: header, blank line,
      // widths, deviations.
      if (i + 6 < lines.size() && lines[i + 3].find("GVT(1)") != std::string::npos &&
          starts(i + 6, "ECART TYPE  ")) {
        s.widths = lines[i + 5];
        s.width_sigmas = lines[i + 6];
      }
    }
    out.push_back(s);
  }
  return out;
}

// Every QUI2 the report's lines give, as printed.
inline std::vector<std::string> qui2_texts(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    const std::size_t q = line.find("QUI2 =");
    if (q != std::string::npos) out.push_back(field(line, q + 6, std::string::npos));
  }
  return out;
}

}  // namespace hf::test
