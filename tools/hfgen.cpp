// hfgen: writes the count lines of a spectrum computed by the program's own
// model, with Poisson noise from a fixed start value, in any of the three
// count-line layouts, optionally mirror-recorded over twice the channels; or
// the same counts as a data file in one of the formats a FILE line reads.
//
//   hfgen [options] MODEL.ctl
//
// MODEL.ctl holds one block without counts (IOPT(10) = 1): its subspectra,
// options and background are the true model. The count lines go to standard
// output (or -o FILE), after the text of --header FILE when one is given, so
// that a header holding a block's records up to its counts makes a complete
// control file.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/block_reader.hpp"
#include "analysis/velocity_axis.hpp"
#include "core/random.hpp"
#include "core/records.hpp"
#include "fit/evaluate.hpp"
#include "text/errors.hpp"
#include "text/format.hpp"
#include "text/reader.hpp"

namespace {

using hf::real;

const char* const kUsage =
    "usage: hfgen [options] MODEL.ctl\n"
    "  MODEL.ctl        one block without counts (IOPT(10) = 1): the true model\n"
    "  --base B         base line in counts per channel (default 1000000)\n"
    "  --noise-start S  start value of the noise generator (default 1)\n"
    "  --no-noise       write the model itself, truncated to counts\n"
    "  --iform F        count-line layout 1, 2 or 3 (default: the model block's IFORM)\n"
    "  --ncc C          counts per line (default: the model block's NCC)\n"
    "  --mirror P       mirror-recorded: 2 x NCAN raw channels, fold point P (e.g. 513.37)\n"
    "  --second-step R  with --mirror: the second half's velocity step is R times the\n"
    "                   first's (about the zero velocity; default 1)\n"
    "  --second-base B  with --mirror: the second half's base line (default: --base)\n"
    "  --first-dwell F  the first raw channel counted for the fraction F of the dwell\n"
    "                   (0 to 1; default 1), as an analyser that starts late\n"
    "  --last-dwell F   the same for the last raw channel, as one that stops early\n"
    "  --velocity-quadratic Q   channels at the velocities CN x + Q x^2 (mm/s), x the\n"
    "                   channel less the centre (N + 1) / 2, in place of CN x\n"
    "  --velocity-sine A,PHASE[,PERIOD]   channel c at A sin(2 pi (c - PHASE) / PERIOD)\n"
    "                   mm/s, PERIOD the channel count unless given\n"
    "  --velocity-table FILE   also write the velocity of every channel to FILE, one\n"
    "                   a line (a table that VELOCITY table= reads)\n"
    "  --header FILE    copy FILE before the count lines\n"
    "  --format NAME    write a data file instead of count lines: columns (one count\n"
    "                   a line), channels (channel from 0 and count, as 0.0000 1234),\n"
    "                   spe, mca or mpa\n"
    "  -o FILE          write to FILE instead of standard output\n";

struct Options {
  std::string model;
  std::string header;
  std::string output;
  double base = 1000000.0;
  std::uint64_t noise_start = 1;
  bool noise = true;
  int iform = 0;
  int ncc = 0;
  double mirror = 0.0;
  double second_step = 1.0;
  double second_base = 0.0;  // 0: the base line of the first half
  double first_dwell = 1.0;  // the fraction of the dwell the first raw channel counted
  double last_dwell = 1.0;   // and the last
  std::string format;        // empty: count lines
  // The velocity axis: uniform unless a quadratic term or a sine is given.
  double quadratic = 0.0;
  std::vector<double> sine;  // amplitude, phase and period (0: the channel count)
  std::string table;         // where the velocities go; empty for nowhere
};

// The velocity of every channel (v[0..n-1]) of a model of n channels and step
// CN, on the axis the options ask for.
std::vector<double> channel_velocities(const Options& o, int n, double CN) {
  std::vector<double> v(static_cast<std::size_t>(n));
  const double C = (n + 1) / 2.0;
  for (int i = 1; i <= n; ++i) {
    const double x = i - C;
    double u = CN * x + o.quadratic * x * x;
    if (!o.sine.empty()) {
      const double period = o.sine[2] > 0.0 ? o.sine[2] : n;
      u = o.sine[0] * std::sin(2.0 * std::numbers::pi * (i - o.sine[1]) / period);
    }
    v[static_cast<std::size_t>(i - 1)] = u;
  }
  return v;
}

// The numbers of a comma-separated list.
std::vector<double> number_list(const std::string& text) {
  std::vector<double> out;
  std::size_t b = 0;
  while (b <= text.size()) {
    const std::size_t e = std::min(text.find(',', b), text.size());
    out.push_back(std::stod(text.substr(b, e - b)));
    b = e + 1;
  }
  return out;
}

// The counts (counts[1..]) as a data file of the format named.
void write_data_file(std::ostream& out, const std::string& format, const std::vector<int>& counts) {
  const std::size_t n = counts.size() - 1;
  if (format == "columns") {
    for (std::size_t c = 1; c <= n; ++c) out << counts[c] << '\n';
  } else if (format == "channels") {
    char buf[64];
    for (std::size_t c = 1; c <= n; ++c) {
      std::snprintf(buf, sizeof buf, "%zu.0000 %d\n", c - 1, counts[c]);
      out << buf;
    }
  } else if (format == "spe") {
    out << "$SPEC_ID:\nhfgen spectrum\n$MEAS_TIM:\n3600 3600\n$DATA:\n0 " << n - 1 << '\n';
    char buf[32];
    for (std::size_t c = 1; c <= n; ++c) {
      std::snprintf(buf, sizeof buf, "%10d", counts[c]);
      out << buf << (c % 8 == 0 || c == n ? "\n" : "");
    }
    out << "$ROI:\n0\n";
  } else if (format == "mca") {
    out << "<<PMCA SPECTRUM>>\nTAG - hfgen\nDESCRIPTION - hfgen spectrum\n<<DATA>>\n";
    for (std::size_t c = 1; c <= n; ++c) out << counts[c] << '\n';
    out << "<<END>>\n";
  } else {
    assert(format == "mpa");
    out << "[MPA4A]\nrange=" << n << "\n[ADC1]\nrange=" << n << "\nactive=1\n[DATA0," << n
        << " ]\n";
    for (std::size_t c = 1; c <= n; ++c) out << counts[c] << '\n';
  }
}

// Shifts every subspectrum by delta channels (toward lower channels for a
// positive delta), through its isomer shift, where the model takes it from:
// B for an adjusted one, PSUB for one outside B; a tied one moves with the one
// it is tied to.
void shift_isomer(hf::Records& r, const hf::FitLayout& layout, real delta) {
  const real dv = -delta * r.gra.CN;
  for (int l = 1; l <= r.un.NS; ++l) {
    if (const int m = layout.value(1, l); m == 0) {
      r.th.PSUB(1, l) = r.th.PSUB(1, l) + dv;
    } else if (!layout.tied(1, l)) {
      r.un.B(m) = r.un.B(m) + dv;
    }
  }
}

// The model at positions j + delta, j = 1..N.
std::vector<double> model_curve(hf::Records& r, const hf::FitLayout& layout, real base,
                                real delta) {
  shift_isomer(r, layout, delta);
  r.un.B(layout.base_line()) = base;
  std::vector<real> ycalc(static_cast<std::size_t>(r.un.N));
  hf::Evaluation e;
  e.transfer = true;
  hf::evaluate(r, layout,
               std::span<const real>(r.un.B.data(), static_cast<std::size_t>(layout.size())), ycalc,
               e);
  std::vector<double> y(static_cast<std::size_t>(r.un.N) + 1, 0.0);
  for (std::size_t i = 0; i < ycalc.size(); ++i) y[i + 1] = ycalc[i];
  shift_isomer(r, layout, -delta);
  return y;
}

int run(const Options& o) {
  auto r = std::make_unique<hf::Records>();
  std::ostringstream discard;
  r->io.set_console(discard);
  r->io.attach(12, std::make_unique<std::ostringstream>());
  r->io.attach(7, std::make_unique<std::ostringstream>());
  r->io.open_input(9, o.model);
  auto title = hf::read_title(r->io.in(9));
  if (!title) throw std::runtime_error(o.model + ": no block");
  hf::raz(*r);
  hf::Block b;
  b.number = 1;
  b.title = *title;
  if (!hf::read_block(*r, b)) throw std::runtime_error(o.model + ": " + b.abandoned);
  if (r->IOPT(10) == 0)
    throw std::runtime_error(o.model + ": the model block must have IOPT(10) = 1");
  const int n = r->un.N;
  const real base = static_cast<real>(o.base);

  // Raw channels: the working channels themselves, or a mirror recording of
  // twice as many whose fold at o.mirror gives them back.
  // A velocity axis that is not uniform: every channel at its own velocity,
  // the model's step its mean step, as a fit with the same axis takes it.
  if (o.quadratic != 0.0 || !o.sine.empty() || !o.table.empty()) {
    if (o.mirror != 0.0 || r->lect.ISYM != 0)
      throw std::runtime_error(o.model +
                               ": a velocity axis of its own goes with a model of ISYM = 0, "
                               "without --mirror");
    const std::vector<double> v = channel_velocities(o, n, static_cast<double>(r->gra.CN));
    if (o.quadratic != 0.0 || !o.sine.empty()) {
      r->gra.CN = static_cast<real>(hf::axis_step(v));
      r->gra.X = hf::axis_coordinates(v, r->gra.CN);
    }
    if (!o.table.empty()) {
      std::ofstream t(o.table);
      char line[40];
      for (const double x : v) {
        std::snprintf(line, sizeof line, "%.9g\n", x);
        t << line;
      }
      t.close();
      if (!t) throw std::runtime_error("cannot write " + o.table);
    }
  }

  std::vector<double> raw;
  if (o.mirror == 0.0) {
    raw = model_curve(*r, b.layout, base, 0.0f);
  } else {
    const int ncan = 2 * n;
    const double s = (o.mirror - ncan) / 2.0;  // the fold re-centres by s
    raw.assign(static_cast<std::size_t>(ncan) + 1, 0.0);
    const real second_base = o.second_base > 0.0 ? static_cast<real>(o.second_base) : base;
    std::map<std::pair<double, real>, std::vector<double>> curves;
    for (int c = 1; c <= ncan; ++c) {
      // Position of raw channel c on the working channel axis.
      const double centre = (n + 1) / 2.0;
      const double x = c <= n ? c - s : centre + o.second_step * (o.mirror - c - s - centre);
      int j = static_cast<int>(std::floor(x));
      if (j < 1) j = 1;
      if (j > n) j = n;
      const double delta = x - j;
      const real level = c <= n ? base : second_base;
      auto it = curves.find({delta, level});
      if (it == curves.end())
        it = curves
                 .emplace(std::make_pair(delta, level),
                          model_curve(*r, b.layout, level, static_cast<real>(delta)))
                 .first;
      raw[static_cast<std::size_t>(c)] = it->second[static_cast<std::size_t>(j)];
    }
  }

  // A channel counted for part of the dwell expects that part of the counts.
  raw[1] *= o.first_dwell;
  raw.back() *= o.last_dwell;

  hf::Random rng(o.noise_start);
  std::vector<int> counts(raw.size(), 0);
  for (std::size_t c = 1; c < raw.size(); ++c) {
    const double mu = raw[c];
    counts[c] = static_cast<int>(o.noise ? rng.poisson(mu) : static_cast<long long>(mu));
  }

  std::ofstream file;
  std::ostream* out = &std::cout;
  if (!o.output.empty()) {
    file.open(o.output);
    if (!file) throw std::runtime_error("cannot write " + o.output);
    out = &file;
  }
  if (!o.format.empty()) {
    write_data_file(*out, o.format, counts);
    return 0;
  }
  if (!o.header.empty()) {
    std::ifstream h(o.header);
    if (!h) throw std::runtime_error("cannot read " + o.header);
    *out << h.rdbuf();
  }
  const int iform = o.iform != 0 ? o.iform : r->lect.IFORM;
  const int ncc = o.ncc != 0 ? o.ncc : r->lect.NCC;
  const char* layout = iform == 2 ? "(I4,8(I8,1X))" : iform == 3 ? "(I4,10I7)" : "(I4,8I8)";
  hf::FormatCache formats;
  const int total = static_cast<int>(counts.size()) - 1;
  for (int c = 1; c <= total; c += ncc) {
    std::vector<hf::Item> items{c};
    for (int k = 0; k < ncc; ++k)
      items.emplace_back(c + k <= total ? counts[static_cast<std::size_t>(c + k)] : 0);
    hf::write_format(*out, formats.get(layout), items);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
        return argv[++i];
      };
      if (a == "--help" || a == "-h") {
        std::cout << kUsage;
        return 0;
      } else if (a == "--base") {
        o.base = std::stod(value());
      } else if (a == "--noise-start") {
        o.noise_start = std::stoull(value());
      } else if (a == "--no-noise") {
        o.noise = false;
      } else if (a == "--iform") {
        o.iform = std::stoi(value());
      } else if (a == "--ncc") {
        o.ncc = std::stoi(value());
      } else if (a == "--mirror") {
        o.mirror = std::stod(value());
      } else if (a == "--second-step") {
        o.second_step = std::stod(value());
      } else if (a == "--second-base") {
        o.second_base = std::stod(value());
      } else if (a == "--first-dwell") {
        o.first_dwell = std::stod(value());
      } else if (a == "--last-dwell") {
        o.last_dwell = std::stod(value());
      } else if (a == "--velocity-quadratic") {
        o.quadratic = std::stod(value());
      } else if (a == "--velocity-sine") {
        o.sine = number_list(value());
        if (o.sine.size() < 2 || o.sine.size() > 3 || !(o.sine[0] > 0.0))
          throw std::invalid_argument(
              "--velocity-sine takes AMPLITUDE,PHASE[,PERIOD], an amplitude above 0");
        if (o.sine.size() == 2) o.sine.push_back(0.0);
        if (!(o.sine[2] >= 0.0)) throw std::invalid_argument("--velocity-sine: a period above 0");
      } else if (a == "--velocity-table") {
        o.table = value();
      } else if (a == "--header") {
        o.header = value();
      } else if (a == "--format") {
        o.format = value();
      } else if (a == "-o") {
        o.output = value();
      } else if (!a.empty() && a[0] == '-') {
        throw std::invalid_argument("unknown option " + a);
      } else {
        o.model = a;
      }
    }
    if (o.model.empty()) throw std::invalid_argument("no model file");
    if (!(o.second_step > 0.0) || (o.second_step != 1.0 && o.mirror == 0.0))
      throw std::invalid_argument("--second-step takes a step ratio above 0, with --mirror");
    if (!(o.second_base >= 0.0) || (o.second_base != 0.0 && o.mirror == 0.0))
      throw std::invalid_argument("--second-base takes a base line above 0, with --mirror");
    for (const double f : {o.first_dwell, o.last_dwell})
      if (!(f >= 0.0 && f <= 1.0))
        throw std::invalid_argument("--first-dwell and --last-dwell take a fraction from 0 to 1");
    if (!o.format.empty() && o.format != "columns" && o.format != "channels" && o.format != "spe" &&
        o.format != "mca" && o.format != "mpa")
      throw std::invalid_argument("unknown format " + o.format);
    if (o.quadratic != 0.0 && !o.sine.empty())
      throw std::invalid_argument("either --velocity-quadratic or --velocity-sine, not both");
    if (!o.format.empty() && !o.header.empty())
      throw std::invalid_argument("--header goes with count lines, not with --format");
    return run(o);
  } catch (const std::exception& e) {
    std::cerr << "hfgen: " << e.what() << "\n" << kUsage;
    return 2;
  }
}
