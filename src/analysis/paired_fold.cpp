// The fold in pairs: the folded channels from the raw counts without
// interpolation, one fit of the folded model (each channel the mean of the
// model at the two velocities of its pair, the fold point a value of the fit),
// the block's report and the fold's lines below it.
#include "analysis/paired_fold.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/block_records.hpp"
#include "analysis/calibration.hpp"
#include "analysis/fit_driver.hpp"
#include "analysis/series.hpp"
#include "analysis/unfold.hpp"
#include "analysis/velocity_axis.hpp"
#include "core/limits.hpp"
#include "data/fold.hpp"
#include "fit/calc.hpp"
#include "fit/evaluate.hpp"
#include "fit/layout.hpp"
#include "fit/mamagt.hpp"
#include "fit/minv.hpp"
#include "text/errors.hpp"

namespace hf {

namespace {

// Why the block cannot be folded in pairs, or empty when it can.
std::string cannot_fold(const Records& r, const Block& b) {
  const Lect& l = r.lect;
  if (l.ISYM != 2)
    return "ISYM = " + std::to_string(l.ISYM) +
           (l.ISYM == 0 ? ": the block is not a mirror recording"
                        : ": the sum at NPLI already pairs whole channels, with the fold point "
                          "fixed there") +
           "; a fold in pairs needs ISYM = 2 (the fold point searched, or given by a calibration)";
  if (std::string why = cannot_take_halves(r); !why.empty()) return why;
  if (r.IOPT(4) != 0)
    return "IOPT(4) = " + std::to_string(r.IOPT(4)) +
           ": the background spectrum would be folded by interpolation; a fold in pairs takes "
           "none, 0 is needed";
  if (b.options.unfold.present) return "the block is fitted unfolded (UNFOLD); use one of the two";
  return {};
}

// The block's records at fit vector X, with every shift moved so that the
// model of channel i is that of position i + d of the first half: B and the
// shifts not in B.
class Placer {
 public:
  Placer(Records& r, const FitLayout& layout) : r_(r), NP_(layout.size()) {
    for (int m = 1; m <= NP_; ++m) {
      const FitLayout::Entry e = layout.entry(m);
      if (e.kind == FitLayout::Kind::value && e.index == 1) shifts_.push_back(m);
    }
    for (int l = 1; l <= r.un.NS; ++l) {
      if (layout.value(1, l) == 0) fixed_.emplace_back(l, r.th.PSUB(1, l));
    }
  }
  void place(std::span<const real> X, real d) const {
    // A line at position x0 of the model shows at i + d = x0: its shift
    // less d channels.
    const real dv = d * r_.gra.CN;
    for (int m = 1; m <= NP_; ++m) r_.un.B(m) = X[static_cast<std::size_t>(m - 1)];
    for (const int m : shifts_) r_.un.B(m) = r_.un.B(m) - dv;
    for (const auto& [l, DI] : fixed_) r_.th.PSUB(1, l) = DI - dv;
  }

