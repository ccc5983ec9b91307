// The shared records of a run, each a plain struct with its members in their
// defined order and with their defaults. One run owns one Records (on the heap:
// FITA alone is 800 KB); routines take it as their first argument. The table
// sizes are those of core/limits.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/farray.hpp"
#include "core/limits.hpp"
#include "text/io.hpp"

namespace hf {

// Count-line layout and the integer spectra.
struct Lect {
  int ISYM = 0;
  int NCAN = kDefaultChannels;
  int NCC = 8;
  int IFORM = 1;
  int NPLI = kDefaultNPLI;
  FArray1<int, kMaxRawChannels> RAW;
  FArray1<int, kMaxChannels> ICOUNT;
};

// The subspectrum being read, and the fit tolerance.
struct Parhyp {
  real DI = 0.0f;
  real GA = 0.1f;
  real H1 = 100000.0f;
  real SQ = 0.0f;
  real CH = 0.0f;
  real TETA = 0.0f;
  real ETA = 0.0f;
  real GAMA = 0.0f;
  real BETA = 0.0f;
  real ALFA = 0.0f;
  int MONOC = 0;
  real TOL = 0.001f;
};

// The distribution series, and the flags of the subspectrum being read.
struct Parsup {
  real DI0 = 0.0f;
  real PDI = 0.0f;
  real SQ0 = 0.0f;
  real PSQ = 0.0f;
  real CH0 = 0.0f;
  real PCH = 0.0f;
  real TETA0 = 0.0f;
  real PTETA = 0.0f;  // a slope that is always 0
  real ETA0 = 0.0f;
  real GAMA0 = 0.0f;
  real BETA0 = 0.0f;
  real ALFA0 = 0.0f;
  int MONOC0 = 0;
  FArray1<int, 10> NB0;
  FArray1<int, 10> NB;
};

// Per-subspectrum model data. PSUB rows: DI GA H1 SQ CH ETA TETA GAMA BETA ALFA.
struct Th {
  FArray2<real, 10, kMaxSubspectra> PSUB;
  FArray2<real, 8, kMaxSubspectra> GVT;
  FArray2<int, 10, kMaxSubspectra> NB;
  FArray2<int, 8, kMaxSubspectra> NBG;
  FArray1<int, kMaxSubspectra> MONOC;
  FArray1<int, kMaxSubspectra> IOGV;
  FArray1<real, kMaxSubspectra + 4> PLIS;   // 1..NS+2
  FArray1<real, kMaxSubspectra + 4> PPC;    // 1..NS+4
  FArray1<real, kMaxSubspectra + 4> H1LIS;  // 1..NS+3
};

// Positions in B of adjusted entries.
struct Add {
  FArray2<int, 10, kMaxSubspectra> IPAR;
  FArray2<int, 8, kMaxSubspectra> IPARG;
};

// Fit work array, spectra, fit vector and counts.
struct Un {
  // Derivatives in columns 1..NP, the minimiser's column NP+1, YCALC in NP+2.
  FArray2<real, kMaxChannels, kMaxParams + 2> FITA;
  FArray1<real, kMaxChannels> YEXP;
  FArray1<real, kMaxParams> B;
  FArray1<real, kMaxChannels> BRUIT;
  real HBRUIT = 0.0f;
  int N = kDefaultChannels;
  int NP = 1;
  int NS = 1;
  // Rows of FITA that may hold values other than 0 (a pass of the fit writes
  // rows 1..N); raz clears these rows only.
  int FITA_rows = 0;

