// HeldRecords: the pieces of the records a block uses, listed once by
// `pieces`, which both directions walk in the same order.
#include "fit/held_records.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace hf {

namespace {

// The sizes that cut the tables of a block.
struct Sizes {
  int N = 0;     // channels
  int NS = 0;    // subspectra
  int NP = 0;    // fitted values
  int NCAN = 0;  // raw channels
};

// Calls f(pointer, bytes, read_only) for every piece of r a block uses, the
// pieces the model only reads marked. R is Records or const Records.
template <class R, class F>
void pieces(R& r, const Sizes& s, F&& f) {
  const auto whole = [&f](auto& x) {
    static_assert(std::is_trivially_copyable_v<std::remove_cvref_t<decltype(x)>>);
    f(&x, sizeof x, false);
  };
  // The first n entries of an array of T (a table's columns follow each other).
  const auto first = [&f](auto* p, int n, int extent, bool read_only = false) {
    f(p, sizeof *p * static_cast<std::size_t>(std::clamp(n, 0, extent)), read_only);
  };
  const int cols = std::min(s.NS + 4, kMaxSubspectra);
  const auto columns = [&](auto& a) {
    using A = std::remove_cvref_t<decltype(a)>;
    first(a.data(), A::rows * cols, A::rows * A::cols);
  };
  const auto entries = [&](auto& a, int n) {
    using A = std::remove_cvref_t<decltype(a)>;
    first(a.data(), n, A::extent);
  };

  auto& l = r.lect;
  whole(l.ISYM);
  whole(l.NCAN);
  whole(l.NCC);
  whole(l.IFORM);
  whole(l.NPLI);
  first(l.RAW.data(), s.NCAN, kMaxRawChannels, true);
  first(l.ICOUNT.data(), s.N, kMaxChannels, true);
  whole(r.parhyp);
  whole(r.parsup);

  auto& th = r.th;
  columns(th.PSUB);
  columns(th.GVT);
  columns(th.NB);
  columns(th.NBG);
  entries(th.MONOC, cols);
  entries(th.IOGV, cols);
  entries(th.PLIS, s.NS + 4);
  entries(th.PPC, s.NS + 4);
  entries(th.H1LIS, s.NS + 4);
  columns(r.add.IPAR);
  columns(r.add.IPARG);

  auto& u = r.un;
  first(u.YEXP.data(), s.N, kMaxChannels, true);
  whole(u.B);
  first(u.BRUIT.data(), s.N, kMaxChannels, true);
  whole(u.HBRUIT);
  whole(u.N);
  whole(u.NP);
  whole(u.NS);

  whole(r.vir.SSQ);
  for (int j = 1; j <= std::min(s.NP, kMaxParams); ++j) first(&r.vir.ANORM(1, j), s.NP, kMaxParams);
  columns(r.vir.SIGP);
  columns(r.vir.SIGG);

  first(r.deux.W.data(), s.N, kMaxChannels, true);
  whole(r.deux.BASE);
  whole(r.deux.IZ);

  whole(r.gra.RINT);
  whole(r.gra.VOFF);
  first(r.gra.YSUB.data(), s.N, kMaxChannels);
  whole(r.gra.CN);

  auto& p = r.patterns;
  first(p.inputs.data(), cols, kMaxSubspectra);
  first(p.RINT.data(), cols, kMaxSubspectra);
  first(p.VOFF.data(), cols, kMaxSubspectra);
  first(p.made.data(), cols, kMaxSubspectra);

  columns(r.raies.H);
  columns(r.raies.G);
  columns(r.raies.X0);
  whole(r.comp);
  entries(r.cyc.cyc, cols);
  whole(r.opt);
  whole(r.unit);
  whole(r.fig);
  whole(r.blockv);
  entries(r.texture.on, cols);
  entries(r.texture.C, cols);
  entries(r.texture.NBC, cols);
  entries(r.texture.SIGC, cols);
}

}  // namespace

HeldRecords::HeldRecords(const Records& r)
    : N_(r.un.N), NS_(r.un.NS), NP_(r.un.NP), NCAN_(r.lect.NCAN) {
  const Sizes s = Sizes{N_, NS_, NP_, NCAN_};
  std::size_t n = 0;
  pieces(r, s, [&n](const void*, std::size_t bytes, bool) { n += bytes; });
  bytes_.resize(n);
  unsigned char* at = bytes_.data();
  pieces(r, s, [&at](const void* from, std::size_t bytes, bool) {
    std::memcpy(at, from, bytes);
    at += bytes;
  });
}

void HeldRecords::put(Records& r) const {
  const unsigned char* at = bytes_.data();
  pieces(r, Sizes{N_, NS_, NP_, NCAN_}, [&at](void* to, std::size_t bytes, bool) {
    std::memcpy(to, at, bytes);
    at += bytes;
  });
}

void HeldRecords::take_back(const Records& r) {
  unsigned char* at = bytes_.data();
  pieces(r, Sizes{N_, NS_, NP_, NCAN_}, [&at](const void* from, std::size_t bytes, bool read_only) {
    if (!read_only) std::memcpy(at, from, bytes);
    at += bytes;
  });
}

}  // namespace hf
