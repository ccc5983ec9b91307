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
  int N = 0;   // channels
  int NS = 0;  // subspectra
  int NP = 0;  // fitted values
};

// Calls f(pointer, bytes, read_only) for every piece of r a block uses, the
// pieces the model only reads marked, and f.whole<bytes>(pointer) for a piece
// of a size known here (copied without a call). R is Records or const
// Records.
template <class R, class F>
void pieces(R& r, const Sizes& s, F& f) {
  const auto whole = [&f](auto& x) {
    static_assert(std::is_trivially_copyable_v<std::remove_cvref_t<decltype(x)>>);
    f.template whole<sizeof x>(&x);
  };
  // The first n entries of an array of T (a table's columns follow each other).
  const auto first = [&f](auto* p, int n, int extent, bool read_only = false) {
    f(p, sizeof *p * static_cast<std::size_t>(std::clamp(n, 0, extent)), read_only);
  };
  const int cols = std::min(s.NS, kMaxSubspectra);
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
  whole(r.blockv);
  entries(r.texture.on, cols);
  entries(r.texture.C, cols);
  entries(r.texture.NBC, cols);
  entries(r.texture.SIGC, cols);
}

// The walks of pieces: counting the bytes, copying into the held bytes and
// out of them.
struct Count {
  std::size_t n = 0;
  void operator()(const void*, std::size_t bytes, bool) { n += bytes; }
  template <std::size_t B>
  void whole(const void*) {
    n += B;
  }
};

struct Into {
  unsigned char* at;
  bool all;  // also the pieces the model only reads
  void operator()(const void* from, std::size_t bytes, bool read_only) {
    if (all || !read_only) std::memcpy(at, from, bytes);
    at += bytes;
  }
  template <std::size_t B>
  void whole(const void* from) {
    std::memcpy(at, from, B);
    at += B;
  }
};

struct OutOf {
  const unsigned char* at;
  void operator()(void* to, std::size_t bytes, bool) {
    std::memcpy(to, at, bytes);
    at += bytes;
  }
  template <std::size_t B>
  void whole(void* to) {
    std::memcpy(to, at, B);
    at += B;
  }
};

}  // namespace

HeldRecords::HeldRecords(const Records& r) : N_(r.un.N), NS_(r.un.NS), NP_(r.un.NP) {
  const Sizes s{N_, NS_, NP_};
  Count count;
  pieces(r, s, count);
  bytes_.resize(count.n);
  Into into{bytes_.data(), true};
  pieces(r, s, into);
}

void HeldRecords::put(Records& r) const {
  OutOf out{bytes_.data()};
  pieces(r, Sizes{N_, NS_, NP_}, out);
}

void HeldRecords::take_back(const Records& r) {
  Into into{bytes_.data(), false};
  pieces(r, Sizes{N_, NS_, NP_}, into);
}

}  // namespace hf
