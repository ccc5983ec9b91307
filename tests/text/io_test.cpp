// The unit table: formatted and free-format writes reach the right stream,
// spans expand to their elements, unit 7 opens on first use.
#include "text/io.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

std::string text_of(hf::Io& io, int unit) {
  return dynamic_cast<std::ostringstream&>(io.out(unit)).str();
}

TEST(Io, WritesReachTheirUnits) {
  hf::Io io;
  std::ostringstream console;
  io.set_console(console);
  io.attach(12, std::make_unique<std::ostringstream>());
  const float B[9] = {1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f, 9.f};
  io.write(12, "(1X,'  NUMERO DU PASSAGE ',I6)", 3);
  io.write(12, "(1X,' B CALC ',8E12.5)", std::span<const float>(B, 9));
  io.list(hf::Io::kConsole, "NCAN=", 256, "NCC=", 8);
  EXPECT_EQ(text_of(io, 12),
            "   NUMERO DU PASSAGE      3\n"
            "  B CALC  0.10000E+01 0.20000E+01 0.30000E+01 0.40000E+01 0.50000E+01 0.60000E+01"
            " 0.70000E+01 0.80000E+01\n"
            "  B CALC  0.90000E+01\n");
  EXPECT_EQ(console.str(), " NCAN= 256NCC= 8\n");
  EXPECT_THROW(io.write(13, "(I3)", 1), std::logic_error);
  EXPECT_THROW(io.in(9), std::logic_error);
}

TEST(Io, ListingUnitOpensOnFirstUse) {
  const fs::path dir = fs::path(::testing::TempDir()) / "hf_io_listing";
  fs::create_directories(dir);
  {
    hf::Io io;
    io.set_listing_path(dir.string());
    EXPECT_FALSE(fs::exists(dir / "fort.7"));
    io.write(hf::Io::kListing, "(I4,8I8)", 1, 10, 20);
  }
  std::ifstream in(dir / "fort.7");
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "   1      10      20\n");
  fs::remove_all(dir);
}

TEST(Io, InputUnits) {
  hf::Io io;
  io.attach_input(9, hf::LineSource("ctl.txt", "256 8 0 1 513\n"));
  int NCAN = 0, NCC = 0;
  const hf::Target t[] = {&NCAN, &NCC};
  hf::read_free(io.in(9), "layout record", t);
  EXPECT_EQ(NCAN, 256);
  EXPECT_EQ(NCC, 8);
  EXPECT_TRUE(io.in(9).at_end());
}

}  // namespace
