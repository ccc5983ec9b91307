// Spin-structure generator: rewrites DI, GA, H1, SQ, CH and BETA of the
// members of the series that IOPT(5) selects, from the reference's current
// values in PSUB, and the angle of each member in cyc (degrees).
// Reads IOPT(5), IOPT(17..19), NS and PSUB; writes PSUB rows 1..5 and 9, cyc.
#include "structure/connex.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>

#include "structure/elliptic.hpp"
#include "text/errors.hpp"

namespace hf {

namespace {

// The kind that a value of IOPT(5) selects: 2..13 as given, 6 as 4, any other
// nonzero value as 1.
int series_kind(int iopt5) {
  if (iopt5 == 6) return 4;
  if (iopt5 >= 2 && iopt5 <= 13) return iopt5;
  return 1;
}

// One series of the common rule: reference, ratio of the perpendicular field,
// azimuth of the turning plane (degrees), modulus, sn in place of cn, member
// range, denominator of the position, and the range that takes DI, GA, H1.
struct Series {
  int ref;
  float rho;
  float phi0;
  float k;
  bool use_sn;
  int first;
  int last;
  float denom;
  int copy_first;
  int copy_last;
};

void copy_dga(Records& r, int from, int first, int last) {
  for (int l = first; l <= last; ++l) {
    for (int row = 1; row <= 3; ++row) r.th.PSUB(row, l) = r.th.PSUB(row, from);
  }
}

// Members take SQ, CH and BETA from the reference's values of the moment the
// call starts, so a reference that is also a member does not feed itself.
void turn_members(Records& r, const Series& s, float pi) {
  const float K = ellf(pi / 2.0f, s.k);
  const float kc2 = 1.0f - s.k * s.k;
  const float SQR = r.th.PSUB(4, s.ref);
  const float CHR = r.th.PSUB(5, s.ref);
  const float betar = r.th.PSUB(9, s.ref) / 180.0f * pi;
  const float phi0 = s.phi0 / 180.0f * pi;

  for (int l = s.first; l <= s.last; ++l) {
    const float x = static_cast<float>(l - 1) / s.denom;
    const float u = 4.0f * K * x;
    float sn = 0.0f;
    float cn = 0.0f;
    float dn = 0.0f;
    sncndn(u, kc2, sn, cn, dn);
    const float c = s.use_sn ? sn : cn;
    const float c2 = c * c;
    r.cyc.cyc(l) = std::acos(c) * 180.0f / pi;
    r.th.PSUB(4, l) = SQR * (3.0f * c2 - 1.0f) / 2.0f;
    r.th.PSUB(5, l) = c2 * CHR + (1.0f - c2) * s.rho * CHR;
    r.th.PSUB(9, l) =
        std::acos(std::cos(betar) * c + std::sin(betar) * std::sqrt(1.0f - c2) * std::cos(phi0)) *
        180.0f / pi;
  }
}

void common_rule(Records& r, const Series& s, float pi) {
  copy_dga(r, s.ref, s.copy_first, s.copy_last);
  turn_members(r, s, pi);
}

// Kind 2: the field turns by the Jacobi amplitude of the position; SQ and CH
// are copied and only BETA follows the angle. The amplitude and its argument
// are double; single values widen where they meet them.
void amplitude_series(Records& r, float pi) {
  const int NS = r.un.NS;
  const double A = static_cast<double>(r.IOPT(17));
  const float T = static_cast<float>(r.IOPT(18)) / 180.0f * pi;
  const float k = static_cast<float>(r.IOPT(19)) / 1000.0f;
  const double twopi = 2.0 * (4.0 * std::atan(1.0));

  for (int l = 2; l <= NS; ++l) {
    for (int row = 1; row <= 5; ++row) r.th.PSUB(row, l) = r.th.PSUB(row, 1);
  }
  const double cosT = static_cast<double>(std::cos(T));
  for (int l = 1; l <= NS; ++l) {
    const double x = static_cast<double>(l - 1) / 60.0 * 70.0;
    const double u = std::sqrt(A / 359.0) * (twopi / 70.0) * x / static_cast<double>(k);
    double theta = 0.0;
    amell(u, k, theta, r.io);
    r.cyc.cyc(l) = static_cast<float>(theta * 180.0 / static_cast<double>(pi));
    r.th.PSUB(9, l) =
        static_cast<float>(std::acos(cosT * std::cos(theta)) * 180.0 / static_cast<double>(pi));
  }
}

// Kind 3: set A on subspectra 1..30 and set B from subspectrum 31 on, both
// harmonic on positions (l - 1)/29.5. Only subspectra up to NS are written.
void two_sets(Records& r, float pi) {
  const int NS = r.un.NS;
  const int endA = std::min(30, NS);
  common_rule(r, Series{1, 0.985f, 90.0f, 0.0f, false, 2, endA, 29.5f, 2, endA}, pi);
  if (NS < 31) return;

  const float height = static_cast<float>(r.IOPT(17)) / 10.0f * r.th.PSUB(3, 1);
  for (int l = 31; l <= NS; ++l) {
    r.th.PSUB(1, l) = r.th.PSUB(1, 1);
    r.th.PSUB(2, l) = r.th.PSUB(2, 1);
    r.th.PSUB(3, l) = height;
  }
  turn_members(r, Series{31, 0.985f, 0.0f, 0.0f, false, 32, NS, 29.5f, 0, -1}, pi);
}

}  // namespace

void connex(Records& r) {
  const int NS = r.un.NS;
  assert(NS >= 1 && NS <= kMaxSubspectra);
  const float pi = 4.0f * std::atan(1.0f);
  const int kind = series_kind(r.IOPT(5));
  const float opt17 = static_cast<float>(r.IOPT(17));
  const float opt18 = static_cast<float>(r.IOPT(18));
  const float opt19 = static_cast<float>(r.IOPT(19));
  const float denom = static_cast<float>(NS - 1);
  // Kinds 7 and 8 are built for 60 subspectra; with fewer, only those that
  // exist are written, at the same positions.
  const int end60 = std::min(60, NS);

  switch (kind) {
    case 2:
      amplitude_series(r, pi);
      return;
    case 3:
      two_sets(r, pi);
      return;
    case 1:
    case 11:
    case 12:
    case 13:
      // The reference is its own member at x = 0.
      assert(NS >= 2);
      break;
    default:
      break;
  }

  Series s{};
  switch (kind) {
    case 1:
      s = {1, 0.985f, 90.0f, 0.0f, false, 1, NS, denom, 2, NS};
      break;
    case 4:
      s = {1, opt17 / 1000.0f, 0.0f, opt19 / 10000.0f, false, 2, NS, denom, 2, NS};
      break;
    case 5:
      s = {1, opt17 / 1000.0f, 120.0f, opt19 / 10000.0f, false, 2, NS, denom, 2, NS};
      break;
    case 7:
      s = {1, opt17 / 1000.0f, 0.0f, opt19 / 1000.0f, false, 2, end60, 59.0f, 2, end60};
      break;
    case 8:
      s = {1, opt17 / 1000.0f, 60.0f, opt19 / 1000.0f, false, 2, end60, 59.0f, 2, end60};
      break;
    case 9:
      s = {1, opt17 / 1000.0f, 0.0f, opt19 / 10000.0f, true, 2, NS, denom, 2, NS};
      break;
    case 10:
      s = {2, opt19 / 1000.0f, opt17, opt18 / 100.0f, false, 3, NS, denom, 3, NS};
      break;
    case 11:
      s = {1, 0.985f, 0.0f, 0.0f, false, 1, NS, denom, 2, NS};
      break;
    case 12:
      s = {1, 0.985f, opt17, 0.0f, false, 1, NS, denom, 2, NS};
      break;
    case 13:
      s = {1, opt17 / 1000.0f, 60.0f, opt19 / 10000.0f, false, 1, NS, denom, 2, NS};
      break;
    default:
      assert(false);
      return;
  }
  common_rule(r, s, pi);
}

void check_connex_options(const Records& r) {
  const int iopt5 = r.IOPT(5);
  if (iopt5 == 0) return;
  const int NS = r.un.NS;
  bool generated = false;
  for (int l = 1; l <= std::min(NS, kMaxSubspectra) && !generated; ++l) {
    for (int k = 1; k <= 10; ++k) generated = generated || r.th.NB(k, l) == 3;
  }
  if (!generated) return;

  const int kind = series_kind(iopt5);
  std::string name = "spin-structure kind " + std::to_string(kind);
  if (kind != iopt5) name += " (IOPT(5) = " + std::to_string(iopt5) + ")";

  if (kind == 2) {
    const int k1000 = r.IOPT(19);
    if (k1000 == 0 || k1000 > 1000 || k1000 < -1000) {
      throw BlockAbandoned(name +
                           " needs IOPT(19) between 1 and 1000 in magnitude (the modulus k = "
                           "IOPT(19)/1000); found " +
                           std::to_string(k1000));
    }
    if (r.IOPT(17) < 0) {
      throw BlockAbandoned(name +
                           " needs IOPT(17) of 0 or more (the square root of IOPT(17)/359 scales "
                           "the period); found " +
                           std::to_string(r.IOPT(17)));
    }
  }
  // These kinds place the reference itself at (l - 1)/(NS - 1); the others
  // have no member at all when NS < 2, so they never divide by NS - 1 = 0.
  if ((kind == 1 || kind >= 11) && NS < 2) {
    throw BlockAbandoned(name +
                         " needs at least 2 subspectra (the positions are (l-1)/(NS-1)); found "
                         "NS = " +
                         std::to_string(NS));
  }
}

}  // namespace hf