 private:
  Records& r_;
  int NP_;
  std::vector<int> shifts_;
  std::vector<std::pair<int, real>> fixed_;
};

// The fraction d of the fold point beyond P, fitted to the differences of
// the pairs at the block's values: raw(i) - raw(P - i) is a + h(i - d/2) -
// h(i + d/2), h the model of one half (half the folded model) and a constant
// for halves whose base lines differ. Each difference is weighted by the
// inverse of its Poisson variance, the sum of the two counts; Gauss-Newton
// steps from d0, the derivative of h by central differences. The deviation
// is taken as the fit's others are, from the residuals. Empty when the
// differences do not place d (no slope in the model, or a step that runs off
// by more than a channel).
struct DifferenceFit {
  double d = 0.0;
  double sd = 0.0;
};

std::optional<DifferenceFit> fit_differences(Records& r, const FitLayout& layout,
                                             const Placer& placer, const PairedFold& f, real d0) {
  const Lect& l = r.lect;
  const int NP = layout.size();
  const std::size_t n = f.counts.size();
  const std::vector<real> values(r.un.B.data(), r.un.B.data() + NP);
  const std::span<const real> B(r.un.B.data(), static_cast<std::size_t>(NP));
  Evaluation ev;
  ev.transfer = true;
  std::vector<std::vector<real>> at(4, std::vector<real>(n));
  const real e = 0.01f;
  std::vector<double> y(n), w(n);
  int m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!f.paired[i]) continue;
    const double a = l.RAW(static_cast<int>(i) + 1);
    const double c = l.RAW(f.P - static_cast<int>(i) - 1);
    y[i] = a - c;
    w[i] = 1.0 / std::max(1.0, a + c);
    ++m;
  }
  double d = d0;
  std::optional<DifferenceFit> out;
  for (int pass = 0; pass < 20 && m > 2; ++pass) {
    const real h = 0.5f * static_cast<real>(d);
    const real pos[4] = {-h - e, -h + e, h - e, h + e};
    for (std::size_t k = 0; k < 4; ++k) {
      placer.place(values, pos[k]);
      evaluate(r, layout, B, at[k], ev);
    }
    double s00 = 0.0, s01 = 0.0, s11 = 0.0, t0 = 0.0, t1 = 0.0;
    std::vector<double> D(n), J(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!f.paired[i]) continue;
      const double own = 0.5 * (static_cast<double>(at[0][i]) + static_cast<double>(at[1][i]));
      const double other = 0.5 * (static_cast<double>(at[2][i]) + static_cast<double>(at[3][i]));
      D[i] = 0.5 * (own - other);
      J[i] = -0.25 *
             ((static_cast<double>(at[1][i]) - static_cast<double>(at[0][i])) +
              (static_cast<double>(at[3][i]) - static_cast<double>(at[2][i]))) /
             (2.0 * static_cast<double>(e));
      const double z = y[i] - D[i];
      s00 += w[i];
      s01 += w[i] * J[i];
      s11 += w[i] * J[i] * J[i];
      t0 += w[i] * z;
      t1 += w[i] * J[i] * z;
    }
    const double det = s00 * s11 - s01 * s01;
    if (!(det > 0.0)) break;
    const double step = (s00 * t1 - s01 * t0) / det;
    const double a0 = (s11 * t0 - s01 * t1) / det;
    double chi2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!f.paired[i]) continue;
      const double res = y[i] - D[i] - a0 - step * J[i];
      chi2 += w[i] * res * res;
    }
    d += step;
    if (!std::isfinite(d) || std::fabs(d) > 1.0) {
      out.reset();
      break;
    }
    out = DifferenceFit{d, std::sqrt(s00 / det * chi2 / (m - 2))};
    if (std::fabs(step) < 1.0e-6) break;
  }
  placer.place(values, 0.0f);
  return out;
}

// The fold point of a block that folds at its calibration's, found as a block
// without a calibration finds it: the fold in pairs of the block read again
// from its description (nothing written), started at the point its own
// search found in r. Empty, and why, when it cannot be found.
struct OwnFoldPoint {
  real PLI = 0.0f;
  real sd = 0.0f;
  real searched = 0.0f;  // where the block's own search put it
};

std::optional<OwnFoldPoint> own_fold_point(Records& r, const Block& b, const RunNames& names,
                                           const CalibrationBook* book, std::string& why);

std::string two_decimals(real x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(x));
  return buf;
}

