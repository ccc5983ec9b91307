#include "report/trace.hpp"

#include "report_fixture.hpp"

namespace hf::test {
namespace {

class TraceTest : public ReportTest {
 protected:
  void curves(const std::vector<real>& yexp, const std::vector<real>& ycalc) {
    r->un.NP = 1;
    r->un.N = static_cast<int>(yexp.size());
    for (int i = 1; i <= r->un.N; ++i) {
      r->un.YEXP(i) = yexp[static_cast<std::size_t>(i - 1)];
      r->un.YCALC(i) = ycalc[static_cast<std::size_t>(i - 1)];
    }
  }

  // Per plotted line: the channel number and the 1-based columns of "*" and
  // "X" (0 when absent); the line must end at its last mark.
  struct Marks {
    int channel, star, x;
    bool operator==(const Marks&) const = default;
  };
  std::vector<Marks> plotted() {
    const std::vector<std::string> rep = lines(12);
    std::vector<Marks> out;
    for (std::size_t n = 2; n < rep.size(); ++n) {
      const std::string& s = rep[n];
      EXPECT_EQ(s.substr(0, 1), " ");
      EXPECT_EQ(s.substr(5, 2), "  ");
      EXPECT_NE(s.back(), ' ') << s;
      const auto col = [&](char c) {
        const std::size_t p = s.find(c, 7);
        return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
      };
      out.push_back({std::stoi(s.substr(1, 4)), col('*'), col('X')});
    }
    return out;
  }
};

TEST_F(TraceTest, MarksFromTheMaximumAtTheLeftToTheMinimumAtTheRight) {
  curves({100, 80, 0, 80, 100}, {100, 70, 10, 90, 100});
  trace(*r);
  const std::vector<std::string> rep = lines(12);
  ASSERT_GE(rep.size(), 2u);
  EXPECT_EQ(rep[0].find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(rep[1], " MAX =       100.     MIN =         0.");
  // Position p is column 7 + p: 119 x (100 - y) / 100 truncated, plus 1.
  const std::vector<Marks> expected = {
      {5, 8, 0},      // maximum: column 8, "*" over "X"
      {4, 31, 19},    // 80 -> 24, 90 -> 12
      {3, 127, 115},  // minimum: column 127; 10 -> 108
      {2, 31, 43},    // 70 -> 36, to the right of "*"
      {1, 8, 0},
  };
  EXPECT_EQ(plotted(), expected);
}

TEST_F(TraceTest, NarrowPlotEndsAtColumn115) {
  curves({100, 50, 0}, {100, 0, 50});
  r->opt.IOPT(2) = 1;
  trace(*r);
  // 107 x 50 / 100 = 53.5 -> position 54, column 61; the minimum at 108, column 115.
  const std::vector<Marks> expected = {{3, 115, 61}, {2, 61, 115}, {1, 8, 0}};
  EXPECT_EQ(plotted(), expected);
}

// Two equal constant curves have no scale: every mark stays at column 8.
TEST_F(TraceTest, FlatCurvesStayAtTheLeft) {
  curves({42, 42, 42, 42}, {42, 42, 42, 42});
  trace(*r);
  const std::vector<Marks> expected = {{4, 8, 0}, {3, 8, 0}, {2, 8, 0}, {1, 8, 0}};
  EXPECT_EQ(plotted(), expected);
  EXPECT_EQ(lines(12).back(), "    1  *");
}

}  // namespace
}  // namespace hf::test
