// A text as its lines, without their line ends.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace hf::test {

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream s(text);
  for (std::string line; std::getline(s, line);) v.push_back(line);
  return v;
}

}  // namespace hf::test
