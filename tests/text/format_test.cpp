// Format lists: parsing, the order of descriptors and items, groups, reversion
// and the end of the items. Expected texts are gfortran's unless marked.
#include "text/format.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

using hf::format_text;
using hf::make_items;

TEST(FormatList, ReportLines) {
  struct Case {
    const char* fmt;
    std::vector<hf::Item> items;
    const char* want;
  };
  const Case cases[] = {
      {"(1X,'  NCAN=',I4,' NCC=',I2,' ISYM=',I2,' NPLI=',I4)", make_items(256, 8, 0, 513),
       "   NCAN= 256 NCC= 8 ISYM= 0 NPLI= 513\n"},
      {"(2X,'       IZ',10I3,/)", make_items(0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
       "         IZ  0  0  0  0  0  0  0  0  0  0\n\n"},
      {"(1X,' B CALC ',8E12.5)", make_items(1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f, 9.f),
       "  B CALC  0.10000E+01 0.20000E+01 0.30000E+01 0.40000E+01 0.50000E+01 0.60000E+01"
       " 0.70000E+01 0.80000E+01\n  B CALC  0.90000E+01\n"},
      // Items run out at the second F8.2: the trailing slashes are not reached.
      {"(/,' PLI=',F8.2,'   MOYENNE DE : ',7F8.2,/,/)", make_items(1.5f, 2.5f),
       "\n PLI=    1.50   MOYENNE DE :     2.50\n"},
      {"('1','   COMPOSANTE  DONNEE  ',/,/,/)", make_items(), "1   COMPOSANTE  DONNEE  \n\n\n\n"},
      {"(1X,45H LA FONCTION EST INDEPENDANTE DU PARAMETRE NO,I4)", make_items(7),
       "  LA FONCTION EST INDEPENDANTE DU PARAMETRE NO   7\n"},
      {"(' K = ',F21.19)", make_items(0.5), " K = 0.5000000000000000000\n"},
      {"('ECART TYPE  ',10E9.2,/)", make_items(0.f, 1.5e-3f, -2.f, 1e10f),
       "ECART TYPE   0.00E+00 0.15E-02-0.20E+01 0.10E+11\n"},
      {"(1A9,'P(%) P(%)lissee H1lissee')", make_items("SQ(mm/s) "),
       "SQ(mm/s) P(%) P(%)lissee H1lissee\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_text(c.fmt, c.items), c.want) << c.fmt;
}

// Blanks of X appear only when something follows them on the same line.
TEST(FormatList, BlanksOfXAtTheEndOfALine) {
  struct Case {
    const char* fmt;
    std::vector<hf::Item> items;
    const char* want;
  };
  const Case cases[] = {
      {"(1X,39X,F6.2,5X,F6.2,5X,F7.0,5X,F10.0,/)", make_items(1.f, 2.f, 3.f),
       "                                          1.00       2.00          3.\n"},
      {"(1X,/,' MAX = ',F10.0,'     MIN = ',F10.0)", make_items(1.f, 2.f),
       "\n MAX =         1.     MIN =         2.\n"},
      {"(I3,3X)", make_items(5), "  5\n"},
      {"(I3,3X,/,I2)", make_items(5), "  5\n\n"},
      {"(1X)", make_items(), "\n"},
      {"(I4,8(I8,1X))", make_items(1, 2, 3), "   1       2        3\n"},
      {"(1X,I4,2X,A1,120A1)", make_items(12, " ", "*", " ", "+"), "   12   * +\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_text(c.fmt, c.items), c.want) << c.fmt;
}

TEST(FormatList, ItemsRunningOut) {
  struct Case {
    const char* fmt;
    std::vector<hf::Item> items;
    const char* want;
  };
  const Case cases[] = {
      // Text and slashes before the first unfilled descriptor are written.
      {"(I3,'t',/,'u',/,I3)", make_items(5), "  5t\nu\n\n"},
      {"(I3,/,'x',I3)", make_items(5), "  5\nx\n"},
      {"('abc',I3,'def')", make_items(), "abc\n"},
      {"()", make_items(), "\n"},
      {"('only text')", make_items(), "only text\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_text(c.fmt, c.items), c.want) << c.fmt;
}

TEST(FormatList, ReversionWithItemsLeftOver) {
  struct Case {
    const char* fmt;
    std::vector<hf::Item> items;
    const char* want;
  };
  const Case cases[] = {
      // No group: the whole list again.
      {"('L',I3)", make_items(1, 2, 3), "L  1\nL  2\nL  3\n"},
      // The last group opened at the outermost level, not the first one.
      {"(1X,'a',2(I2,'b'),'c',(I3,'d'))", make_items(1, 2, 3, 4, 5), " a 1b 2bc  3d\n  4d\n  5d\n"},
      // A nested group reverts to the outer group with its repeat count.
      {"('h',2(I2,3(I1)),I4)", make_items(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12),
       "h 1234 5678   9\n10**\n"},
      // A slash before the end of the list still ends its line.
      {"(I2,/)", make_items(1, 2), " 1\n\n 2\n\n"},
      {"(2(5X,F6.2),(2X,F11.0),2X,A1,80A1)", make_items(1.f, 2.f, 3.f, "a", "b", "c"),
       "       1.00       2.00           3.  abc\n"},
      {"(2(5X,F6.2),(2X,F11.0))", make_items(1.f, 2.f, 3.f, 4.f),
       "       1.00       2.00           3.\n"
       "           4.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_text(c.fmt, c.items), c.want) << c.fmt;
}

TEST(FormatList, ADescriptor) {
  // gfortran pads a short item on the left; a long one is cut to its first w.
  EXPECT_EQ(format_text("(1A9,'|')", make_items("Bhf(T)")), "   Bhf(T)|\n");
  EXPECT_EQ(format_text("(A2,'|')", make_items("abcdef")), "ab|\n");
  EXPECT_EQ(format_text("(A,'|')", make_items("abc def")), "abc def|\n");
  EXPECT_EQ(format_text("(A)", make_items("")), "\n");
}

TEST(FormatList, SyntaxVariants) {
  struct Case {
    const char* fmt;
    std::vector<hf::Item> items;
    const char* want;
  };
  const Case cases[] = {
      {"(  1x , i3 ,  'a''b' )", make_items(4), "   4a'b\n"},
      {"(\"say \"\"hi\"\"\",I2)", make_items(4), "say \"hi\" 4\n"},
      {"(I2/I2)", make_items(1, 2), " 1\n 2\n"},
      {"(I2,2/I2)", make_items(1, 2), " 1\n\n 2\n"},
      {"(3HA,B,I2)", make_items(1), "A,B 1\n"},
      {"(X,I1)", make_items(1), " 1\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_text(c.fmt, c.items), c.want) << c.fmt;
}

TEST(FormatList, MalformedFormatsAreRejected) {
  const char* bad[] = {"I3",     "(I3",      "(I3))", "(I0)",    "(F7)",    "(E9.0)", "(Q3)",
                       "('abc)", "(5H abc)", "(0I3)", "(3'ab')", "(I3 I4)", "(2(I3)"};
  for (const char* f : bad) EXPECT_THROW(format_text(f, {}), std::invalid_argument) << f;
}

TEST(FormatList, ItemOfTheWrongTypeIsAProgramFault) {
  EXPECT_THROW(format_text("(I3)", make_items(1.f)), std::logic_error);
  EXPECT_THROW(format_text("(F5.1)", make_items(1)), std::logic_error);
  EXPECT_THROW(format_text("(E9.2)", make_items("x")), std::logic_error);
  EXPECT_THROW(format_text("(A)", make_items(1.0)), std::logic_error);
  EXPECT_THROW(format_text("('text only')", make_items(1)), std::logic_error);
  // Items left over with nothing after the reversion point to take them.
  EXPECT_THROW(format_text("(I3,(' x'))", make_items(1, 2)), std::logic_error);
}

TEST(FormatCache, ParsesEachTextOnceAndWritesWithIt) {
  hf::FormatCache cache;
  const hf::Format& a = cache.get("(1X,I3)");
  EXPECT_EQ(&a, &cache.get("(1X,I3)"));
  EXPECT_NE(&a, &cache.get("(1X,I4)"));
  std::ostringstream os;
  const auto items = make_items(7, 8);
  hf::write_format(os, a, items);
  hf::write_format(os, a, make_items(9));
  EXPECT_EQ(os.str(), "   7\n   8\n   9\n");
}

}  // namespace
