/*
 * Resets the shared records to their block defaults and sets the current subspectrum from a
 * distribution series. raz resets everything and ends with razhyp, which resets only the current
 * subspectrum and BASE. super fills Parhyp from Parsup for member l of the series, counted from
 * NS1.
 */
#include "core/records.hpp"

#include <algorithm>

namespace hf {

void raz(Records& r) {
  r.parhyp.TOL = 0.001f;
  r.deux.W.fill(1.0f);
  r.un.B.fill(0.0f);
  // Only the rows a fit has written are cleared: the reset of a short
  // spectrum then costs what it did before the tables grew.
  Un& u = r.un;
  const int rows = std::min(u.FITA_rows, kMaxChannels);
  // Columns 1..kMaxParams+2 are every column FITA has, and capping at kMaxChannels keeps fill_n
  // inside each column.
  for (int j = 1; j <= kMaxParams + 2; ++j) std::fill_n(u.FITA.column(j), rows, 0.0f);
  u.FITA_rows = 0;
  r.deux.IZ.fill(0);
  r.parsup.NB0.fill(0);
  r.opt.IOPT.fill(0);
  r.un.HBRUIT = 0.0f;
  r.gra.CN = 0.078125f;
  r.gra.X.clear();
  r.un.N = kDefaultChannels;
  r.un.NS = 1;
  r.comp.NS1 = 0;
  r.comp.NS2 = 0;
  r.un.NP = 1;
  r.comp.NPASS = 0;
  r.comp.NMAX = 20;
  Parsup& s = r.parsup;
  s.DI0 = s.PDI = s.SQ0 = s.PSQ = s.CH0 = s.PCH = 0.0f;
  s.TETA0 = s.PTETA = s.ETA0 = s.GAMA0 = s.BETA0 = s.ALFA0 = 0.0f;
  s.MONOC0 = 0;
  r.lect.ISYM = 0;
  r.lect.NCAN = kDefaultChannels;
  r.lect.NCC = 8;
  r.lect.IFORM = 1;
  r.lect.NPLI = kDefaultNPLI;
  Blockv& v = r.blockv;
  v.thick = false;
  v.curved = false;
  v.V.fill(0.0f);
  // IOPT was zeroed above, so GS starts at the 57Fe width.
  v.V(kGS) = natural_width(0);
  v.V(kFS) = 0.7f;
  v.NBV.fill(0);
  v.SIGV.fill(0.0f);
  Texture& x = r.texture;
  x.on.fill(0);
  x.C.fill(0.0f);
  x.NBC.fill(0);
  x.SIGC.fill(0.0f);
  r.patterns.made.fill(false);
  // razhyp leaves TOL alone, so the value set at the top stays.
  razhyp(r);
}

void razhyp(Records& r) {
  Parhyp& p = r.parhyp;
  p.DI = 0.0f;
  p.GA = 0.1f;
  p.H1 = 100000.0f;
  p.SQ = p.CH = p.ETA = p.TETA = p.GAMA = p.BETA = p.ALFA = 0.0f;
  p.MONOC = 0;
  r.deux.BASE = 0.0f;
}

bool super(Records& r, int l) {
  const Parsup& s = r.parsup;
  Parhyp& p = r.parhyp;
  // t is l's offset from NS1: with NS1 = 3, DI0 = 1 and PDI = 0.5, l = 5 gives t = 2 and DI = 2.
  const real t = static_cast<real>(l - r.comp.NS1);
  p.DI = s.DI0 + s.PDI * t;
  p.SQ = s.SQ0 + s.PSQ * t;
  p.CH = s.CH0 + s.PCH * t;
  p.TETA = s.TETA0;
  p.ETA = s.ETA0;
  p.GAMA = s.GAMA0;
  p.BETA = s.BETA0;
  p.ALFA = s.ALFA0;
  p.MONOC = s.MONOC0;
  for (int k = 1; k <= 10; ++k) r.parsup.NB(k) = s.NB0(k);
  return true;
}

}  // namespace hf
