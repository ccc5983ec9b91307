// The unit table: formatted and free-format writes reach the right stream,
// spans expand to their elements, unit 7 opens on first use, failed writes
// are reported.
#include "text/io.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "text/errors.hpp"
#include "text/format.hpp"
#include "text/list_writer.hpp"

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

TEST(Io, DiscardedUnitsTakeNoWrites) {
  hf::Io io;
  std::ostringstream console;
  io.set_console(console);
  io.attach(12, std::make_unique<std::ostringstream>());
  io.attach(13, std::make_unique<std::ostringstream>());
  io.discard_writes(12);
  io.discard_writes(hf::Io::kConsole);
  io.write(12, "(I3)", 1);
  io.list(12, "A", 2);
  io.list(hf::Io::kConsole, "NCAN=", 256);
  io.write(13, "(I3)", 4);
  EXPECT_EQ(text_of(io, 12), "");
  EXPECT_EQ(console.str(), "");
  EXPECT_EQ(text_of(io, 13), "  4\n");
  // A discarded unit need not be open; another unit still must.
  io.discard_writes(14);
  EXPECT_NO_THROW(io.write(14, "(I3)", 1));
  EXPECT_THROW(io.write(15, "(I3)", 1), std::logic_error);
}

// Tables made whole into a text and written at once give the lines of one
// write per line; the log of the writes holds every write with its items (text
// items copied, for they outlive their call), so that the writes replayed
// from it give the same text.
TEST(Io, TablesMadeWholeAndTheLogOfTheWrites) {
  hf::Io io;
  hf::WriteLog log;
  io.log_writes(&log);
  io.attach(12, std::make_unique<std::ostringstream>());
  io.attach(13, std::make_unique<std::ostringstream>());
  std::string table;
  for (int l = 1; l <= 2; ++l) {
    io.write(12, "(8X,I3,2F9.3)", l, 0.5f * static_cast<float>(l), -1.25f);
    io.format_into(table, "(8X,I3,2F9.3)", l, 0.5f * static_cast<float>(l), -1.25f);
    io.list(12, std::string("V"), 0.125f * static_cast<float>(l));
    io.list_into(table, std::string("V"), 0.125f * static_cast<float>(l));
  }
  io.write_text(13, table);
  io.flush_all();
  io.log_writes(nullptr);
  io.write(12, "(I3)", 9);  // not logged
  EXPECT_EQ(text_of(io, 13) + "  9\n", text_of(io, 12));

  std::map<int, std::string> replayed;
  hf::FormatCache formats;
  int flushes = 0;
  for (const hf::WriteLog::Entry& e : log.entries) {
    std::string& out = replayed[e.unit];
    switch (e.kind) {
      case hf::WriteLog::Kind::format:
        hf::append_format(out, formats.get(e.text), e.items);
        break;
      case hf::WriteLog::Kind::list:
        hf::append_list(out, e.items);
        break;
      case hf::WriteLog::Kind::text:
        out += e.text;
        break;
      case hf::WriteLog::Kind::flush:
        ++flushes;
        break;
      default:
        ADD_FAILURE() << "no file was opened or closed";
    }
  }
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(replayed[-1], text_of(io, 13));
  EXPECT_EQ(replayed[13], text_of(io, 13));
  EXPECT_EQ(replayed[12] + "  9\n", text_of(io, 12));
}

TEST(Io, ListingUnitOpensOnFirstUse) {
  const fs::path dir = fs::path(::testing::TempDir()) / "hf_io_listing";
  fs::create_directories(dir);
  {
    hf::Io io;
    io.set_listing_file((dir / "fort.7").string());
    EXPECT_FALSE(fs::exists(dir / "fort.7"));
    io.write(hf::Io::kListing, "(I4,8I8)", 1, 10, 20);
  }
  std::ifstream in(dir / "fort.7");
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "   1      10      20\n");
  fs::remove_all(dir);
}

// A file that cannot be written: the failure names it with the system's
// reason, at the write that reaches the system or at the flush or close, and
// closing all outputs still closes the others with what they hold.
TEST(Io, FailuresNameTheFileAndTheReason) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string full = "cannot write \"/dev/full\": No space left on device";
  const fs::path dir = fs::path(::testing::TempDir()) / "hf_io_failures";
  fs::create_directories(dir);
  const std::string kept = (dir / "a.fit").string();
  {
    hf::Io io;
    io.open(12, "/dev/full");
    io.open(13, kept);
    io.write(13, "(A)", "kept");
    // Held until the flush: the write itself cannot know.
    EXPECT_NO_THROW(io.write(12, "(A)", "short"));
    try {
      io.close_all();
      ADD_FAILURE() << "no failure";
    } catch (const hf::OutputError& e) {
      EXPECT_EQ(std::string(e.what()), full);
      EXPECT_EQ(e.file(), "/dev/full");
    }
    EXPECT_FALSE(io.is_open(13));
  }
  std::ifstream in(kept);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "kept\n");
  {
    // More than the stream holds reaches the system within the writes.
    hf::Io io;
    io.open(12, "/dev/full");
    const std::string line(100, 'x');
    int writes = 0;
    try {
      for (; writes < 10000; ++writes) io.write(12, "(A)", line);
    } catch (const hf::OutputError& e) {
      EXPECT_EQ(std::string(e.what()), full);
    }
    EXPECT_LT(writes, 10000);
    EXPECT_THROW(io.flush_all(), hf::OutputError);
  }
  {
    hf::Io io;
    try {
      io.open(12, dir.string());
      ADD_FAILURE() << "a folder opened for writing";
    } catch (const hf::OutputError& e) {
      EXPECT_EQ(std::string(e.what()),
                "cannot open \"" + dir.string() + "\" for writing: Is a directory");
    }
  }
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
