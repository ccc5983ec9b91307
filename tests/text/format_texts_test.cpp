// Every format text written in the program's sources parses: a malformed one
// then fails here, not in the middle of a user's run. The sources are scanned
// for string literals (adjacent literals joined, as the compiler joins them)
// shaped like a format list: '(' and a descriptor, ..., ')'.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "text/format.hpp"

namespace {

namespace fs = std::filesystem;

struct Literal {
  std::string text;
  std::string where;  // file:line
};

// The string literals of a C++ source, adjacent ones joined. Comments and
// character literals are passed over; escapes are decoded for the few that
// appear in format texts (\' \" \\).
std::vector<Literal> string_literals(const std::string& src, const std::string& file) {
  std::vector<Literal> out;
  int line = 1;
  bool joinable = false;  // only blanks and comments since the last literal
  std::size_t i = 0;
  while (i < src.size()) {
    const char c = src[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
      while (i < src.size() && src[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
      i += 2;
      while (i + 1 < src.size() && !(src[i] == '*' && src[i + 1] == '/')) {
        if (src[i] == '\n') ++line;
        ++i;
      }
      i += 2;
    } else if (c == '\'') {
      // A character literal, or a digit separator inside a number.
      ++i;
      while (i < src.size() && src[i] != '\'') i += src[i] == '\\' ? 2 : 1;
      ++i;
      joinable = false;
    } else if (c == '"') {
      std::string text;
      const int start = line;
      ++i;
      while (i < src.size() && src[i] != '"') {
        if (src[i] == '\\' && i + 1 < src.size()) ++i;
        text += src[i++];
      }
      ++i;
      if (joinable && !out.empty()) {
        out.back().text += text;
      } else {
        out.push_back({text, file + ":" + std::to_string(start)});
      }
      joinable = true;
    } else {
      if (c != ' ' && c != '\t' && c != '\r') joinable = false;
      ++i;
    }
  }
  return out;
}

// A format list opens with a descriptor, a repeat count, a quote or a slash
// ("(no title)" in a picture is ordinary text).
bool looks_like_format(const std::string& s) {
  if (s.size() < 3 || s.front() != '(' || s.back() != ')') return false;
  const char c = s[1];
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'' || c == '/';
}

TEST(FormatTexts, EveryFormatInTheSourcesParses) {
  const fs::path top = fs::path(HF_SOURCE_DIR);
  int checked = 0;
  std::vector<std::string> failures;
  hf::FormatCache formats;
  for (const fs::path& dir : {top / "src", top / "tools"}) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      const fs::path& p = entry.path();
      if (p.extension() != ".cpp" && p.extension() != ".hpp") continue;
      std::ifstream f(p);
      std::stringstream ss;
      ss << f.rdbuf();
      for (const Literal& lit : string_literals(ss.str(), p.lexically_relative(top).string())) {
        if (!looks_like_format(lit.text)) continue;
        ++checked;
        try {
          formats.get(lit.text);
        } catch (const std::exception& e) {
          failures.push_back(lit.where + ": " + lit.text + ": " + e.what());
        }
      }
    }
  }
  // The scan must have found the program's format texts at all.
  EXPECT_GT(checked, 0);
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

TEST(FormatTexts, ScannerJoinsAdjacentLiteralsAndSkipsComments) {
  const std::string src =
      "// \"(not, a format)\"\n"
      "w.write(u, \"(1X,'A',\"\n"
      "           \"I4)\", n);  /* \"(X\" */ char c = '\"';\n"
      "f(\"(I2)\", \"(I3)\");\n";
  const auto lits = string_literals(src, "x.cpp");
  ASSERT_EQ(lits.size(), 3u);
  EXPECT_EQ(lits[0].text, "(1X,'A',I4)");
  EXPECT_EQ(lits[0].where, "x.cpp:2");
  EXPECT_EQ(lits[1].text, "(I2)");
  EXPECT_EQ(lits[2].text, "(I3)");
}

}  // namespace