std::optional<OwnFoldPoint> own_fold_point(Records& r, const Block& b, const RunNames& names,
                                           const CalibrationBook* book, std::string& why) {
  const std::optional<real> searched = searched_fold_point(r, why);
  if (!searched) return std::nullopt;
  std::ostringstream sink;
  const std::unique_ptr<Records> copy = read_block_again(b, r, book, sink);
  // The point the block's own search found, taken from its records.
  copy->fig.PLI = *searched;
  copy->opt.IOPT(7) = 0;  // no listing of the model
  Block alone = b;
  alone.velocity.reset();
  alone.alpha_zero.reset();
  alone.options.velocity = VelocityOptions{};
  try {
    fit_folded_in_pairs(*copy, alone, names, book);
  } catch (const BlockAbandoned& e) {
    why = e.what();
    return std::nullopt;
  }
  if (!alone.paired_fold || alone.paired_fold->PLI_sd == 0.0f) {
    why = "the differences of its pairs do not place it";
    return std::nullopt;
  }
  return OwnFoldPoint{alone.paired_fold->PLI, alone.paired_fold->PLI_sd, *searched};
}

}  // namespace

void fit_folded_in_pairs(Records& r, Block& b, const RunNames& names, const CalibrationBook* book) {
  if (const std::string why = cannot_fold(r, b); !why.empty()) throw BlockAbandoned("FOLD: " + why);
  const FoldOptions& o = b.options.fold;
  const Lect& l = r.lect;
  const int NCAN = l.NCAN;
  const int H = NCAN / 2;
  // The fold point: given by the FOLD line, or that the interpolating fold
  // found (searched, or given by a calibration). A point given is held; the
  // calibration's is compared with the block's own, fitted to the differences
  // of the pairs at the calibration's.
  const std::optional<GivenFoldPoint> carried = o.point ? std::nullopt : given_fold_point(r, b);
  const bool held = o.point || carried || !b.raw_velocity.empty();
  // The block's own fold point, from its records as read.
  std::string own_why;
  // Kept as a flag and a value: an optional read at the end of this function
  // draws a false warning of an uninitialised read from the optimiser.
  OwnFoldPoint own_found{};
  bool have_own = false;
  if (carried) {
    if (const std::optional<OwnFoldPoint> p = own_fold_point(r, b, names, book, own_why)) {
      own_found = *p;
      have_own = true;
    }
  }
  // On a velocity axis of the raw channels (a table or a sine) the axis says
  // where every raw channel lies: the pairs are taken from its own turning
  // point (or the FOLD line's), held, and each channel of a pair evaluated at
  // its velocity, so that no fraction of a fold point is fitted.
  const bool axis = !b.raw_velocity.empty();
  // At most half the folded channels without a pair.
  const int lo = NCAN + 1 - H / 2;
  const int hi = NCAN + 1 + H / 2;
  const std::span<const double> raw_v(b.raw_velocity);
  AxisPairs turning;
  if (axis && !o.point) {
    turning = axis_pairs(raw_v, lo, hi);
    // A drive that runs up and back down pairs channels within a step or so.
    if (!(turning.rms <= 2.0 * std::fabs(static_cast<double>(r.gra.CN)))) {
      char buf[256];
      std::snprintf(buf, sizeof buf,
                    "FOLD: the velocity axis does not turn back on itself: its closest pairs "
                    "(raw channel c with %d - c) differ by %.4g mm/s (root mean square), more than "
                    "twice its mean "
                    "step %.4g mm/s",
                    turning.P, turning.rms, static_cast<double>(r.gra.CN));
      throw BlockAbandoned(std::string(buf) +
                           "; fold a mirror recording whose second half retraces the first, or "
                           "fit it as one spectrum (ISYM = 0)");
    }
  }
  const real start = o.point ? static_cast<real>(*o.point)
                     : axis  ? static_cast<real>(turning.P)
                             : r.fig.PLI;
  const long P = std::lround(start);
  if (P < lo || P > hi)
    throw BlockAbandoned(
        "FOLD: the fold point " + two_decimals(start) +
        " leaves more than half the channels without a pair; with NCAN = " + std::to_string(NCAN) +
        " it must lie between " + std::to_string(lo) + " and " + std::to_string(hi));

  const PairedFold f = fold_in_pairs(
      std::span<const int>(l.RAW.data(), static_cast<std::size_t>(NCAN)), static_cast<int>(P));
  Un& u = r.un;
  for (int i = 1; i <= H; ++i) u.YEXP(i) = f.counts[static_cast<std::size_t>(i - 1)];
  u.N = H;
  // On an axis: the coordinates of the first half's raw channel of each pair
  // and of its mirror channel (the first half's again where there is none).
  std::vector<real> own_x, mirror_x;
  if (axis) {
    const real C = static_cast<real>(H + 1) / 2.0f;
    own_x = axis_coordinates(raw_v.first(static_cast<std::size_t>(H)), r.gra.CN);
    mirror_x = own_x;
    for (int i = 1; i <= H; ++i) {
      const long c = P - i;
      if (c < 1 || c > NCAN) continue;
      mirror_x[static_cast<std::size_t>(i - 1)] =
          static_cast<real>(raw_v[static_cast<std::size_t>(c - 1)] / static_cast<double>(r.gra.CN) +
                            static_cast<double>(C));
    }
    r.gra.X = own_x;
  }
  prepare_fit(r, b);
  for (int i = 1; i <= H; ++i) {
    if (!f.paired[static_cast<std::size_t>(i - 1)]) r.deux.W(i) = 0.0f;
  }
  r.io.write(r.report(),
             "(/,1X,' PLIAGE PAR PAIRES DE CANAUX : I ET',I6,' - I,',I6,' CANAUX,',I4,"
             "' SANS PAIRE')",
             f.P, H, f.unpaired);

  const FitLayout& layout = b.layout;
  const int NP = layout.size();
  const int N = H;
  const auto n = static_cast<std::size_t>(N);
  // Folded channel i holds raw channel i, at position i of the first half,
  // and raw channel P - i, at position PLI - (P - i) = i + d: the two lie at
  // i - d/2 and i + d/2 about their centre, the channel's position on the
  // scale of the pairs. Its zero lies (P - NCAN) / 2 channels above that of
  // the interpolating fold (at the fold point), a whole or half channel that
  // does not depend on d; d enters only through the spread of the pairs.
  // On an axis the velocities of both channels are known: no spread to move.
  real d = axis ? 0.0f : start - static_cast<real>(P);
  const real centre = 0.0f;
  std::vector<real> partner(n * static_cast<std::size_t>(NP + 1));
  const Placer placer(r, layout);
  const auto model = [&] {
    const std::span<const real> x(u.B.data(), static_cast<std::size_t>(NP));
    const std::vector<real> values(x.begin(), x.end());
    // The mirror channel of each pair, its model and derivatives.
    placer.place(values, centre + 0.5f * d);
    if (axis) r.gra.X = mirror_x;
    calc(r, layout);
    for (int m = 1; m <= NP + 2; ++m) {
      if (m == NP + 1) continue;
      const real* c = u.FITA.column(m);
      std::copy(c, c + N,
                partner.begin() + static_cast<std::ptrdiff_t>(n) * (m == NP + 2 ? NP : m - 1));
    }
    // The first half's channel, last: the records end at the values of B.
    placer.place(values, centre - 0.5f * d);
    if (axis) r.gra.X = own_x;
    calc(r, layout);
    for (int m = 1; m <= NP + 2; ++m) {
      if (m == NP + 1) continue;
      real* own = u.FITA.column(m);
      const real* other = partner.data() + n * static_cast<std::size_t>(m == NP + 2 ? NP : m - 1);
      for (std::size_t i = 0; i < n; ++i) {
        if (f.paired[i]) own[i] = 0.5f * (own[i] + other[i]);
      }
    }
    // B as the fit holds it, shifts not moved.
    for (int m = 1; m <= NP; ++m) u.B(m) = values[static_cast<std::size_t>(m - 1)];
  };

  const auto fit = [&] {
    b.fit =
        mamagt(r, u.FITA.data(), decltype(Un::FITA)::rows, u.B.data(), u.YEXP.data(), N, NP,
               b.fit_options, model, r.deux.W.data(),
               [&r](int pass, std::span<const real> B, bool cut) { write_pass(r, pass, B, cut); });
    r.comp.NPASS = b.fit.passes;
    if (b.fit.reason == StopReason::no_effect)
      throw BlockAbandoned("FOLD: the folded counts do not depend on " +
                           layout.name(b.fit.parameter));
  };
  fit();

  // The fold point from the differences of the pairs: raw(i) - raw(P - i)
  // is h(i - d/2) - h(i + d/2) = -d h'(i) to first order, h the model of one
  // half; with a constant for base lines that differ, a weighted linear fit
  // of the differences (each weighted by the inverse of its Poisson variance,
  // the sum of the two counts) gives d and its deviation. The differences
  // carry what the sums do not: the folded counts are then fitted again at
  // the fold point found.
  // The folded counts fitted at the search's fold point give the model the
  // differences are fitted with; the folded counts are fitted again at the
  // fold point found, and the differences once more with that model (the
  // fold point and its deviation reported), until the fold point moves by
  // less than a thousandth of a channel (three rounds at most).
  std::optional<DifferenceFit> found;
  for (int round = 0; round < 3 && !held; ++round) {
    const std::optional<DifferenceFit> next = fit_differences(r, layout, placer, f, d);
    // A fold point the differences cannot place (a spectrum without lines)
    // stays where the search put it.
    if (!next) break;
    found = next;
    const real moved = std::fabs(static_cast<real>(found->d) - d);
    d = static_cast<real>(found->d);
    r.io.write(r.report(),
               "(/,1X,' POINT DE PLIAGE DES DIFFERENCES DES PAIRES :',F10.4,' +-',F8.4)",
               static_cast<real>(P) + d, static_cast<real>(found->sd));
    if (round > 0 && moved < 0.001f) break;
    fit();
  }

  // The records at the values found (the model evaluated there is the folded
  // one), the inverse of the normal matrix in ANORM. The channels without a
  // pair are left out of the fit, and of its degrees of freedom.
  placer.place(std::span<const real>(u.B.data(), static_cast<std::size_t>(NP)), 0.0f);
  // On an axis each folded channel is shown, and written, at the mean
  // velocity of its pair, as it is at the centre of its pair otherwise.
  if (axis) {
    for (std::size_t i = 0; i < n; ++i) r.gra.X[i] = 0.5f * (own_x[i] + mirror_x[i]);
  }
  real SSQ = 0.0f;
  for (int i = 1; i <= N; ++i) {
    const real e = u.YEXP(i) - u.YCALC(i);
    SSQ = SSQ + r.deux.W(i) * (e * e);
  }
  r.vir.SSQ = SSQ;
  b.fit.SSQ = SSQ;
  r.fig.dof_taken = f.unpaired;
  real D = 0.0f;
  const std::vector<real> inverse =
      inverse_of_block(r.vir.ANORM.data(), decltype(Vir::ANORM)::rows, NP, D);
  r.fig.singular = D == 0.0f;
  // The report takes its deviations over N - NP degrees of freedom: scaled to
  // those the fit has.
  const int dof = N - NP;
  const int own_dof = dof - r.fig.dof_taken;
  const real scale =
      dof > 0 && own_dof > 0 ? static_cast<real>(dof) / static_cast<real>(own_dof) : 1.0f;
  std::size_t k = 0;
  for (int j = 1; j <= NP; ++j) {
    for (int i = 1; i <= NP; ++i) r.vir.ANORM(i, j) = inverse[k++] * scale;
  }
  if (b.fit.reason == StopReason::pass_limit && r.fig.singular) b.fit.reason = StopReason::singular;

  PairedFoldResult& result = b.paired_fold.emplace();
  result.P = f.P;
  result.PLI = static_cast<real>(P) + d;
  result.PLI_sd = found ? static_cast<real>(found->sd) : 0.0f;
  // On an axis, where the counts' own search put the fold point.
  result.searched = axis && !o.point ? r.fig.PLI : start;
  result.unpaired = f.unpaired;
  result.given = held;
  // The interpolating fold's zero, at the fold point, on the scale of the
  // pairs: shifts against alpha-iron from a calibration folded so keep it.
  // On an axis the velocities are the axis's own: no zero to carry.
  result.fold_zero = axis ? 0.0f : 0.5f * static_cast<real>(P - NCAN) * r.gra.CN;
  result.from_axis = axis;
  result.carried = carried.has_value();
  if (have_own) {
    result.own = own_found.PLI;
    result.own_sd = own_found.sd;
    result.searched = own_found.searched;
  }
  if (b.alpha_zero) b.alpha_zero->value += static_cast<double>(result.fold_zero);
  r.fig.PLI = result.PLI;

  r.io.write(r.report(), "(/,1X,' AJUSTE PLIE PAR PAIRES :',I6,' PASSAGES')", b.fit.passes);
  report_fit(r, b, names);

  const int w = r.report();
  r.io.write(w,
             "(/,1X,'FOLDED IN PAIRS WITHOUT INTERPOLATION: CHANNEL I WITH CHANNEL',I6,' - I,',"
             "I6,' CHANNELS')",
             f.P, H);
  if (found) {
    r.io.write(w,
               "(1X,'  FOLD POINT PLI=',F10.4,' +-',F8.4,' FROM THE DIFFERENCES OF THE PAIRS "
               "(SEARCH',F9.2,')')",
               result.PLI, result.PLI_sd, start);
  } else {
    r.io.write(w, "(1X,'  FOLD POINT PLI=',F10.4,' (',A,')')", result.PLI,
               o.point   ? std::string("GIVEN BY THE FOLD LINE")
               : carried ? "GIVEN BY " + carried->from
               : axis    ? std::string("THE TURNING POINT OF THE VELOCITY AXIS")
                         : std::string("AS FOUND BY THE SEARCH"));
  }
  if (axis) {
    r.io.write(w,
               "(1X,'  EACH CHANNEL OF A PAIR AT ITS VELOCITY ON THE AXIS: PAIRS DIFFER BY',"
               "F8.4,' MM/S RMS (SEARCH OF THE COUNTS',F9.2,')')",
               static_cast<real>(turning.rms), result.searched);
  }
  if (have_own) {
    r.io.write(w,
               "(1X,'  OWN FOLD POINT',F10.4,' +-',F8.4,' FROM THE DIFFERENCES OF ITS OWN PAIRS')",
               own_found.PLI, own_found.sd);
  }
  if (!axis)
    r.io.write(w, "(1X,'  ZERO OF THE INTERPOLATED FOLD''S SCALE AT',F10.5,' MM/S')",
               result.fold_zero);
  if (f.unpaired > 0)
    r.io.write(w,
               "(1X,'  ',I4,' CHANNELS WITHOUT A MIRROR CHANNEL: SHOWN AT TWICE THEIR COUNT, NOT "
               "FITTED')",
               f.unpaired);
  r.io.list(Io::kConsole, "FOLDED IN PAIRS: FOLD POINT", result.PLI, " +-", result.PLI_sd);
  if (carried) {
    check_fold_point(r, b, have_own ? std::optional<real>(own_found.PLI) : std::nullopt,
                     have_own ? static_cast<double>(own_found.sd) : 0.0,
                     have_own ? "from the differences of its pairs" : own_why);
  } else if (b.options.velocity.own_fold) {
    check_fold_point(r, b, result.PLI, static_cast<double>(result.PLI_sd),
                     found ? "from the differences of its pairs" : "as found by the search");
  }
}

}  // namespace hf
