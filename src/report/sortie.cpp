// Fit report of one spectrum: parameters with their standard deviations, line
// tables, background, areas, dispersion and shares, then the distribution
// summary when IOPT(13) != 0. Reads PSUB, GVT, IOGV, SIGP, SIGG, the line
// tables, YEXP, YCALC, B (base line and background height where the fit
// layout puts them), BRUIT, BASE; writes HBRUIT (IOPT(4) = 2), PPC and the
// figures of r.fig.
#include "report/sortie.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <span>
#include <string>

#include "model/rth.hpp"
#include "model/thick.hpp"
#include "report/distribution.hpp"

namespace hf {

namespace {

void blank_line(Records& r) { r.io.list(r.report(), " "); }

// The line table (IOPT(8) = 1): its head and the record of one line. Positions
// are F6.2 as first defined; a block beyond the classic tables widens them
// (and moves the head along) to hold its largest channel, or grid point of
// the convolution: 1000 and above need F7.2, 10000 and above F8.2.
struct LineTable {
  const char* head;
  const char* line;
};
constexpr LineTable kLineTables[] = {
    {"(/,42X,'X0',9X,'G',10X,'H',5X,'(CANAUX)',/)", "(1X,39X,F6.2,5X,F6.2,5X,F7.0,5X,F10.0,/)"},
    {"(/,43X,'X0',9X,'G',10X,'H',5X,'(CANAUX)',/)", "(1X,39X,F7.2,5X,F6.2,5X,F7.0,5X,F10.0,/)"},
    {"(/,44X,'X0',9X,'G',10X,'H',5X,'(CANAUX)',/)", "(1X,39X,F8.2,5X,F6.2,5X,F7.0,5X,F10.0,/)"},
};

const LineTable& line_table(const Records& r) {
  const int N = r.un.N;
  const int M = r.IOPT(16);
  if (within_classic(r.lect.NCAN, N, M)) return kLineTables[0];
  const int grid = M > 0 ? N * M : N;
  const int wider = std::max(0, digits(grid) - 3);
  assert(wider < 3 && "the grid holds at most 20480 points");
  return kLineTables[wider];
}

void rule_line(Records& r) { r.io.write(r.report(), "(1X,A)", std::string(100, '-')); }

// Below the parameter table of a thick absorber: what H1 holds, the source
// values, and the values the fit held at a bound of their range.
void thick_notes(Records& r) {
  const int u = r.report();
  const Blockv& v = r.blockv;
  r.io.write(u,
             "(1X,'  INTEGRALE DE TRANSMISSION : H1 = EPAISSEUR EFFECTIVE t ;',"
             "' LARGEUR VUE ~ GA + GS/2')");
  r.io.write(u,
             "(1X,'  SOURCE   GS=',F8.4,' (mm/s)  ECART TYPE ',E9.2,'    FS=',F7.4,"
             "'  ECART TYPE ',E9.2)",
             v.V(kGS), v.SIGV(kGS), v.V(kFS), v.SIGV(kFS));
  for (const std::string& b : thick_bounds(r)) r.io.write(u, "(1X,'  BORNE : ',A)", b);
}

// Below the parameter table of a block with a curved base line: its two
// coefficients, what they multiply.
void curve_notes(Records& r) {
  const Blockv& v = r.blockv;
  r.io.write(r.report(),
             "(1X,'  LIGNE DE BASE COURBE x (1 + P1*U + P2*U**2), U DE -1 A 1 SUR LES CANAUX')");
  r.io.write(r.report(),
             "(1X,'  COURBURE P1=',F10.6,'  ECART TYPE ',E9.2,'    P2=',F10.6,'  ECART TYPE ',"
             "E9.2)",
             v.V(kP1), v.SIGV(kP1), v.V(kP2), v.SIGV(kP2));
}

// Below the parameter table: the texture of each subspectrum that has one,
// and the textures the model held at a bound.
void texture_notes(Records& r) {
  const Texture& x = r.texture;
  for (int l = 1; l <= r.un.NS; ++l) {
    if (x.on(l) == 0) continue;
    r.io.write(r.report(),
               "(1X,'  TEXTURE SPECTRE ',I2,'  <COS2 THETA>=',F8.5,'  ECART TYPE ',E9.2)", l,
               x.C(l), x.SIGC(l));
  }
  for (const std::string& b : texture_bounds(r)) r.io.write(r.report(), "(1X,'  BORNE : ',A)", b);
}

}  // namespace

void sortie(Records& r, const FitLayout& layout, const std::function<void()>& under_table) {
  Un& un = r.un;
  Th& th = r.th;
  const int u = r.report();
  const int N = un.N;
  const int NS = un.NS;

  blank_line(r);
  rule_line(r);
  r.io.write(u, "(20X,'CARACTERISTIQUES DES SPECTRES')");
  rule_line(r);
  blank_line(r);

  // A thick absorber's third value is its effective thickness t, a number
  // without unit, in the columns of H1.
  const bool thick = r.blockv.thick;
  r.io.write(u,
             "(15X,'DI',6X,'GA',8X,A2,7X,' SQ',6X,'CH',6X,' ETA',6X,'TETA',5X,'GAMA',5X,"
             "'BETA',5X,'ALFA')",
             std::string(thick ? " t" : "H1"));
  r.io.write(u,
             "(13X,'(mm/s)',2X,'(mm/s)',2X,A8,4X,'(mm/s)',3X,'(kOe)',4X,'(deg)',5X,"
             "'(deg)',4X,'(deg)',4X,'(deg)',/)",
             std::string(thick ? "   (-)  " : " (Coups)"));

  for (int l = 1; l <= NS; ++l) {
    r.io.write(u, "('SPECTRE ',I2,2X,2F7.3,F12.3,7F9.3)", l,
               std::span<const real>(th.PSUB.column(l), 10));
    r.io.write(u, "('ECART TYPE  ',10E9.2,/)", std::span<const real>(r.vir.SIGP.column(l), 10));
    if (th.IOGV(l) != 0) {
      r.io.write(u,
                 "(21X,'GVT(1)',8X,'GVT(2)',8X,'GVT(3)',8X,'GVT(4)',8X,'GVT(5) ',8X,'GVT(6)',"
                 "8X,'GVT(7)',8X,'GVT(8)',/)");
      r.io.write(u, "(13X,8(8X,F6.4))", std::span<const real>(th.GVT.column(l), 8));
      r.io.write(u, "('ECART TYPE  ',8(2X,E9.3),/)",
                 std::span<const real>(r.vir.SIGG.column(l), 8));
    }
  }

  // Standard deviations without meaning are said to be so, right under them:
  // no degree of freedom (they were written as 0), or an inversion that gave up.
  if (r.un.N <= r.un.NP) {
    r.io.write(u, "(1X,'  ECARTS TYPES MIS A 0 : N - NP =',I4,' DEGRE DE LIBERTE')",
               r.un.N - r.un.NP);
  } else if (r.fig.singular) {
    r.io.write(u, "(1X,'  MATRICE NORMALE SINGULIERE : ECARTS TYPES SANS SIGNIFICATION')");
  }
  if (under_table) under_table();

  if (r.blockv.thick) thick_notes(r);
  texture_notes(r);
  if (r.blockv.curved) curve_notes(r);

  const LineTable& table = line_table(r);
  if (r.IOPT(8) == 1) r.io.write(u, table.head);

  FArray1<real, kMaxSubspectra> AREA;
  real TOTAREA = 0.0f;
  for (int l = 1; l <= NS; ++l) {
    if (r.IOPT(8) == 1) {
      for (int j = 1; j <= 8; ++j) {
        r.io.write(u, table.line, r.raies.X0(j, l), r.raies.G(j, l), r.raies.H(j, l));
      }
    }
    // A thick absorber's lines keep their area whatever their width: the area
    // is the effective thickness.
    AREA(l) = r.blockv.thick ? th.PSUB(3, l) : std::fabs(th.PSUB(2, l)) * th.PSUB(3, l);
    TOTAREA = TOTAREA + AREA(l);
  }

  // A fitted height other than IOPT(4) = 2 is neither copied back nor
  // reported: HBRUIT and ABRUIT keep the height read.
  const Background background = layout.background_mode();
  if (background.reported()) {
    un.HBRUIT = un.B(layout.background());
    r.io.write(u, "(/,/,'BRUIT DE FOND  HBRUIT= ',F10.3)", un.HBRUIT);
  } else if (background.read() && !background.fitted()) {
    r.io.write(u, "(/,/,'BRUIT DE FOND NON  HBRUIT= ',F10.3)", un.HBRUIT);
  }

  const real base = un.B(layout.base_line());
  real AEXP = 1.0f;
  real ACALC = 0.0f;
  real RES2 = 0.0f;
  for (int i = 1; i <= N; ++i) {
    AEXP = AEXP + (base - un.YEXP(i));
    ACALC = ACALC + (base - un.YCALC(i));
  }
  real ABRUIT = 1.0f;
  if (un.HBRUIT != 0.0f) {
    for (int i = 1; i <= N; ++i) ABRUIT = ABRUIT - un.HBRUIT * un.BRUIT(i);
  }

  // Wing channels 3..12 and N-9..N. A spectrum of fewer than 12 channels
  // uses only the wing channels that exist: 3..min(12,N) and max(1,N-9)..N;
  // the divisor stays 20.
  const real BASE = r.deux.BASE;
  real SB = 1.0f;
  for (int i = 3; i <= std::min(12, N); ++i) {
    const real d = BASE - un.YEXP(i);
    SB = SB + d * d;
  }
  for (int i = std::max(1, N - 9); i <= N; ++i) {
    const real d = BASE - un.YEXP(i);
    SB = SB + d * d;
  }
  for (int i = 1; i <= N; ++i) {
    const real d = un.YEXP(i) - un.YCALC(i);
    RES2 = RES2 + d * d;
  }
  const real RN = static_cast<real>(N);
  // A zero area would divide by zero: its ratios and figure are printed as 0.
  // (ACALC = 0 also covers N = 0.)
  const real fit_exp = AEXP != 0.0f ? ACALC / AEXP : 0.0f;
  const real bruit_exp = AEXP != 0.0f ? ABRUIT / AEXP : 0.0f;
  const real disp_exp = AEXP != 0.0f ? std::sqrt(SB / 20.0f) * RN / AEXP : 0.0f;
  const real disp_fit = ACALC != 0.0f ? std::sqrt(RES2 / RN) * RN / ACALC : 0.0f;

  r.io.write(u, "('ABS TOT EXP ',F11.0,12X,'ABS TOT CALC ',F11.0,' DONT BRUIT ',F11.0,/)", AEXP,
             ACALC, ABRUIT);
  r.io.write(u, "('ABSFIT/ABSEXP= ',F10.5,10X,' ABSBRUIT/ABSEXP= ',F10.5)", fit_exp, bruit_exp);
  r.io.write(u, "(/,'SURFACE DISPERSEE/SURFACE ABSORPTION    EXP=',F11.5,1X,'FIT=',F11.5)",
             disp_exp, disp_fit);

  r.fig.AEXP = AEXP;
  r.fig.ACALC = ACALC;
  r.fig.ABRUIT = ABRUIT;
  r.fig.disp_exp = disp_exp;
  r.fig.disp_fit = disp_fit;

  blank_line(r);
  real PCUM = 0.0f;
  for (int l = 1; l <= NS; ++l) {
    // Without any area (TOTAREA = 0) every share is 0.
    const real PCT = TOTAREA != 0.0f ? 100.0f * AREA(l) / TOTAREA : 0.0f;
    PCUM = PCUM + PCT;
    th.PPC(l + 2) = PCT;
    r.fig.PCT(l) = PCT;
    r.io.write(u, "(10X,'SPECTRE ',I2,2X,F6.2,' %','  TOTAL ',2X,F6.2,' %')", l, PCT, PCUM);
  }

  if (r.IOPT(13) != 0) distribution(r, PCUM);
}

}  // namespace hf
