#include "structure/connex.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "structure/elliptic.hpp"
#include "support/records_fixture.hpp"
#include "support/tolerance.hpp"
#include "text/errors.hpp"

namespace hf {
namespace {

using test::kEps;
using test::kEpsD;
const double kPi = 4.0 * std::atan(1.0);
const double kRad = kPi / 180.0;
// Cosines and scaled values carry a few roundings of arguments up to 4K.
constexpr double kCosTol = 64.0 * kEpsD;
// Away from 0 and 180 degrees an angle is as good as its cosine; at the poles
// acos turns an ulp of its argument into about sqrt(2 ulp) radians.
const double kAngleTol = kCosTol / kRad;
const double kPoleTol = std::sqrt(16.0 * kEpsD) / kRad;

double cos_deg(float deg) { return std::cos(static_cast<double>(deg) * kRad); }

class Connex : public test::RecordsTest {
 protected:
  Th before;
  Cyc cyc_before;
  bool ran = false;

  // Every subspectrum of the table gets values of its own, so that a copy, a
  // rewrite or a stray write shows.
  void prepare(int iopt5, int NS, int o17 = 0, int o18 = 0, int o19 = 0) {
    r->opt.IOPT(5) = iopt5;
    r->opt.IOPT(17) = o17;
    r->opt.IOPT(18) = o18;
    r->opt.IOPT(19) = o19;
    r->un.NS = NS;
    for (int l = 1; l <= kMaxSubspectra; ++l) {
      const float f = static_cast<float>(l);
      const float row[10] = {0.01f * f - 0.3f, 0.2f + 0.001f * f, 1000.0f + f, 0.5f + 0.01f * f,
                             300.0f + f,       0.1f + 0.001f * f, 10.0f + f,   40.0f + f,
                             20.0f + f,        70.0f + f};
      for (int k = 1; k <= 10; ++k) r->th.PSUB(k, l) = row[k - 1];
      r->cyc.cyc(l) = -1000.0f - f;
    }
  }
  void set_ref(int l, float SQ, float CH, float BETA) {
    r->th.PSUB(4, l) = SQ;
    r->th.PSUB(5, l) = CH;
    r->th.PSUB(9, l) = BETA;
  }
  void run() {
    before = r->th;
    cyc_before = r->cyc;
    ran = true;
    connex(*r);
  }
  // ETA, TETA, GAMA and ALFA are never the generator's.
  void TearDown() override {
    if (!ran) return;
    for (int l = 1; l <= kMaxSubspectra; ++l) {
      for (int k : {6, 7, 8, 10}) EXPECT_EQ(r->th.PSUB(k, l), before.PSUB(k, l)) << k << "," << l;
    }
  }

