// The unfolded fit of a mirror recording: the halves cut from the raw counts,
// one global fit of the two, the block's report from the first half and the
// second half's velocity scale below it.
#include "analysis/unfold.hpp"

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/block_records.hpp"
#include "analysis/fit_driver.hpp"
#include "analysis/series.hpp"
#include "analysis/velocity_axis.hpp"
#include "fit/global.hpp"
#include "report/ctrad.hpp"
#include "text/errors.hpp"

namespace hf {

namespace {

// Why the block cannot be fitted unfolded, or empty when it can.
std::string cannot_unfold(const Records& r, const Block& b) {
  const Lect& l = r.lect;
  if (l.ISYM != 2)
    return "ISYM = " + std::to_string(l.ISYM) +
           (l.ISYM == 0 ? ": the block is not a mirror recording"
                        : ": the fold at a whole channel sums the halves as they are read") +
           "; an unfolded fit needs ISYM = 2 (the fold point searched, or given by a calibration)";
  if (std::string why = cannot_take_halves(r, true); !why.empty()) return why;
  if (r.IOPT(4) != 0)
    return "IOPT(4) = " + std::to_string(r.IOPT(4)) +
           ": the background spectrum is folded; an unfolded fit takes none, 0 is needed";
  if (b.options.calibration.present) return "a calibration block is fitted folded";
  return {};
}

// The channels of the first half: NCAN/2 for an even NCAN; for an odd one,
// the halves part at the boundary nearer the turn of the drive, PLI/2: after
// channel (NCAN - 1)/2 or (NCAN + 1)/2. On a drive without offset the turn
// lies near the first when the channel left out was the first (PLI about
// NCAN), near the second when it was the last (PLI about NCAN + 2).
int first_half(int NCAN, real PLI) {
  if (NCAN % 2 == 0) return NCAN / 2;
  return PLI > static_cast<real>(NCAN + 1) ? (NCAN + 1) / 2 : (NCAN - 1) / 2;
}

}  // namespace

std::string cannot_take_halves(const Records& r, bool unequal) {
  const Lect& l = r.lect;
  if (!unequal && l.NCAN % 2 != 0)
    return "NCAN = " + std::to_string(l.NCAN) +
           " is odd: the two halves must have as many channels";
  if (r.IOPT(10) != 0)
    return "IOPT(10) = " + std::to_string(r.IOPT(10)) +
           ": the block has no counts of its own, 0 is needed";
  return {};
}

void fit_unfolded(Records& r, Block& b, const RunNames& names, const CalibrationBook* book) {
  if (const std::string why = cannot_unfold(r, b); !why.empty())
    throw BlockAbandoned("UNFOLD: " + why);
  const UnfoldOptions& o = b.options.unfold;
  const Lect& l = r.lect;
  const int NCAN = l.NCAN;
  const real CN = r.gra.CN;
  const real PLI = r.fig.PLI;
  const int H1 = first_half(NCAN, PLI);
  const int H2 = NCAN - H1;

  // The second half read backwards: its channel i faces the first half's
  // position PLI - NCAN - 1 + i, hence the offset's start; each half's zero
  // lies at the centre of its own channels, (H + 1) / 2.
  std::ostringstream sink;
  const std::unique_ptr<Records> second = read_block_again(b, r, book, sink);
  for (int i = 1; i <= H1; ++i) r.un.YEXP(i) = static_cast<real>(l.RAW(i));
  for (int i = 1; i <= H2; ++i) second->un.YEXP(i) = static_cast<real>(l.RAW(NCAN + 1 - i));
  r.un.N = H1;
  second->un.N = H2;
  // A velocity table or a sine: each half at the velocities of its raw
  // channels, so the second half's scale starts at a ratio of 1 and no offset.
  const bool axis = !b.raw_velocity.empty();
  if (axis) {
    r.gra.X = half_coordinates(b, 1, 1, H1, CN);
    second->gra.X = half_coordinates(b, NCAN, -1, H2, CN);
  }
  Block b2 = b;
  prepare_fit(r, b);
  prepare_fit(*second, b2);

  VelocityStretch stretch;
  stretch.CN = CN;
  stretch.ratio = static_cast<real>(o.ratio);
  stretch.offset =
      o.offset ? static_cast<real>(*o.offset)
      : axis   ? 0.0f
               : (PLI - static_cast<real>(NCAN + 1) + 0.5f * static_cast<real>(H2 - H1)) * CN;
  stretch.fit_ratio = o.fit_ratio;
  stretch.fit_offset = o.fit_offset;

  std::vector<GlobalBlock> halves(2);
  for (int m = 1; m <= b.layout.size(); ++m) {
    if (m != b.layout.base_line()) halves[0].shared.push_back(m);
  }
  halves[0].r = &r;
  halves[0].layout = b.layout;
  halves[0].weight = noise_weight(r);
  halves[1] = halves[0];
  halves[1].r = second.get();
  halves[1].weight = noise_weight(*second);
  halves[1].scale = stretch;
  if (H1 == H2) {
    r.io.write(r.report(), "(/,1X,' AJUSTEMENT DES DEUX MOITIES SANS PLIAGE',I6,' CANAUX CHACUNE')",
               H1);
  } else {
    r.io.write(r.report(),
               "(/,1X,' AJUSTEMENT DES DEUX MOITIES SANS PLIAGE',I6,' ET',I6,' CANAUX')", H1, H2);
  }
  const GlobalResult g = global_fit(halves, b.fit_options, global_pass_writer(r));
  if (g.fit.reason == StopReason::no_effect) {
    const char* which = g.no_effect_block == 0   ? "two halves"
                        : g.no_effect_block == 1 ? "first half"
                                                 : "second half";
    throw BlockAbandoned("UNFOLD: " +
                         no_effect_text(g, halves, "the counts of the " + std::string(which)));
  }
  // The fold re-centres its spectrum of NCAN/2 channels by (PLI - NCAN) / 2:
  // the zero of a folded fit, and of its calibration, lies there on the first
  // half's scale, whose zero is the centre of its channels. An axis of
  // velocities has its zero where its velocities say.
  const real fold_zero =
      axis ? 0.0f : 0.5f * (PLI - static_cast<real>(NCAN) + static_cast<real>(NCAN / 2 - H1)) * CN;
  if (b.alpha_zero) b.alpha_zero->value += static_cast<double>(fold_zero);
  take_global_block(r, b, g, 0);
  r.io.write(r.report(), "(/,1X,' AJUSTE SANS PLIAGE :',I6,' PASSAGES')", g.fit.passes);
  report_fit(r, b, names);

  // Below the block's results: the second half's scale and each half's QUI2.
  const GlobalBlockResult& h2 = g.blocks[1];
  const real ratio = h2.scale[0];
  const real offset = h2.scale[1];
  const ChiSquare c1 = chi_square(r);
  const ChiSquare c2 = chi_square(*second);
  const int extra = (o.fit_ratio ? 1 : 0) + (o.fit_offset ? 1 : 0);
  const auto own_qui2 = [](const ChiSquare& c, int owned) {
    const int dof = c.channels - owned;
    return dof > 0 ? c.Q / static_cast<real>(dof) : 0.0f;
  };
  const int dof = g.N - g.NP;
  const int u = r.report();
  if (H1 == H2) {
    r.io.write(u, "(/,1X,'UNFOLDED MIRROR RECORDING, PLI=',F8.2,':',I6,' CHANNELS IN EACH HALF')",
               PLI, H1);
  } else {
    r.io.write(
        u,
        "(/,1X,'UNFOLDED MIRROR RECORDING, PLI=',F8.2,':',I6,' AND',I6,' CHANNELS IN THE HALVES')",
        PLI, H1, H2);
  }
  r.io.write(u,
             "(1X,'  FIRST HALF   CN=',F11.7,' MM/S, ZERO OF THE FOLDED SCALE AT',F10.5,' MM/S')",
             CN, fold_zero);
  r.io.write(u, "(1X,'  SECOND HALF  CN=',F11.7,' +-',E9.2,' MM/S')", ratio * CN,
             h2.scale_sd[0] * std::fabs(CN));
  r.io.write(u, "(1X,'  RATIO OF THE STEPS',F11.7,' +-',E9.2)", ratio, h2.scale_sd[0]);
  r.io.write(u, "(1X,'  OFFSET OF THE SECOND HALF',F10.5,' +-',E9.2,' MM/S')", offset,
             h2.scale_sd[1]);
  r.io.write(u, "(1X,'  QUI2 FIRST HALF',F13.8,'  SECOND HALF',F13.8,'  BOTH',F13.8)",
             own_qui2(c1, 1), own_qui2(c2, 1 + extra),
             dof > 0 ? (c1.Q + c2.Q) / static_cast<real>(dof) : 0.0f);
  r.io.list(Io::kConsole, "UNFOLDED: RATIO OF THE STEPS", ratio, " OFFSET", offset);
  UnfoldResult& result = b.unfold.emplace();
  result.PLI = PLI;
  result.first_CN = CN;
  result.fold_zero = fold_zero;
  result.ratio = ratio;
  result.ratio_sd = h2.scale_sd[0];
  result.offset = offset;
  result.offset_sd = h2.scale_sd[1];
  result.QUI2_first = own_qui2(c1, 1);
  result.QUI2_second = own_qui2(c2, 1 + extra);
}

}  // namespace hf
