// The output fields that the larger spectra widen: the zone echo's bounds and
// the line table's positions grow to hold the block's largest channel (or
// grid point), only in blocks beyond the classic tables; every other block
// keeps the classic layout, asterisks included. Like the classic I3, the
// widened I4 runs numbers of its full width together.
#include <gtest/gtest.h>

#include <string>

#include "driver/run_util.hpp"

namespace hf {
namespace {

using test::kExe;
using test::lines_of;
using test::ScratchDir;

std::string sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

struct Case {
  const char* what;
  std::string layout;  // NCAN NCC ISYM IFORM NPLI
  std::string cn;
  int m;                 // IOPT(16)
  std::string echo;      // the report's echo of the layout
  std::string zones;     // the report's echo of IZ = 1500 1600 0 ...
  std::string head;      // head of the line table
  std::string position;  // start of the line-table record of line 1: X0, then G
};

const std::string kZones3 = "         IZ******  0  0  0  0  0  0  0  0";
const std::string kZones4 = "         IZ15001600   0   0   0   0   0   0   0   0";
const std::string kHead6 = sp(42) + "X0" + sp(9) + "G" + sp(10) + "H" + sp(5) + "(CANAUX)";
const std::string kHead7 = sp(43) + "X0" + sp(9) + "G" + sp(10) + "H" + sp(5) + "(CANAUX)";
const std::string kHead8 = sp(44) + "X0" + sp(9) + "G" + sp(10) + "H" + sp(5) + "(CANAUX)";

// A calculation without counts (IOPT(10) = 1, N = NCAN) of one line group at
// the centre (no field, no splitting), with the line table (IOPT(8) = 1).
std::string control(const Case& c) {
  return "WIDE\n" + c.layout + "\n" + c.cn + " 1 0 0 0.0\n0 0 0 0 0 0 0 1 0 1 0 0 0 0 0 " +
         std::to_string(c.m) + " 0 0 0 0\n1500 1600 0 0 0 0 0 0 0 0\n" +
         "0.0 0.2 1000 0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0 0\n";
}

TEST(WideFields, OnlyBlocksBeyondTheClassicTablesWidenTheirFields) {
  const Case cases[] = {
      {"classic", "256 8 0 1 513", "0.078125", 0, "   NCAN= 256 NCC= 8 ISYM= 0 NPLI= 513", kZones3,
       kHead6, sp(40) + "128.50" + sp(5) + "  2.56"},
      // 2560 grid points: the centre 1280.5 does not fit F6.2, as ever.
      {"classic convolution", "256 8 0 1 513", "0.078125", 10,
       "   NCAN= 256 NCC= 8 ISYM= 0 NPLI= 513", kZones3, kHead6,
       sp(40) + "******" + sp(5) + " 25.60"},
      {"beyond, numbers below 1000", "300 8 0 1 513", "0.078125", 0,
       "   NCAN= 300 NCC= 8 ISYM= 0 NPLI= 513", kZones3, kHead6,
       sp(40) + "150.50" + sp(5) + "  2.56"},
      {"2048 channels", "2048 8 0 1 513", "0.01", 0, "   NCAN=2048 NCC= 8 ISYM= 0 NPLI=2049",
       kZones4, kHead7, sp(40) + "1024.50" + sp(5) + " 20.00"},
      {"2048 channels, mirror sum", "2048 8 1 1 513", "0.01", 0,
       "   NCAN=2048 NCC= 8 ISYM= 1 NPLI=2049", kZones4, kHead7,
       sp(40) + "1024.50" + sp(5) + " 20.00"},
      {"the largest grid", "2048 8 0 1 513", "0.01", 10, "   NCAN=2048 NCC= 8 ISYM= 0 NPLI=2049",
       kZones4, kHead8, sp(40) + "10240.50" + sp(5) + "200.00"},
      // 513 raw channels make the block one beyond the classic tables: its
      // grid of 2052 points has room for its positions.
      {"513 raw channels, convolution", "513 8 0 1 513", "0.078125", 4,
       "   NCAN= 513 NCC= 8 ISYM= 0 NPLI= 514", kZones3, kHead7,
       sp(40) + "1026.50" + sp(5) + " 10.24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    test::write_file(d / "a.ctl", control(c));
    const auto r = d.run(kExe, "a.ctl");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rep = lines_of(d.read("a.doc"));
    ASSERT_GT(rep.size(), 8u);
    EXPECT_EQ(rep[2], c.echo);
    EXPECT_EQ(rep[5], c.zones);
    std::size_t head = 0;
    while (head < rep.size() && rep[head].find("(CANAUX)") == std::string::npos) ++head;
    ASSERT_LT(head + 2, rep.size());
    EXPECT_EQ(rep[head], c.head);
    EXPECT_EQ(rep[head + 2].substr(0, c.position.size()), c.position);
  }
}

}  // namespace
}  // namespace hf
