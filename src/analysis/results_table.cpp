// The results table: its header row when the run opens it, then the rows of
// every fitted block, written after the block's other result files.
#include "analysis/results_table.hpp"

#include <cmath>
#include <vector>

#include "text/deviation.hpp"

namespace hf {

namespace {

// The precision the report prints a value with when its deviation gives none:
// the parameter table's F7.3 and F9.3, the shares' F6.2, QUI2's F13.8.
constexpr int kValueDecimals = 3;
constexpr int kShareDecimals = 2;
constexpr int kQui2Decimals = 8;

constexpr const char* kHeader =
    "block\ttitle\tsubspectrum\tDI\tDI_sd\tDI_alpha\tDI_alpha_sd\tSQ\tSQ_sd\tCH\tCH_sd\tGA\tGA_sd"
    "\tshare\tshare_sd\tQUI2\tstatus\n";

// What stands in place of the deviation of a value the fit did not adjust:
// flag 3 under a spin-structure model computes it, any other is fixed.
const char* unadjusted_mark(const Records& r, int k, int l) {
  return r.th.NB(k, l) == 3 && r.IOPT(5) != 0 ? "computed" : "fixed";
}

// PSUB(k,l) with its deviation SIGP(k,l) when it is in B (adjusted or tied).
ValueText parameter_text(const Records& r, const FitLayout& layout, int k, int l) {
  const real v = r.th.PSUB(k, l);
  if (layout.value(k, l) != 0) return with_deviation(v, r.vir.SIGP(k, l), kValueDecimals);
  return without_deviation(v, kValueDecimals, unadjusted_mark(r, k, l));
}

// GA as parameter_text gives it, but |GA| when every line has that width:
// the lines depend on GA² alone (the status column says when GA <= 0).
ValueText width_text(const Records& r, const FitLayout& layout, int l) {
  const real v = r.th.IOGV(l) == 0 ? std::fabs(r.th.PSUB(2, l)) : r.th.PSUB(2, l);
  if (layout.value(2, l) != 0) return with_deviation(v, r.vir.SIGP(2, l), kValueDecimals);
  return without_deviation(v, kValueDecimals, unadjusted_mark(r, 2, l));
}

// The isomer shift against alpha-iron, when a calibration gave the block the
// zero of that scale: DI less the zero, their deviations combined. Empty
// cells otherwise.
ValueText alpha_text(const Records& r, const Block& b, int l) {
  if (!b.alpha_zero) return {};
  const AlphaShift a = alpha_shift(r, *b.alpha_zero, l);
  if (b.layout.value(1, l) == 0 && b.alpha_zero->sigma == 0.0)
    return without_deviation(a.value, kValueDecimals, unadjusted_mark(r, 1, l));
  return with_deviation(a.value, a.sd, kValueDecimals);
}

// The status of the row of subspectrum l: "ok", or the kinds of the block's
// warnings about it and about the block as a whole, separated by commas, each
// once.
std::string status_text(const Block& b, int l) {
  std::string s;
  for (const FitWarning& w : b.warnings) {
    if (w.subspectrum != 0 && w.subspectrum != l) continue;
    if (("," + s + ",").find("," + w.kind + ",") != std::string::npos) continue;
    s += (s.empty() ? "" : ",") + w.kind;
  }
  return s.empty() ? "ok" : s;
}

// The share of subspectrum l in percent, as the report gives it.
ValueText share_text(const Records& r, const FitLayout& layout, int l) {
  const real share = r.fig.PCT(l);
  const std::optional<double> sd = share_deviation(r, layout, l);
  if (!sd) return without_deviation(share, kShareDecimals, "fixed");
  return with_deviation(share, *sd, kShareDecimals);
}

// The title without its trailing blanks; a tab or line end in it would break
// the row, and becomes a blank.
std::string title_text(const std::string& title) {
  std::string t = title.substr(0, title.find_last_not_of(' ') + 1);
  for (char& c : t) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return t;
}

}  // namespace

double propagated_deviation(const Records& r, std::span<const double> g, int dof) {
  const auto NP = static_cast<int>(g.size()) - 1;
  double variance = 0.0;
  for (int m = 1; m <= NP; ++m) {
    const double gm = g[static_cast<std::size_t>(m)];
    if (gm == 0.0) continue;
    for (int n = 1; n <= NP; ++n)
      variance += gm * g[static_cast<std::size_t>(n)] * static_cast<double>(r.vir.ANORM(m, n));
  }
  return std::sqrt(std::fabs(variance) * static_cast<double>(r.vir.SSQ) / dof);
}

std::optional<double> share_deviation(const Records& r, const FitLayout& layout, int l) {
  const Th& t = r.th;
  const int NS = r.un.NS;
  const int NP = layout.size();
  const auto area = [&t](int k) {
    return std::fabs(static_cast<double>(t.PSUB(2, k))) * static_cast<double>(t.PSUB(3, k));
  };
  double total = 0.0;
  for (int k = 1; k <= NS; ++k) total += area(k);
  // The derivative of the share by each position of B: through the area
  // |GA(k)| H1(k) of every subspectrum k.
  std::vector<double> g(static_cast<std::size_t>(NP) + 1, 0.0);
  bool fitted = false;
  for (int k = 1; k <= NS; ++k) {
    const double by_area =
        total != 0.0 ? 100.0 * ((k == l ? total : 0.0) - area(l)) / (total * total) : 0.0;
    const double GA = t.PSUB(2, k);
    const double H1 = t.PSUB(3, k);
    if (const int m = layout.value(2, k); m != 0) {
      g[static_cast<std::size_t>(m)] += by_area * (GA < 0.0 ? -H1 : H1);
      fitted = true;
    }
    if (const int m = layout.value(3, k); m != 0) {
      g[static_cast<std::size_t>(m)] += by_area * std::fabs(GA);
      fitted = true;
    }
  }
  if (!fitted) return std::nullopt;
  const int dof = r.un.N - NP;
  if (dof <= 0) return 0.0;
  return propagated_deviation(r, g, dof);
}

void open_results_table(Records& r, const std::string& path) {
  r.io.open(kResultsTableUnit, path);
  r.io.out(kResultsTableUnit) << kHeader;
}

std::string results_table_rows(const Records& r, const Block& b) {
  const std::string title = title_text(b.title);
  // No QUI2 without degrees of freedom.
  const std::string qui2 =
      r.un.N - b.layout.size() > 0 ? decimal_text(r.fig.QUI2, kQui2Decimals) : "";
  std::string rows;
  for (int l = 1; l <= r.un.NS; ++l) {
    rows += std::to_string(b.number) + '\t' + title + '\t' + std::to_string(l);
    for (const ValueText& t : {parameter_text(r, b.layout, 1, l), alpha_text(r, b, l),
                               parameter_text(r, b.layout, 4, l), parameter_text(r, b.layout, 5, l),
                               width_text(r, b.layout, l), share_text(r, b.layout, l)}) {
      rows += '\t' + t.value + '\t' + t.deviation;
    }
    rows += '\t' + qui2 + '\t' + status_text(b, l) + '\n';
  }
  return rows;
}

void write_results_table(Records& r, const Block& b) {
  r.io.out(kResultsTableUnit) << results_table_rows(r, b);
}

}  // namespace hf
