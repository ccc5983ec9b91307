// Base line and weights of the excluded zones, both set once per block before
// the fit.
#include "data/poids.hpp"

#include <cassert>

namespace hf {

// BASE = mean of YEXP over channels 2..11 and N-9..N, summed term by term in
// that order. Reads YEXP, N; writes BASE.
void nivzer(Records& r) {
  const int N = r.un.N;
  assert(N >= 10 && N <= kMaxChannels);
  real& BASE = r.deux.BASE;
  BASE = 0.0f;
  for (int i = 2; i <= 11; ++i) BASE = BASE + 0.05f * r.un.YEXP(i);
  for (int i = N - 9; i <= N; ++i) BASE = BASE + 0.05f * r.un.YEXP(i);
}

// W(i) = 0 for every channel 2..N inside one of the five zones
// (IZ(2p-1), IZ(2p)), bounds included; nothing when IZ(1) = 0. Channels above
// N keep their weight: no sum reads them. Reads IZ, N; writes W.
void poids(Records& r) {
  const auto& IZ = r.deux.IZ;
  if (IZ(1) == 0) return;
  const int N = r.un.N;
  assert(N >= 1 && N <= kMaxChannels);
  for (int i = 2; i <= N; ++i) {
    for (int p = 1; p <= 5; ++p) {
      if (IZ(2 * p - 1) <= i && i <= IZ(2 * p)) r.deux.W(i) = 0.0f;
    }
  }
}

}  // namespace hf
