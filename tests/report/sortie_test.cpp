#include "report/sortie.hpp"

#include <cmath>

#include "report_fixture.hpp"

namespace hf::test {
namespace {

class SortieTest : public ReportTest {
 protected:
  // One sextet on 24 channels: base line 1000, absorption of 100 and 200
  // counts in channels 10 and 11, fitted 10 counts off in each.
  void sextet() {
    Un& un = r->un;
    un.NS = 1;
    un.NP = 4;
    flat_spectrum(24, 1000.0f);
    un.B(4) = 1000.0f;
    r->deux.BASE = 1000.0f;
    un.YEXP(10) = 900.0f;
    un.YEXP(11) = 800.0f;
    un.YCALC(10) = 910.0f;
    un.YCALC(11) = 790.0f;
    const real psub[10] = {0.125f, 0.25f, 20000.0f, -0.5f, 330.0f, 0.0f, 90.0f, 0.0f, 45.0f, 0.0f};
    for (int k = 1; k <= 10; ++k) r->th.PSUB(k, 1) = psub[k - 1];
    r->vir.SIGP(1, 1) = 0.0015f;
    r->vir.SIGP(2, 1) = 0.012f;
    r->vir.SIGP(3, 1) = 150.0f;
    r->vir.SIGP(5, 1) = 2.5f;
    const real x0[8] = {3.25f, 5.5f, 8.75f, 11.0f, 13.0f, 15.25f, 18.5f, 20.75f};
    const real h[8] = {1500.0f, 1000.0f, 500.0f, 500.0f, 1000.0f, 1500.0f, 250.4f, 0.0f};
    for (int j = 1; j <= 8; ++j) {
      r->raies.X0(j, 1) = x0[j - 1];
      r->raies.G(j, 1) = 3.2f;
      r->raies.H(j, 1) = h[j - 1];
    }
  }

