#include "driver/results.hpp"

#include <algorithm>
#include <string>

#include "core/counts.hpp"
#include "core/listing.hpp"
#include "data/perf.hpp"
#include "report/distribution.hpp"
#include "view/spectra.hpp"

namespace hf {

namespace {

constexpr int kDistribution = 17;

// Step 25: parameter table.
void parameter_table(Records& r) {
  const int u = r.unit.IUNIT(5);
  r.io.list(u,
            "Composante       DI       GA          H1         SQ        Bhf      theta       beta");
  r.io.write(u, "(11X,3X,'(mm/s)',3X,'(mm/s)',10X,7X,'(mm/s)',6X,'(kOe)',6X,'(deg)',6X,'(deg)')");
  const Th& t = r.th;
  std::string text;
  for (int l = 1; l <= r.un.NS; ++l) {
    r.io.format_into(text, "(8X,I3,2F9.3,1X,5F11.3)", l, t.PSUB(1, l), t.PSUB(2, l), t.PSUB(3, l),
                     t.PSUB(4, l), t.PSUB(5, l), r.cyc.cyc(l), t.PSUB(9, l));
  }
  r.io.write_text(u, text);
  // A thick absorber: what the H1 column holds, and the source values.
  if (r.blockv.thick) {
    const Blockv& v = r.blockv;
    r.io.write(u,
               "(11X,'H1 = epaisseur effective t   GS=',F8.4,' +-',E9.2,'   FS=',F7.4,' +-',E9.2)",
               v.V(kGS), v.SIGV(kGS), v.V(kFS), v.SIGV(kFS));
  }
  // The textures of the subspectra that have one.
  for (int l = 1; l <= r.un.NS; ++l) {
    if (r.texture.on(l) != 0)
      r.io.write(u, "(8X,I3,'  Texture <cos2 theta>=',F8.5,' +-',E9.2)", l, r.texture.C(l),
                 r.texture.SIGC(l));
  }
  // A curved base line: its two coefficients.
  if (r.blockv.curved) {
    const Blockv& v = r.blockv;
    r.io.write(u, "(11X,'Ligne de base courbe   P1=',F10.6,' +-',E9.2,'   P2=',F10.6,' +-',E9.2)",
               v.V(kP1), v.SIGV(kP1), v.V(kP2), v.SIGV(kP2));
  }
}

// Step 26: distribution file, rewritten by every block that asks for it.
void distribution_file(Records& r, const RunNames& names) {
  r.io.open(kDistribution, names.dist);
  const bool fields = r.parsup.PSQ == 0.0f;
  r.io.write(kDistribution, "(1A9,'P(%) P(%)lissee H1lissee')",
             fields ? "Bhf(T)       " : "SQ(mm/s)     ");
  const Th& t = r.th;
  std::string text;
  for (int l = 1; l <= r.un.NS; ++l) {
    const real x = fields ? t.PSUB(5, l) / 10.0f : t.PSUB(4, l);
    r.io.format_into(text, "(F6.2,1X,F6.2,1X,F6.2,1X,F11.1)", x, t.PPC(l + 2), t.PLIS(l + 1),
                     smoothed_height(t, l));
  }
  r.io.write_text(kDistribution, text);
  r.io.close(kDistribution);
}

// Step 27: velocity table, normalised by the estimated base line. On an axis
// that is not uniform each channel at its true velocity, where the model was
// evaluated, rather than on the uniform table's offset scale.
void velocity_table(Records& r) {
  const int u = r.unit.IUNIT(4);
  const Un& n = r.un;
  const real base = r.deux.BASE;
  const bool axis = !r.gra.X.empty();
  r.io.write(u, "('Vitesse(mm/s) Spectre_exp Spectre_calc')");
  // The lines of the table are made into one text and written at once.
  std::string text;
  text.reserve(static_cast<std::size_t>(n.N) * 48);
  real v = static_cast<real>(-(r.lect.NCAN / 2)) * r.gra.CN;
  for (int i = 1; i <= n.N; ++i) {
    // A base line of 0 (a spectrum of zeros) normalises nothing: 0 is written.
    const real e = base != 0.0f ? n.YEXP(i) / base : 0.0f;
    const real c = base != 0.0f ? n.YCALC(i) / base : 0.0f;
    r.io.list_into(text, axis ? view::channel_velocity(r, i) : v, e, c);
    v = v + r.gra.CN;
  }
  r.io.write_text(u, text);
}

// Step 28: fit file: the counts as count lines and the line tables.
void fit_file(Records& r, const Block& b) {
  const int u = r.unit.IUNIT(3);
  const Un& n = r.un;
  const Lect& c = r.lect;
  r.io.write(u, "(A)", "GRAFIK");
  write_title(r, u, b.title);
  r.io.write(u, "('     cn       ns    n    ncc  iform         ty ')");
  r.io.write(u, "(1X,F10.6,I6,I6,I6,I6,F10.0)", r.gra.CN, n.NS, c.NCAN, c.NCC, c.IFORM,
             n.B(b.layout.base_line()));
  // The counts less the background as the report took it: HBRUIT, which holds
  // the fitted height only when it was copied back (IOPT(4) = 2).
  const bool background = b.layout.background_mode().read();
  for (int i = 1; i <= n.N; ++i) {
    long long count = trunc_count(n.YEXP(i));
    if (background) count = count - trunc_count(n.HBRUIT * n.BRUIT(i));
    r.lect.ICOUNT(i) = static_cast<int>(std::clamp(count, -2147483647LL, 2147483647LL));
  }
  const ListingTo listing(r, u);
  perf(r);
  const Raies& t = r.raies;
  std::string text;
  for (int l = 1; l <= n.NS; ++l) {
    for (int j = 1; j <= 8; ++j)
      r.io.format_into(text, "(10X,2(F8.2,5X),F12.0)", t.X0(j, l), t.G(j, l), t.H(j, l));
  }
  r.io.write_text(u, text);
}

}  // namespace

void write_title(Records& r, int unit, const std::string& title) {
  std::vector<std::string_view> items;
  const std::string_view t(title);
  for (std::size_t k = 0; k < 64; k += 4) items.push_back(k < t.size() ? t.substr(k, 4) : "    ");
  r.io.write(unit, "(16A4)", items);
}

void write_results(Records& r, const Block& b, const RunNames& names) {
  parameter_table(r);
  if (r.IOPT(13) == 1) distribution_file(r, names);
  velocity_table(r);
  fit_file(r, b);
}

}  // namespace hf
