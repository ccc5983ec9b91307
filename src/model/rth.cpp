// Line pattern of subspectrum l: diagonalises the ground (spin 1/2) and excited
// (spin 3/2) Hamiltonians and forms the eight transitions. Reads PSUB(4..10,l),
// MONOC(l), IOPT(3) and the texture of l; writes gra.RINT (summing to 8) and
// gra.VOFF (mm/s).
#include "model/rth.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>

#include "model/cegren.hpp"

namespace hf {

namespace {

using cplx = std::complex<real>;

// Four reals side by side, one operation for all four.
typedef real Lanes __attribute__((vector_size(4 * sizeof(real))));

// Transition table: rows are the excited states m = +3/2..-3/2, columns the
// ground states m = +1/2, -1/2.
struct Table {
  cplx t[4][2];
  cplx& operator()(int r, int p) { return t[r - 1][p - 1]; }
  const cplx& operator()(int r, int p) const { return t[r - 1][p - 1]; }
};

// The pattern for the gamma ray along (BETA, ALFA), in degrees: the line
// offsets into gra.VOFF, the intensities (not normalised) into I; returns their
// sum. A single crystal (crystal) drops the Z term.
real pattern(Records& r, int l, real beta_deg, real alfa_deg, bool crystal, real (&I)[8]) {
  // Radians per degree with pi taken as 3.1416.
  const real DEG = 0.017453333f;
  real g0 = 0.011863636f;
  real g1 = -0.0067757578f;
  if (r.IOPT(3) == 1) {
    g0 = -0.08278f;
    g1 = 0.018f;
  }
  const real sqrt2 = std::sqrt(2.0f);
  const real sqrt3 = std::sqrt(3.0f);

  const real SQ = r.th.PSUB(4, l);
  const real CH = r.th.PSUB(5, l);
  const real ETA = r.th.PSUB(6, l);
  const real TETA = r.th.PSUB(7, l) * DEG;
  const real GAMA = r.th.PSUB(8, l) * DEG;
  const real BETA = beta_deg * DEG;
  const real ALFA = alfa_deg * DEG;

  const real Hx = CH * std::sin(TETA) * std::cos(GAMA);
  const real Hy = CH * std::sin(TETA) * std::sin(GAMA);
  const real Hz = CH * std::cos(TETA);

  // Ground level, packed (1,1), (1,2), (2,2).
  cplx HG[3];
  cplx VG[4];
  HG[0] = cplx(-g0 * Hz / 2.0f, 0.0f);
  HG[1] = cplx(-g0 * Hx / 2.0f, g0 * Hy / 2.0f);
  HG[2] = cplx(g0 * Hz / 2.0f, 0.0f);
  cegren(HG, VG, 2, 0);
  const real Eg[2] = {HG[0].real(), HG[2].real()};
  auto Vg = [&](int p, int k) { return VG[(p - 1) + (k - 1) * 2]; };

  // Excited level, packed (1,1), (1,2), (2,2), (1,3), (2,3), (3,3), (1,4),
  // (2,4), (3,4), (4,4).
  const real A = (SQ / 2.0f) / std::sqrt(1.0f + ETA * ETA / 3.0f);
  const cplx off12(-g1 * (sqrt3 / 2.0f) * Hx, g1 * (sqrt3 / 2.0f) * Hy);
  const cplx off13(A * ETA * sqrt3 / 3.0f, 0.0f);
  cplx HE[10];
  cplx VE[16];
  HE[0] = cplx(A - 1.5f * g1 * Hz, 0.0f);
  HE[1] = off12;
  HE[2] = cplx(-A - 0.5f * g1 * Hz, 0.0f);
  HE[3] = off13;
  HE[4] = cplx(-g1 * Hx, g1 * Hy);
  HE[5] = cplx(-A + 0.5f * g1 * Hz, 0.0f);
  HE[6] = cplx(0.0f, 0.0f);
  HE[7] = off13;
  HE[8] = off12;
  HE[9] = cplx(A + 1.5f * g1 * Hz, 0.0f);
  cegren(HE, VE, 4, 0);
  const real Ee[4] = {HE[0].real(), HE[2].real(), HE[5].real(), HE[9].real()};

  // Amplitude tables for the gamma-ray direction (BETA, ALFA).
  const real c = std::cos(BETA);
  const real s = std::sin(BETA);
  const cplx ep(std::cos(ALFA), std::sin(ALFA));
  const cplx em(std::cos(ALFA), -std::sin(ALFA));
  const cplx zero(0.0f, 0.0f);
  Table P;
  P(1, 1) = (1.0f + c) / 2.0f * ep;
  P(1, 2) = zero;
  P(2, 1) = cplx(s / sqrt3, 0.0f);
  P(2, 2) = (1.0f + c) / (2.0f * sqrt3) * ep;
  P(3, 1) = (1.0f - c) / (2.0f * sqrt3) * em;
  P(3, 2) = cplx(s / sqrt3, 0.0f);
  P(4, 1) = zero;
  P(4, 2) = (1.0f - c) / 2.0f * em;
  Table M;
  for (int q = 1; q <= 4; ++q) {
    for (int k = 1; k <= 2; ++k) {
      const cplx v = std::conj(P(5 - q, 3 - k));
      M(q, k) = ((q + k) % 2 == 0) ? v : -v;
    }
  }
  Table Z;
  Z(1, 1) = -(s / sqrt2) * ep;
  Z(2, 1) = cplx((sqrt2 / sqrt3) * c, 0.0f);
  Z(3, 1) = s / (sqrt2 * sqrt3) * em;
  Z(4, 1) = zero;
  for (int q = 1; q <= 4; ++q) {
    const cplx v = std::conj(Z(q, 1));
    Z(5 - q, 2) = (q % 2 == 0) ? v : -v;
  }

  // The three terms are summed in the order M, Z, P; a single crystal drops Z.
  // The amplitude of line (k, m) in table T is the sum over p, q of
  // (conj(Vg(p, k)) · T(q, p)) · Ve(q, m); the first product does not depend
  // on m and is formed once for the four lines of k.
  const Table* tables[3] = {&M, &Z, &P};
  cplx U[2][3][4][2];
  for (int k = 1; k <= 2; ++k) {
    for (int t = 0; t < 3; ++t) {
      for (int p = 1; p <= 2; ++p) {
        for (int q = 1; q <= 4; ++q)
          U[k - 1][t][q - 1][p - 1] = std::conj(Vg(p, k)) * (*tables[t])(q, p);
      }
    }
  }
  line_intensities(U, VE, crystal, true, I);
  real S = 0.0f;
  for (int k = 1; k <= 2; ++k) {
    for (int m = 1; m <= 4; ++m) {
      const int j = 4 * (k - 1) + m;
      r.gra.VOFF(j) = Ee[m - 1] - Eg[k - 1];
      S += I[j - 1];
    }
  }
  return S;
}

// The bits of every value the pattern of subspectrum l is made from.
std::array<std::uint32_t, Patterns::kInputs> pattern_inputs(const Records& r, int l) {
  std::array<std::uint32_t, Patterns::kInputs> in{};
  for (int k = 4; k <= 10; ++k)
    in[static_cast<std::size_t>(k - 4)] = std::bit_cast<std::uint32_t>(r.th.PSUB(k, l));
  in[7] = std::bit_cast<std::uint32_t>(r.texture.C(l));
  in[8] = static_cast<std::uint32_t>(r.th.MONOC(l));
  in[9] = static_cast<std::uint32_t>(r.texture.on(l));
  in[10] = static_cast<std::uint32_t>(r.IOPT(3));
  return in;
}

}  // namespace

void line_intensities(const std::complex<real> (&U)[2][3][4][2], const std::complex<real> (&Ve)[16],
                      bool crystal, bool side_by_side, real (&I)[8]) {
  if (side_by_side) {
    // Four lanes m = 1..4 for each k, Ve(q, m) in lane m, U of k the same in
    // every lane. (x + iy)(u + iv) = (xu − yv) + i(xv + yu), as the complex
    // product.
    Lanes vr[4];
    Lanes vi[4];
    for (int q = 0; q < 4; ++q) {
      for (int m = 0; m < 4; ++m) {
        vr[q][m] = Ve[q + 4 * m].real();
        vi[q][m] = Ve[q + 4 * m].imag();
      }
    }
    Lanes sum[2] = {};
    for (int t = 0; t < 3; ++t) {
      if (crystal && t == 1) continue;
      for (int k = 0; k < 2; ++k) {
        Lanes ar = {};
        Lanes ai = {};
        for (int p = 0; p < 2; ++p) {
          for (int q = 0; q < 4; ++q) {
            const real x = U[k][t][q][p].real();
            const real y = U[k][t][q][p].imag();
            ar = ar + (x * vr[q] - y * vi[q]);
            ai = ai + (x * vi[q] + y * vr[q]);
          }
        }
        sum[k] = sum[k] + (ar * ar + ai * ai);
      }
    }
    bool finite = true;
    for (int k = 0; k < 2; ++k) {
      for (int m = 0; m < 4; ++m) finite = finite && !std::isnan(sum[k][m]);
    }
    if (finite) {
      for (int k = 0; k < 2; ++k) {
        for (int m = 0; m < 4; ++m) I[4 * k + m] = sum[k][m];
      }
      return;
    }
  }
  for (int k = 0; k < 2; ++k) {
    for (int m = 0; m < 4; ++m) {
      real Ij = 0.0f;
      for (int t = 0; t < 3; ++t) {
        if (crystal && t == 1) continue;
        std::complex<real> a(0.0f, 0.0f);
        for (int p = 0; p < 2; ++p) {
          for (int q = 0; q < 4; ++q) a += U[k][t][q][p] * Ve[q + 4 * m];
        }
        Ij += std::norm(a);
      }
      I[4 * k + m] = Ij;
    }
  }
}

real texture_value(const Records& r, int l) { return std::clamp(r.texture.C(l), 0.0f, 1.0f); }

namespace {

// The pattern of subspectrum l into gra.RINT and gra.VOFF.
void make_pattern(Records& r, int l) {
  real I[8];
  const real S = pattern(r, l, r.th.PSUB(9, l), r.th.PSUB(10, l), r.th.MONOC(l) == 1, I);
  for (int j = 1; j <= 8; ++j) r.gra.RINT(j) = 8.0f * I[j - 1] / S;
  if (r.texture.on(l) == 0) return;
  // A texture: I(c) = c·I(∥) + (1 − c)/2·(3·I(powder) − I(∥)), with I(∥) the
  // single crystal with the gamma ray along the field (BETA = TETA, ALFA =
  // GAMA), both summing to 8; written as I(powder) + (3c − 1)/2·(I(∥) −
  // I(powder)), which is the powder itself at c = 1/3.
  real P[8];
  const real SP = pattern(r, l, r.th.PSUB(7, l), r.th.PSUB(8, l), true, P);
  const real k = (3.0f * texture_value(r, l) - 1.0f) / 2.0f;
  for (int j = 1; j <= 8; ++j) {
    const real powder = r.gra.RINT(j);
    const real along = 8.0f * P[j - 1] / SP;
    r.gra.RINT(j) = powder + k * (along - powder);
  }
}

}  // namespace

void rth(Records& r, int l) {
  Patterns& memo = r.patterns;
  const auto m = static_cast<std::size_t>(l - 1);
  const auto inputs = pattern_inputs(r, l);
  if (memo.made[m] && memo.inputs[m] == inputs) {
    for (int j = 1; j <= 8; ++j) {
      r.gra.RINT(j) = memo.RINT[m][static_cast<std::size_t>(j - 1)];
      r.gra.VOFF(j) = memo.VOFF[m][static_cast<std::size_t>(j - 1)];
    }
    return;
  }
  make_pattern(r, l);
  memo.inputs[m] = inputs;
  for (int j = 1; j <= 8; ++j) {
    memo.RINT[m][static_cast<std::size_t>(j - 1)] = r.gra.RINT(j);
    memo.VOFF[m][static_cast<std::size_t>(j - 1)] = r.gra.VOFF(j);
  }
  memo.made[m] = true;
}

std::vector<std::string> texture_bounds(const Records& r) {
  std::vector<std::string> out;
  for (int l = 1; l <= r.un.NS; ++l) {
    const real c = r.texture.C(l);
    if (r.texture.on(l) == 0 || (c >= 0.0f && c <= 1.0f)) continue;
    char text[96];
    std::snprintf(text, sizeof text, "texture of subspectrum %d = %g, held at %g", l,
                  static_cast<double>(c), static_cast<double>(texture_value(r, l)));
    out.push_back(text);
  }
  return out;
}

}  // namespace hf