  // The calculated spectrum, column NP+2 of FITA.
  real& YCALC(int i) { return FITA(i, NP + 2); }
  real YCALC(int i) const { return FITA(i, NP + 2); }
};

// Sum of squares, normal matrix (or its inverse) and standard deviations.
struct Vir {
  real SSQ = 0.0f;
  FArray2<real, kMaxParams, kMaxParams> ANORM;
  FArray2<real, 10, kMaxSubspectra> SIGP;
  FArray2<real, 8, kMaxSubspectra> SIGG;
};

// Weights, base line, excluded zones.
struct Deux {
  Deux() { W.fill(1.0f); }
  FArray1<real, kMaxChannels> W;
  real BASE = 0.0f;
  FArray1<int, 10> IZ;
};

// Line pattern, line spectrum and velocity step. X is the velocity axis of
// a block whose channels are not evenly spaced in velocity: X[i-1] is the
// channel coordinate at which working channel i is evaluated, v(i)/CN + C
// with C = (N+1)/2, so that a line at velocity V sits at V/CN + C as on the
// uniform axis. Empty: the uniform axis, channel i at i.
struct Gra {
  FArray1<real, 8> RINT;
  FArray1<real, 8> VOFF;
  FArray1<real, kMaxChannels> YSUB;
  real CN = 0.078125f;
  std::vector<real> X;
};

// The last line pattern made for each subspectrum (RINT and VOFF of Gra) and
// the bits of every value it was made from: PSUB(4..10), the texture value
// C, MONOC, the texture switch and IOPT(3). A pattern asked for again from
// the same values is this one.
struct Patterns {
  static constexpr int kInputs = 11;
  std::array<std::array<std::uint32_t, kInputs>, kMaxSubspectra> inputs{};
  std::array<std::array<real, 8>, kMaxSubspectra> RINT{};
  std::array<std::array<real, 8>, kMaxSubspectra> VOFF{};
  std::array<bool, kMaxSubspectra> made{};
};

// Line tables: height, width and position of line j of subspectrum l.
struct Raies {
  FArray2<real, 8, kMaxSubspectra> H;
  FArray2<real, 8, kMaxSubspectra> G;
  FArray2<real, 8, kMaxSubspectra> X0;
};

// Pass counter, iteration limit, distribution series bounds.
struct Comp {
  int NPASS = 0;
  int NMAX = 20;
  int NS1 = 0;
  int NS2 = 0;
};

// Spin-structure angle of each subspectrum, degrees.
struct Cyc {
  FArray1<real, kMaxSubspectra> cyc;
};

// Option switches IOPT(1..20).
struct Opt {
  FArray1<int, 20> IOPT;
};

// File numbers of the run files; IUNIT(2) is the current listing destination.
struct Unit {
  Unit() {
    const int u[6] = {9, 12, 13, 14, 15, 16};
    for (int i = 1; i <= 6; ++i) IUNIT(i) = u[i - 1];
  }
  FArray1<int, 6> IUNIT;
  int listing() const { return IUNIT(2); }
};

// Figures of the last report, kept for the result files and machine-readable
// output (not part of the printed records).
struct Figures {
  real AEXP = 0.0f;
  real ACALC = 0.0f;
  real ABRUIT = 0.0f;
  real disp_exp = 0.0f;  // SURFACE DISPERSEE ... EXP=
  real disp_fit = 0.0f;  // ... FIT=
  real QUI2 = 0.0f;
  real PLI = 0.0f;                 // fold point found, when folded
  FArray1<real, 7> PLI_estimates;  // the estimates it is the mean of, 1..PLI_count
  int PLI_count = 0;
  bool folded = false;
  bool singular = false;              // the inversion of the normal matrix gave up
  FArray1<real, kMaxSubspectra> PCT;  // shares in percent
  // Degrees of freedom the fit takes beyond N - NP: the channels a fold in
  // pairs leaves out (those without a mirror channel). QUI2 is over
  // N - NP - dof_taken.
  int dof_taken = 0;
};

// Block values beyond the thin-absorber model, set by keyword lines. In the
// transmission-integral mode (thick) H1 holds each subspectrum's effective
// thickness; V holds the source full width GS (mm/s) and recoil-free fraction
// FS, then the base-line curvature P1 and P2 (curved: the calculated spectrum
// is multiplied by 1 + P1·u + P2·u²). Each value has a flag NBV (0 fixed, 1
// adjusted) and a standard deviation SIGV.
struct Blockv {
  bool thick = false;
  bool curved = false;
  FArray1<real, 4> V;
  FArray1<int, 4> NBV;
  FArray1<real, 4> SIGV;
};

// Texture of the subspectra, set by keyword lines: subspectrum l with on(l) = 1
// has the line intensities of a field distributed about the gamma ray with
// <cos²θ> = C(l) (1/3 is the powder), fixed (NBC = 0) or adjusted (1), with
// its standard deviation SIGC.
struct Texture {
  FArray1<int, kMaxSubspectra> on;
  FArray1<real, kMaxSubspectra> C;
  FArray1<int, kMaxSubspectra> NBC;
  FArray1<real, kMaxSubspectra> SIGC;
};

// Rows of Blockv::V.
inline constexpr int kGS = 1;
inline constexpr int kFS = 2;
inline constexpr int kP1 = 3;
inline constexpr int kP2 = 4;

// Natural full width of the resonance, mm/s: 57Fe, or 119Sn with IOPT(3) = 1.
inline real natural_width(int iopt3) { return iopt3 == 1 ? 0.323f : 0.097f; }

struct Records {
  Lect lect;
  Parhyp parhyp;
  Parsup parsup;
  Th th;
  Add add;
  Un un;
  Vir vir;
  Deux deux;
  Gra gra;
  Patterns patterns;
  Raies raies;
  Comp comp;
  Cyc cyc;
  Opt opt;
  Unit unit;
  Figures fig;
  Blockv blockv;
  Texture texture;
  Io io;  // the run's open streams

  int IOPT(int k) const { return opt.IOPT(k); }
  int report() const { return unit.IUNIT(2); }
};

// Full reset of the shared records to their block defaults (what the reset
// leaves is listed beside the records it spares).
void raz(Records& r);
// Reset of the current subspectrum and of BASE.
void razhyp(Records& r);
// Sets the current subspectrum to member l of the distribution series and the
// flags NB(1..10) to NB0(1..10).
bool super(Records& r, int l);

}  // namespace hf