  // The index of the first line equal to text, or -1.
  int find_line(const std::vector<std::string>& rep, const std::string& text) {
    for (std::size_t i = 0; i < rep.size(); ++i) {
      if (rep[i] == text) return static_cast<int>(i);
    }
    return -1;
  }
};

TEST_F(SortieTest, FiguresOfTheSextet) {
  sextet();
  sortie(*r, FitLayout(*r));
  // AEXP = 1 + 100 + 200, ACALC = 90 + 210; no background.
  EXPECT_EQ(r->fig.AEXP, 301.0f);
  EXPECT_EQ(r->fig.ACALC, 300.0f);
  EXPECT_EQ(r->fig.ABRUIT, 1.0f);
  // EXP = sqrt((1 + 100^2 + 200^2) / 20) * 24 / 301; FIT = sqrt(200 / 24) * 24 / 300.
  EXPECT_NEAR(r->fig.disp_exp, 3.9867508f, kRelTol * 4.0f);
  EXPECT_NEAR(r->fig.disp_fit, 0.2309401f, kRelTol);
  EXPECT_EQ(r->th.PPC(3), 100.0f);
  EXPECT_EQ(r->fig.PCT(1), 100.0f);
}

// Every record of the report of one sextet with the line table (IOPT(8) = 1),
// each line worked out from its format list.
TEST_F(SortieTest, RecordsOfOneSextetWithLineTable) {
  sextet();
  r->opt.IOPT(8) = 1;
  sortie(*r, FitLayout(*r));
  const std::string rule = " " + std::string(100, '-');
  // A row of the line table: 1X,39X, then X0 (F6.2), 5X, G (F6.2), 5X, H (F7.0).
  auto row = [](const std::string& x0, const std::string& h) {
    return sp(40) + x0 + sp(5) + "  3.20" + sp(5) + h;
  };
  const std::vector<std::string> expected = {
      "  ",
      rule,
      sp(20) + "CARACTERISTIQUES DES SPECTRES",
      rule,
      "  ",
      sp(15) + "DI" + sp(6) + "GA" + sp(8) + "H1" + sp(7) + " SQ" + sp(6) + "CH" + sp(6) + " ETA" +
          sp(6) + "TETA" + sp(5) + "GAMA" + sp(5) + "BETA" + sp(5) + "ALFA",
      sp(13) + "(mm/s)" + sp(2) + "(mm/s)" + sp(3) + "(Coups)" + sp(4) + "(mm/s)" + sp(3) +
          "(kOe)" + sp(4) + "(deg)" + sp(5) + "(deg)" + sp(4) + "(deg)" + sp(4) + "(deg)",
      "",
      "SPECTRE  1    0.125  0.250   20000.000   -0.500  330.000    0.000   90.000    0.000"
      "   45.000    0.000",
      "ECART TYPE   0.15E-02 0.12E-01 0.15E+03 0.00E+00 0.25E+01 0.00E+00 0.00E+00 0.00E+00"
      " 0.00E+00 0.00E+00",
      "",
      "",
      sp(42) + "X0" + sp(9) + "G" + sp(10) + "H" + sp(5) + "(CANAUX)",
      "",
      row("  3.25", "  1500."),
      row("  5.50", "  1000."),
      row("  8.75", "   500."),
      row(" 11.00", "   500."),
      row(" 13.00", "  1000."),
      row(" 15.25", "  1500."),
      row(" 18.50", "   250."),
      row(" 20.75", "     0."),
      "ABS TOT EXP " + sp(7) + "301." + sp(12) + "ABS TOT CALC " + sp(7) + "300." + " DONT BRUIT " +
          sp(9) + "1.",
      "",
      "ABSFIT/ABSEXP= " + sp(3) + "0.99668" + sp(10) + " ABSBRUIT/ABSEXP= " + sp(3) + "0.00332",
      "",
      "SURFACE DISPERSEE/SURFACE ABSORPTION    EXP=" + sp(4) + "3.98675" + " FIT=" + sp(4) +
          "0.23094",
      "  ",
      sp(10) + "SPECTRE " + " 1" + sp(2) + "100.00" + " %" + "  TOTAL " + sp(2) + "100.00" + " %",
  };
  const std::vector<std::string> got = lines(12);
  for (std::size_t i = 0; i < std::max(expected.size(), got.size()); ++i) {
    EXPECT_EQ(i < got.size() ? got[i] : "<missing>", i < expected.size() ? expected[i] : "<extra>")
        << "line " << i + 1;
  }
}

// A thick absorber's third column is its effective thickness t, without
// unit, in the columns of H1; every other line of the table as for a thin one.
TEST_F(SortieTest, ThickAbsorberHeadsItsThicknessColumn) {
  sextet();
  sortie(*r, FitLayout(*r));
  std::vector<std::string> thin = lines(12);
  reset();
  sextet();
  r->blockv.thick = true;
  r->blockv.V(kFS) = 0.7f;
  r->blockv.V(kGS) = 0.097f;
  sortie(*r, FitLayout(*r));
  const std::vector<std::string> thick = lines(12);
  ASSERT_GE(thin.size(), 9u);
  ASSERT_GE(thick.size(), thin.size());
  EXPECT_EQ(thick[5], sp(15) + "DI" + sp(6) + "GA" + sp(9) + "t" + sp(7) + " SQ" + sp(6) + "CH" +
                          sp(6) + " ETA" + sp(6) + "TETA" + sp(5) + "GAMA" + sp(5) + "BETA" +
                          sp(5) + "ALFA");
  EXPECT_EQ(thick[6], sp(13) + "(mm/s)" + sp(2) + "(mm/s)" + sp(5) + "(-)" + sp(6) + "(mm/s)" +
                          sp(3) + "(kOe)" + sp(4) + "(deg)" + sp(5) + "(deg)" + sp(4) + "(deg)" +
                          sp(4) + "(deg)");
  EXPECT_EQ(thick[5].size(), thin[5].size());
  EXPECT_EQ(thick[6].size(), thin[6].size());
  for (std::size_t i = 0; i < 10; ++i) {
    if (i != 5 && i != 6) {
      EXPECT_EQ(thick[i], thin[i]) << "line " << i + 1;
    }
  }
}

TEST_F(SortieTest, WidthBlockOnlyForPerLineWidths) {
  sextet();
  r->th.IOGV(1) = 1;
  for (int j = 1; j <= 8; ++j) r->th.GVT(j, 1) = 0.25f;
  r->th.GVT(1, 1) = 0.3125f;
  r->vir.SIGG(1, 1) = 0.004f;
  sortie(*r, FitLayout(*r));
  const std::vector<std::string> rep = lines(12);
  const int head = find_line(rep, sp(21) + "GVT(1)" + sp(8) + "GVT(2)" + sp(8) + "GVT(3)" + sp(8) +
                                      "GVT(4)" + sp(8) + "GVT(5) " + sp(8) + "GVT(6)" + sp(8) +
                                      "GVT(7)" + sp(8) + "GVT(8)");
  ASSERT_EQ(head, 11);  // right after the standard deviations and their empty line
  std::string widths = sp(13) + sp(8) + "0.3125";
  for (int j = 2; j <= 8; ++j) widths += sp(8) + "0.2500";
  std::string sigg = "ECART TYPE    0.400E-02";
  for (int j = 2; j <= 8; ++j) sigg += sp(2) + "0.000E+00";
  const std::vector<std::string> block(rep.begin() + head + 1, rep.begin() + head + 5);
  EXPECT_EQ(block, (std::vector<std::string>{"", widths, sigg, ""}));

  reset();
  sextet();
  sortie(*r, FitLayout(*r));
  EXPECT_EQ(text(12).find("GVT(1)"), std::string::npos);
}

TEST_F(SortieTest, BackgroundLineAndHeight) {
  struct Case {
    int iopt4;
    real hbruit_after;
    const char* line;  // "" when no background line is written
    real abruit;
  };
  // HBRUIT starts at 0.25, the fitted height B(NP-1) is 0.5, BRUIT is 2 on
  // all 24 channels: ABRUIT = 1 - 24 x 2 x HBRUIT.
  const Case cases[] = {
      {0, 0.25f, "", -11.0f},
      {1, 0.25f,
       "BRUIT DE FOND NON  HBRUIT= "
       "     0.250",
       -11.0f},
      {2, 0.5f,
       "BRUIT DE FOND  HBRUIT= "
       "     0.500",
       -23.0f},
      {3, 0.25f, "", -11.0f},
  };
  for (const Case& c : cases) {
    reset();
    sextet();
    r->opt.IOPT(4) = c.iopt4;
    r->un.HBRUIT = 0.25f;
    r->un.B(3) = 0.5f;
    for (int i = 1; i <= 24; ++i) r->un.BRUIT(i) = 2.0f;
    sortie(*r, FitLayout(*r));
    EXPECT_EQ(r->un.HBRUIT, c.hbruit_after) << c.iopt4;
    EXPECT_EQ(r->fig.ABRUIT, c.abruit) << c.iopt4;
    const std::vector<std::string> rep = lines(12);
    int areas = -1;
    for (std::size_t i = 0; i < rep.size(); ++i) {
      if (rep[i].rfind("ABS TOT EXP", 0) == 0) areas = static_cast<int>(i);
    }
    ASSERT_GE(areas, 3) << c.iopt4;
    if (c.line[0] != '\0') {
      EXPECT_EQ(rep[static_cast<std::size_t>(areas - 1)], c.line) << c.iopt4;
      EXPECT_EQ(rep[static_cast<std::size_t>(areas - 2)], "") << c.iopt4;
      EXPECT_EQ(rep[static_cast<std::size_t>(areas - 3)], "") << c.iopt4;
    } else {
      EXPECT_EQ(text(12).find("BRUIT DE FOND"), std::string::npos) << c.iopt4;
    }
  }
}

// Negative heights give negative shares, and the running total passes 100.
TEST_F(SortieTest, SharesFollowTheSignedAreas) {
  sextet();
  r->un.NS = 2;
  r->th.PSUB(2, 2) = -0.25f;  // the width counts by its size
  r->th.PSUB(3, 2) = -2500.0f;
  sortie(*r, FitLayout(*r));
  // Areas 5000 and -625, total 4375.
  EXPECT_NEAR(r->th.PPC(3), 114.285713f, kRelTol * 115.0f);
  EXPECT_NEAR(r->th.PPC(4), -14.285714f, kRelTol * 15.0f);
  EXPECT_EQ(r->fig.PCT(2), r->th.PPC(4));
  const std::vector<std::string> rep = lines(12);
  ASSERT_GE(rep.size(), 2u);
  EXPECT_EQ(rep[rep.size() - 2], sp(10) + "SPECTRE  1  114.29 %  TOTAL " + sp(2) + "114.29 %");
  EXPECT_EQ(rep[rep.size() - 1], sp(10) + "SPECTRE  2  -14.29 %  TOTAL " + sp(2) + "100.00 %");
}

// The divisions that have no value are reported as 0, never as NaN or infinity.
TEST_F(SortieTest, UndefinedRatiosAreZero) {
  struct Case {
    const char* name;
    real yexp1;  // channel 1 of the spectrum (base line 1000 elsewhere)
    real ycalc;  // every calculated channel
    real h1;
    real aexp, acalc, disp_exp, disp_fit, pct;
    const char* ratios;  // the ABSFIT/ABSEXP line
  };
  const std::string r0 = "ABSFIT/ABSEXP=    0.00000" + sp(10) + " ABSBRUIT/ABSEXP= ";
  const Case cases[] = {
      // A spectrum on the base line still has AEXP = 1; ACALC = 0 gives FIT = 0.
      {"flat spectrum", 1000.0f, 1000.0f, 20000.0f, 1.0f, 0.0f, std::sqrt(1.0f / 20.0f) * 24.0f,
       0.0f, 100.0f, "   1.00000"},
      // One channel 1 count above the base line cancels the 1 that AEXP starts at.
      {"AEXP = 0", 1001.0f, 990.0f, 20000.0f, 0.0f, 240.0f, 0.0f,
       std::sqrt(2421.0f / 24.0f) * 24.0f / 240.0f, 100.0f, "   0.00000"},
      // No area at all: every share is 0 (and the distribution means too).
      {"no area", 1000.0f, 1000.0f, 0.0f, 1.0f, 0.0f, std::sqrt(1.0f / 20.0f) * 24.0f, 0.0f, 0.0f,
       "   1.00000"},
  };
  for (const Case& c : cases) {
    reset();
    sextet();
    flat_spectrum(24, 1000.0f);
    r->un.YEXP(1) = c.yexp1;
    for (int i = 1; i <= 24; ++i) r->un.YCALC(i) = c.ycalc;
    r->th.PSUB(3, 1) = c.h1;
    r->opt.IOPT(13) = 1;
    sortie(*r, FitLayout(*r));
    EXPECT_EQ(r->fig.AEXP, c.aexp) << c.name;
    EXPECT_EQ(r->fig.ACALC, c.acalc) << c.name;
    EXPECT_NEAR(r->fig.disp_exp, c.disp_exp, kRelTol * 8.0f) << c.name;
    EXPECT_NEAR(r->fig.disp_fit, c.disp_fit, kRelTol * 2.0f) << c.name;
    EXPECT_EQ(r->th.PPC(3), c.pct) << c.name;
    const std::vector<std::string> rep = lines(12);
    EXPECT_NE(find_line(rep, r0 + c.ratios), -1) << c.name;
    const std::string report = text(12);
    EXPECT_EQ(report.find("NaN"), std::string::npos) << c.name;
    EXPECT_EQ(report.find("Inf"), std::string::npos) << c.name;
    EXPECT_EQ(report.find('*'), std::string::npos) << c.name;  // no overflowed field either
  }
}

// Fewer than 12 channels: the wings are 3..min(12,N) and max(1,N-9)..N, and
// nothing beyond channel N is read.
TEST_F(SortieTest, ShortSpectrumUsesOnlyItsOwnWingChannels) {
  sextet();
  flat_spectrum(5, 1000.0f);
  for (int i = 6; i <= 12; ++i) r->un.YEXP(i) = 1.0e6f;  // outside the spectrum
  r->un.YEXP(4) = 990.0f;                                // in both wings: counted twice
  r->un.YEXP(1) = 980.0f;                                // in the second wing only
  sortie(*r, FitLayout(*r));
  const real SB = 1.0f + 100.0f + 100.0f + 400.0f;
  const real AEXP = 1.0f + 10.0f + 20.0f;
  EXPECT_EQ(r->fig.AEXP, AEXP);
  EXPECT_NEAR(r->fig.disp_exp, std::sqrt(SB / 20.0f) * 5.0f / AEXP, kRelTol);
}

}  // namespace
}  // namespace hf::test

