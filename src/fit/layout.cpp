// The fit-vector layout: built from the flags while a block is read, and read
// back from the positions the records hold.
#include "fit/layout.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace hf {

namespace {

// A texture is a fit parameter only when it is switched on and its NBC flag is 1; both the layout
// and build use this same test, so they agree on the count.
bool adjusted_texture(const Records& r, int l) {
  return r.texture.on(l) != 0 && r.texture.NBC(l) == 1;
}

}  // namespace

FitLayout::FitLayout(const Records& r)
    : NP_(r.un.NP), background_(r.IOPT(4)), subs_(static_cast<std::size_t>(std::max(r.un.NS, 0))) {
  for (int l = 1; l <= r.un.NS; ++l) {
    Sub& s = subs_[static_cast<std::size_t>(l - 1)];
    for (int k = 1; k <= 10; ++k) {
      const int nb = r.th.NB(k, l);
      const auto i = static_cast<std::size_t>(k - 1);
      s.value[i] = nb == 1 || nb == 2 ? r.add.IPAR(k, l) : 0;
      s.tied[i] = nb == 2;
    }
    for (int j = 1; j <= 8; ++j)
      s.width[static_cast<std::size_t>(j - 1)] = r.th.NBG(j, l) != 0 ? r.add.IPARG(j, l) : 0;
  }
  // The adjusted textures, then the adjusted block values, stand just before
  // the background height and the base line.
  int adjusted = 0;
  for (int l = 1; l <= r.un.NS; ++l) adjusted += adjusted_texture(r, l) ? 1 : 0;
  for (int k = 1; k <= 4; ++k) adjusted += r.blockv.NBV(k) == 1 ? 1 : 0;
  int m = NP_ - adjusted - (background_.fitted() ? 1 : 0);
  for (int l = 1; l <= r.un.NS; ++l) {
    if (adjusted_texture(r, l)) subs_[static_cast<std::size_t>(l - 1)].texture = m++;
  }
  for (int k = 1; k <= 4; ++k) {
    if (r.blockv.NBV(k) == 1) block_[static_cast<std::size_t>(k - 1)] = m++;
  }
}

FitLayout FitLayout::build(Records& r) {
  Un& u = r.un;
  const Th& t = r.th;
  int next = 1;
  // A position beyond B is still counted, so that the block can be refused
  // for too many parameters; its start value has nowhere to go.
  auto place = [&u, &next](real start) {
    if (next <= decltype(Un::B)::extent) u.B(next) = start;
    return next++;
  };
  for (int l = 1; l <= u.NS; ++l) {
    for (int k = 1; k <= 10; ++k) {
      if (t.NB(k, l) == 1) {
        r.add.IPAR(k, l) = place(t.PSUB(k, l));
      } else if (t.NB(k, l) == 2) {
        // The tie reuses the position of the previous subspectrum's value. That position must
        // already be set, so subspectrum 1 can never carry a tie.
        assert(l > 1 && (t.NB(k, l - 1) == 1 || t.NB(k, l - 1) == 2));
        r.add.IPAR(k, l) = r.add.IPAR(k, l - 1);
      }
    }
    for (int j = 1; j <= 8; ++j) {
      if (t.NBG(j, l) != 0) r.add.IPARG(j, l) = place(t.GVT(j, l));
    }
  }
  for (int l = 1; l <= u.NS; ++l) {
    if (adjusted_texture(r, l)) place(r.texture.C(l));
  }
  for (int k = 1; k <= 4; ++k) {
    if (r.blockv.NBV(k) == 1) place(r.blockv.V(k));
  }
  if (Background(r.IOPT(4)).fitted()) place(u.HBRUIT);
  // The base line takes next itself, which makes NP one more than the placed values. No start
  // value is written for it here.
  u.NP = next;
  return FitLayout(r);
}

FitLayout::Entry FitLayout::entry(int m) const {
  // The base line and the background are tested first because their positions come straight from
  // NP. A tied value is skipped, so a shared position is credited to the subspectrum that placed
  // it with flag 1.
  if (m == base_line()) return {Kind::base_line, 0, 0};
  if (m == background()) return {Kind::background, 0, 0};
  for (int k = 1; k <= 4; ++k) {
    if (block_value(k) == m) return {Kind::block_value, k, 0};
  }
  for (int l = 1; l <= static_cast<int>(subs_.size()); ++l) {
    for (int k = 1; k <= 10; ++k) {
      if (value(k, l) == m && !tied(k, l)) return {Kind::value, k, l};
    }
    for (int j = 1; j <= 8; ++j) {
      if (width(j, l) == m) return {Kind::width, j, l};
    }
    if (texture(l) == m) return {Kind::texture, 0, l};
  }
  assert(false && "every position of B has an owner");
  return {};
}

std::string FitLayout::name(int m) const {
  const Entry e = entry(m);
  const std::string sub = " of subspectrum " + std::to_string(e.l);
  switch (e.kind) {
    case Kind::value:
      return kValueNames[static_cast<std::size_t>(e.index - 1)] + sub;
    case Kind::width:
      return "width of line " + std::to_string(e.index) + sub;
    case Kind::texture:
      return "texture" + sub;
    case Kind::block_value:
      return kBlockValueNames[static_cast<std::size_t>(e.index - 1)];
    case Kind::background:
      return "background height";
    case Kind::base_line:
      break;
  }
  return "base line";
}

real standard_deviation(real inverse_mm, real SSQ, int N, int NP) {
  const int dof = N - NP;
  // Example: inverse_mm = 0.04, SSQ = 200, N = 110, NP = 10 gives dof 100 and sqrt(0.04 x 200 /
  // 100) = 0.283.
  if (dof <= 0) return 0.0f;
  return std::sqrt(std::fabs(inverse_mm) * SSQ / static_cast<real>(dof));
}

real standard_deviation(const Records& r, int m) {
  return standard_deviation(r.vir.ANORM(m, m), r.vir.SSQ, r.un.N, r.un.NP);
}

double correlation(const Records& r, int m, int n) {
  const double mm = double(r.vir.ANORM(m, m));
  const double nn = double(r.vir.ANORM(n, n));
  // The negated tests also reject a NaN diagonal, not only one that is 0 or below.
  if (!(mm > 0.0) || !(nn > 0.0)) return std::numeric_limits<double>::quiet_NaN();
  // The lower triangle, so that the matrix is symmetric to the last bit.
  return double(r.vir.ANORM(std::max(m, n), std::min(m, n))) / std::sqrt(mm * nn);
}

}  // namespace hf
