// Line spectrum of subspectrum l as a sum of eight Lorentzians. Reads the
// pattern gra.RINT/VOFF, gra.CN, th.IOGV/GVT/NBG and IOPT(16); writes
// gra.YSUB(1..N) and the line tables raies.H/G/X0 of subspectrum l.
#include "model/graph.hpp"

#include <cassert>
#include <string>

#include "model/channel_sums.hpp"
#include "model/line_shape.hpp"
#include "text/errors.hpp"

namespace hf {

void graph(Records& r, real DI, real GA, real H1, int N, int l) {
  assert(r.IOPT(16) >= 0 && "check_model_options refuses a negative IOPT(16)");
  if (r.IOPT(16) > 0) {
    convol(r, DI, GA, H1, N, l);
    return;
  }
  assert(N >= 1 && N <= kMaxChannels);
  assert((r.gra.X.empty() || r.gra.X.size() >= static_cast<std::size_t>(N)) &&
         "an axis holds a coordinate for every working channel");
  real* YSUB = r.gra.YSUB.data();
  for (int i = 0; i < N; ++i) YSUB[i] = 0.0f;
  const real CN = r.gra.CN;
  const real C = static_cast<real>(N + 1) / 2.0f;
  const VectorUnit unit = widest_vector_unit();

  for (int j = 1; j <= 8; ++j) {
    const PlacedLine p = place_line(r, DI, GA, H1, CN, C, j, l);
    // G²·H and G² are the same for every channel; the loop over channels then
    // runs side by side without changing any rounding.
    const real G2 = p.G * p.G;
    const real G2H = G2 * p.H;
    if (r.gra.X.empty()) {
      add_lorentzian(unit, YSUB, N, p.X0, G2, G2H);
    } else {
      add_lorentzian_at(YSUB, r.gra.X.data(), N, p.X0, G2, G2H);
    }
  }
}

void check_model_options(const Records& r) {
  const int M = r.IOPT(16);
  const int N = r.un.N;
  if (M < 0) {
    throw BlockAbandoned("IOPT(16) = " + std::to_string(M) +
                         " is negative; the convolution needs a positive number of points "
                         "per channel, or 0 for none");
  }
  const long long NF =
      M > 0 && !r.gra.X.empty() ? convol_axis_points(r) : static_cast<long long>(M) * N;
  if (NF > kMaxFinePoints) {
    throw BlockAbandoned("IOPT(16) = " + std::to_string(M) + " gives " + std::to_string(NF) +
                         " fine points for " + std::to_string(N) + " channels; at most " +
                         std::to_string(kMaxFinePoints) + " are allowed");
  }
}

}  // namespace hf