namespace hf::test {
namespace {

// Standard deviations that mean nothing are flagged right under the table.
TEST_F(SortieTest, DeviationsWithoutMeaningAreSaidToBeSo) {
  struct Case {
    int n;
    bool singular;
    const char* line;  // "" when no line is due
  };
  const Case cases[] = {
      {24, false, ""},
      {24, true, "   MATRICE NORMALE SINGULIERE : ECARTS TYPES SANS SIGNIFICATION"},
      {4, false, "   ECARTS TYPES MIS A 0 : N - NP =   0 DEGRE DE LIBERTE"},
      {3, true, "   ECARTS TYPES MIS A 0 : N - NP =  -1 DEGRE DE LIBERTE"},
  };
  for (const auto& c : cases) {
    reset();
    sextet();
    r->un.N = c.n;
    r->fig.singular = c.singular;
    sortie(*r, FitLayout(*r));
    const auto rep = lines(12);
    const bool flagged = std::string(c.line).size() > 0;
    int at = -1;
    for (std::size_t i = 0; i < rep.size(); ++i)
      if (rep[i].find("ECARTS TYPES MIS") != std::string::npos ||
          rep[i].find("SANS SIGNIFICATION") != std::string::npos)
        at = static_cast<int>(i);
    if (!flagged) {
      EXPECT_EQ(at, -1) << c.n;
      continue;
    }
    ASSERT_GE(at, 0) << c.n;
    EXPECT_EQ(rep[static_cast<std::size_t>(at)], c.line);
    // Right after the subspectrum's lines and the empty line that ends them.
    EXPECT_EQ(rep[static_cast<std::size_t>(at - 2)].rfind("ECART TYPE", 0), 0u);
  }
}

}  // namespace
}  // namespace hf::test