  float P(int k, int l) const { return r->th.PSUB(k, l); }
  float cyc(int l) const { return r->cyc.cyc(l); }
  void expect_untouched(int first, int last) const {
    for (int l = first; l <= last; ++l) {
      for (int k = 1; k <= 10; ++k) EXPECT_EQ(P(k, l), before.PSUB(k, l)) << k << "," << l;
      EXPECT_EQ(cyc(l), cyc_before.cyc(l)) << l;
    }
  }
  void expect_copied(int from, int first, int last) const {
    for (int l = first; l <= last; ++l) {
      for (int k = 1; k <= 3; ++k) EXPECT_EQ(P(k, l), before.PSUB(k, from)) << k << "," << l;
    }
  }
  // Member l against the common rule with c the cosine of its angle.
  void expect_member(int l, double c, float SQR, float CHR, float betaR, double rho,
                     double phi0) const {
    const double b = static_cast<double>(betaR) * kRad;
    const double s = std::sqrt(std::max(0.0, 1.0 - c * c));
    const double sq = static_cast<double>(SQR), ch = static_cast<double>(CHR);
    EXPECT_NEAR(cos_deg(cyc(l)), c, kCosTol) << "cyc " << l;
    EXPECT_GE(cyc(l), 0.0f);
    EXPECT_LE(cyc(l), 180.0f);
    EXPECT_NEAR(static_cast<double>(P(4, l)), sq * (3.0 * c * c - 1.0) / 2.0,
                kCosTol * std::fabs(sq))
        << "SQ " << l;
    EXPECT_NEAR(static_cast<double>(P(5, l)), c * c * ch + (1.0 - c * c) * rho * ch,
                kCosTol * std::fabs(ch))
        << "CH " << l;
    EXPECT_NEAR(cos_deg(P(9, l)), std::cos(b) * c + std::sin(b) * s * std::cos(phi0 * kRad),
                kCosTol)
        << "BETA " << l;
  }
};

TEST_F(Connex, Kind11FiveSubspectraMakeOneHarmonicPeriod) {
  prepare(11, 5);
  const float s = 0.8f, h = 330.0f, b = 30.0f;
  set_ref(1, s, h, b);
  run();
  struct Row {
    float cyc, SQ, CH, BETA;
  };
  const Row rows[] = {{0.0f, s, h, b},
                      {90.0f, -s / 2.0f, 0.985f * h, 90.0f - b},
                      {180.0f, s, h, 180.0f - b},
                      {90.0f, -s / 2.0f, 0.985f * h, 90.0f - b},
                      {0.0f, s, h, b}};
  for (int l = 1; l <= 5; ++l) {
    const Row& e = rows[l - 1];
    const double pole = (e.cyc == 90.0f) ? kAngleTol : kPoleTol;
    EXPECT_NEAR(cyc(l), e.cyc, pole) << l;
    EXPECT_NEAR(P(4, l), e.SQ, 8.0f * kEps * s) << l;
    EXPECT_NEAR(P(5, l), e.CH, 8.0f * kEps * h) << l;
    EXPECT_NEAR(P(9, l), e.BETA, kAngleTol) << l;
  }
  expect_copied(1, 1, 5);
  expect_untouched(6, kMaxSubspectra);
}

TEST_F(Connex, Kind1TurnsTheFieldOutOfThePlaneOfBeta) {
  // The azimuth of 90 degrees gives BETA = acos(cos b cos theta): 90 at
  // theta = 90 whatever b is. IOPT(5) values outside 2..13 select kind 1.
  for (int iopt5 : {1, 14, -1}) {
    for (float b : {0.0f, 30.0f, 120.0f, 180.0f}) {
      prepare(iopt5, 5);
      set_ref(1, 0.8f, 330.0f, b);
      run();
      EXPECT_NEAR(cyc(2), 90.0f, kAngleTol);
      EXPECT_NEAR(cyc(3), 180.0f, kPoleTol);
      EXPECT_NEAR(P(9, 2), 90.0f, kAngleTol) << iopt5 << " " << b;
      EXPECT_NEAR(P(9, 4), 90.0f, kAngleTol) << iopt5 << " " << b;
      EXPECT_NEAR(cos_deg(P(9, 3)), -std::cos(static_cast<double>(b) * kRad), kCosTol);
      EXPECT_NEAR(P(5, 4), 0.985f * 330.0f, 8.0f * kEps * 330.0f);
    }
  }
}

TEST_F(Connex, ReferenceThatIsItsOwnMemberHasItsBetaFolded) {
  for (int kind : {1, 11, 12, 13}) {
    prepare(kind, 4, 40, 0, 3000);
    set_ref(1, 0.7f, 310.0f, 200.0f);
    run();
    EXPECT_EQ(cyc(1), 0.0f) << kind;
    EXPECT_EQ(P(4, 1), 0.7f) << kind;
    EXPECT_EQ(P(5, 1), 310.0f) << kind;
    EXPECT_NEAR(P(9, 1), 160.0f, kAngleTol) << kind;
    expect_copied(1, 1, 4);
  }
}

// Each kind with its reference, ratio, azimuth, modulus, function, members,
// positions and copy range; options that a kind does not read are set too.
struct KindCase {
  int iopt5, o17, o18, o19, NS;
  int ref, first, copy_first, last;
  double denom, k, rho, phi0;
  bool sn;
};

const KindCase kKinds[] = {
    {1, 700, 50, 5000, 9, 1, 1, 2, 9, 8.0, 0.0, 0.985, 90.0, false},
    {4, 700, 50, 5000, 9, 1, 2, 2, 9, 8.0, 0.5, 0.7, 0.0, false},
    {5, 700, 50, 5000, 9, 1, 2, 2, 9, 8.0, 0.5, 0.7, 120.0, false},
    {6, 700, 50, 5000, 9, 1, 2, 2, 9, 8.0, 0.5, 0.7, 0.0, false},
    {7, 700, 50, 500, 60, 1, 2, 2, 60, 59.0, 0.5, 0.7, 0.0, false},
    {8, 700, 50, 500, 60, 1, 2, 2, 60, 59.0, 0.5, 0.7, 60.0, false},
    {9, 700, 50, 5000, 9, 1, 2, 2, 9, 8.0, 0.5, 0.7, 0.0, true},
    {10, 35, 50, 700, 9, 2, 3, 3, 9, 8.0, 0.5, 0.7, 35.0, false},
    {11, 700, 50, 5000, 9, 1, 1, 2, 9, 8.0, 0.0, 0.985, 0.0, false},
    {12, 35, 50, 5000, 9, 1, 1, 2, 9, 8.0, 0.0, 0.985, 35.0, false},
    {13, 700, 50, 5000, 9, 1, 1, 2, 9, 8.0, 0.5, 0.7, 60.0, false},
};

TEST_F(Connex, EachKindFollowsItsConstantsAndOptionScales) {
  Io scratch;
  std::ostringstream sink;
  scratch.set_console(sink);
  for (const KindCase& kc : kKinds) {
    SCOPED_TRACE("IOPT(5) = " + std::to_string(kc.iopt5));
    prepare(kc.iopt5, kc.NS, kc.o17, kc.o18, kc.o19);
    const float SQR = 0.6f, CHR = 320.0f, betaR = 50.0f;
    set_ref(kc.ref, SQR, CHR, betaR);
    run();
    // The amplitude, checked on its own, gives cn = cos am and sn = sin am.
    const float k = static_cast<float>(kc.k);
    const double K = static_cast<double>(ellf(static_cast<float>(kPi / 2.0), k));
    for (int l = kc.first; l <= kc.last; ++l) {
      double am = 0.0;
      amell(4.0 * K * (l - 1) / kc.denom, k, am, scratch);
      expect_member(l, kc.sn ? std::sin(am) : std::cos(am), SQR, CHR, betaR, kc.rho, kc.phi0);
    }
    expect_copied(kc.ref, kc.copy_first, kc.last);
    if (kc.first > kc.ref) expect_untouched(1, kc.ref);
    expect_untouched(kc.last + 1, kMaxSubspectra);
  }
}

TEST_F(Connex, Kind9StartsItsPeriodAtAQuarterTurn) {
  prepare(9, 5, 800, 0, 0);
  set_ref(1, 0.8f, 330.0f, 30.0f);
  run();
  const float expected[] = {0.0f, 90.0f, 180.0f, 90.0f};
  for (int l = 2; l <= 5; ++l) {
    const float e = expected[l - 2];
    EXPECT_NEAR(cyc(l), e, e == 90.0f ? kAngleTol : kPoleTol) << l;
  }
  expect_untouched(1, 1);
}

TEST_F(Connex, Kind4WithZeroRatioHasNoPerpendicularField) {
  prepare(4, 5, 0, 0, 0);
  set_ref(1, 0.8f, 330.0f, 30.0f);
  run();
  for (int l : {2, 4}) {
    EXPECT_NEAR(cyc(l), 90.0f, kAngleTol) << l;
    EXPECT_NEAR(P(5, l), 0.0f, 8.0f * kEps * 330.0f) << l;
  }
  EXPECT_NEAR(P(5, 3), 330.0f, 8.0f * kEps * 330.0f);
  // Nothing is kept between calls: a second call gives the same table.
  const Th once = r->th;
  const Cyc cyc_once = r->cyc;
  connex(*r);
  for (int l = 1; l <= kMaxSubspectra; ++l) {
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(r->th.PSUB(k, l), once.PSUB(k, l));
    EXPECT_EQ(cyc(l), cyc_once.cyc(l));
  }
}

TEST_F(Connex, AliasKindsGiveIdenticalTables) {
  struct Pair {
    int alias, kind;
  };
  for (const Pair& p : {Pair{6, 4}, Pair{14, 1}, Pair{-1, 1}, Pair{1000, 1}}) {
    prepare(p.kind, 12, 640, 20, 7300);
    set_ref(1, -0.4f, 470.0f, 75.0f);
    run();
    const Th th_kind = r->th;
    const Cyc cyc_kind = r->cyc;
    prepare(p.alias, 12, 640, 20, 7300);
    set_ref(1, -0.4f, 470.0f, 75.0f);
    run();
    for (int l = 1; l <= kMaxSubspectra; ++l) {
      for (int k = 1; k <= 10; ++k) EXPECT_EQ(P(k, l), th_kind.PSUB(k, l)) << p.alias;
      EXPECT_EQ(cyc(l), cyc_kind.cyc(l)) << p.alias;
    }
  }
}

TEST_F(Connex, Kinds7And8WriteSixtySubspectraAtMost) {
  // Sixty subspectra: member 60 closes the period.
  prepare(7, 60, 900, 0, 0);
  set_ref(1, 0.8f, 330.0f, 30.0f);
  run();
  EXPECT_NEAR(cyc(60), 0.0f, kPoleTol);
  EXPECT_NEAR(P(4, 60), 0.8f, 8.0f * kEps);
  const Th th60 = r->th;
  const Cyc cyc60 = r->cyc;

  // With more, the rest keep their own values.
  prepare(7, 80, 900, 0, 0);
  set_ref(1, 0.8f, 330.0f, 30.0f);
  run();
  expect_copied(1, 2, 60);
  expect_untouched(61, kMaxSubspectra);

  // With fewer, only the subspectra that exist are written, at the positions
  // they have in the full series.
  for (int kind : {7, 8}) {
    prepare(kind, 30, 900, 0, 0);
    set_ref(1, 0.8f, 330.0f, 30.0f);
    run();
    expect_untouched(31, kMaxSubspectra);
    if (kind == 7) {
      for (int l = 2; l <= 30; ++l) {
        for (int k = 1; k <= 10; ++k) EXPECT_EQ(P(k, l), th60.PSUB(k, l)) << l;
        EXPECT_EQ(cyc(l), cyc60.cyc(l)) << l;
      }
    }
  }
}

TEST_F(Connex, Kind3BuildsTwoSetsOfThirty) {
  // c = cos 2 pi x on positions (l - 1)/29.5; set A turns about an azimuth
  // of 90 degrees from subspectrum 1, set B about 0 from subspectrum 31.
  auto c_of = [](int l) { return std::cos(2.0 * kPi * (l - 1) / 29.5); };
  for (int NS : {60, kMaxSubspectra}) {
    SCOPED_TRACE("NS = " + std::to_string(NS));
    prepare(3, NS, 25, 0, 0);
    set_ref(1, 0.8f, 330.0f, 30.0f);
    set_ref(31, -0.5f, 480.0f, 110.0f);
    run();
    for (int l = 2; l <= 30; ++l) expect_member(l, c_of(l), 0.8f, 330.0f, 30.0f, 0.985, 90.0);
    for (int l = 32; l <= NS; ++l) expect_member(l, c_of(l), -0.5f, 480.0f, 110.0f, 0.985, 0.0);
    expect_copied(1, 2, 30);
    for (int l = 31; l <= NS; ++l) {
      EXPECT_EQ(P(1, l), before.PSUB(1, 1)) << l;
      EXPECT_EQ(P(2, l), before.PSUB(2, 1)) << l;
      EXPECT_EQ(P(3, l), 25.0f / 10.0f * before.PSUB(3, 1)) << l;
    }
    // The reference of set B keeps its own SQ, CH, BETA and angle.
    EXPECT_EQ(P(4, 31), -0.5f);
    EXPECT_EQ(P(5, 31), 480.0f);
    EXPECT_EQ(P(9, 31), 110.0f);
    EXPECT_EQ(cyc(31), cyc_before.cyc(31));
    expect_untouched(1, 1);
    expect_untouched(NS + 1, kMaxSubspectra);
  }
}

TEST_F(Connex, Kind3WithFewSubspectraWritesOnlyThoseThatExist) {
  prepare(3, 20, 25, 0, 0);
  run();
  expect_copied(1, 2, 20);
  expect_untouched(21, kMaxSubspectra);

  // With 31, the reference of set B takes only DI, GA and the scaled H1.
  prepare(3, 31, 25, 0, 0);
  run();
  EXPECT_EQ(P(1, 31), before.PSUB(1, 1));
  EXPECT_EQ(P(3, 31), 2.5f * before.PSUB(3, 1));
  for (int k = 4; k <= 10; ++k) EXPECT_EQ(P(k, 31), before.PSUB(k, 31));
  expect_untouched(32, kMaxSubspectra);
}

TEST_F(Connex, Kind2AtUnitModulusFollowsTheGudermannian) {
  const int NS = 7;
  prepare(2, NS, 359, 40, 1000);
  set_ref(1, 0.9f, 290.0f, 77.0f);  // its own BETA is not read
  run();
  for (int l = 1; l <= NS; ++l) {
    const double u = 2.0 * kPi * (l - 1) / 60.0;
    const double theta = 2.0 * std::atan(std::exp(u)) - kPi / 2.0;
    EXPECT_NEAR(static_cast<double>(cyc(l)), theta / kRad, kAngleTol) << l;
    EXPECT_NEAR(cos_deg(P(9, l)), std::cos(40.0 * kRad) * std::cos(theta), kCosTol) << l;
  }
  EXPECT_EQ(cyc(1), 0.0f);
  EXPECT_NEAR(P(9, 1), 40.0f, kAngleTol);
  for (int l = 2; l <= NS; ++l) {
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(P(k, l), P(k, 1)) << k << "," << l;
  }
  expect_untouched(NS + 1, kMaxSubspectra);
  std::string lines;
  for (int l = 1; l <= NS; ++l) lines += " K = 1.0000000000000000000\n";
  EXPECT_EQ(text(Io::kConsole), lines);
}

TEST_F(Connex, Kind2AngleIsTheAmplitudeAndIsNotWrapped) {
  prepare(2, kMaxSubspectra, 200, 120, 600);
  run();
  Io scratch;
  std::ostringstream sink;
  scratch.set_console(sink);
  for (int l : {1, 2, 17, 50, kMaxSubspectra}) {
    const double u = std::sqrt(200.0 / 359.0) * 2.0 * kPi * (l - 1) / (60.0 * 0.6);
    double am = 0.0;
    amell(u, 0.6f, am, scratch);
    EXPECT_NEAR(static_cast<double>(cyc(l)), am / kRad, kAngleTol * (1.0 + u)) << l;
  }
  EXPECT_GT(cyc(kMaxSubspectra), 360.0f);
}

TEST_F(Connex, ModulusAboveOneStopsTheRun) {
  prepare(4, 5, 700, 0, 10001);
  before = r->th;
  try {
    connex(*r);
    ADD_FAILURE() << "no stop";
  } catch (const StopRun& e) {
    EXPECT_STREQ(e.what(), "pas bien !");
  }
}

TEST_F(Connex, SeriesWithoutMembersWritesNothing) {
  // Kinds whose members start at 2 or 3 have none with a single subspectrum.
  for (int kind : {4, 5, 6, 9, 10}) {
    prepare(kind, 1, 500, 50, 5000);
    run();
    expect_untouched(1, kMaxSubspectra);
  }
}

// Guards run once per block, before the fit.
struct GuardCase {
  int iopt5, NS, o17, o19;
  bool flagged;       // some subspectrum has a row flagged 3
  const char* error;  // part of the message, or nullptr when accepted
};

const GuardCase kGuards[] = {
    {2, 10, 359, 0, true, "IOPT(19) between 1 and 1000"},
    {2, 10, 359, 1001, true, "found 1001"},
    {2, 10, 359, -1001, true, "found -1001"},
    {2, 10, -1, 500, true, "IOPT(17) of 0 or more"},
    {2, 10, 359, 1000, true, nullptr},
    {2, 10, 0, -500, true, nullptr},
    {2, 10, 359, 0, false, nullptr},  // the generator is never called
    {1, 1, 0, 0, true, "kind 1 needs at least 2 subspectra"},
    {11, 1, 0, 0, true, "kind 11 needs at least 2"},
    {12, 1, 0, 0, true, "kind 12 needs at least 2"},
    {13, 1, 0, 0, true, "kind 13 needs at least 2"},
    {20, 1, 0, 0, true, "kind 1 (IOPT(5) = 20) needs at least 2"},
    {1, 2, 0, 0, true, nullptr},
    {1, 1, 0, 0, false, nullptr},
    {0, 1, 0, 0, true, nullptr},
    {4, 1, 0, 0, true, nullptr},      // no member, no division
    {10, 1, 0, 0, true, nullptr},     //
    {4, 5, 0, 10001, true, nullptr},  // keeps its stop at the first call
    {3, 20, 10, 0, true, nullptr},    // written up to NS only
    {7, 30, 0, 0, true, nullptr},     //
};

TEST(CheckConnexOptions, RejectsWhatTheGeneratorCannotCompute) {
  for (const GuardCase& g : kGuards) {
    auto r = std::make_unique<Records>();
    r->opt.IOPT(5) = g.iopt5;
    r->opt.IOPT(17) = g.o17;
    r->opt.IOPT(19) = g.o19;
    r->un.NS = g.NS;
    if (g.flagged) r->th.NB(5, g.NS) = 3;
    const std::string trace =
        "IOPT(5) = " + std::to_string(g.iopt5) + ", NS = " + std::to_string(g.NS) +
        ", IOPT(17) = " + std::to_string(g.o17) + ", IOPT(19) = " + std::to_string(g.o19);
    if (g.error == nullptr) {
      EXPECT_NO_THROW(check_connex_options(*r)) << trace;
      continue;
    }
    try {
      check_connex_options(*r);
      ADD_FAILURE() << "accepted " << trace;
    } catch (const BlockAbandoned& e) {
      EXPECT_NE(std::string(e.what()).find(g.error), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
    }
  }
}

TEST(CheckConnexOptions, MessageNamesTheOptionAndTheValue) {
  auto r = std::make_unique<Records>();
  r->opt.IOPT(5) = 2;
  r->un.NS = 3;
  r->th.NB(4, 2) = 3;
  try {
    check_connex_options(*r);
    ADD_FAILURE() << "accepted";
  } catch (const BlockAbandoned& e) {
    EXPECT_STREQ(e.what(),
                 "spin-structure kind 2 needs IOPT(19) between 1 and 1000 in magnitude (the "
                 "modulus k = IOPT(19)/1000); found 0");
  }
}

}  // namespace
}  // namespace hf
