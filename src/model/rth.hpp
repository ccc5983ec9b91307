// Line pattern of a subspectrum from its hyperfine Hamiltonians.
#pragma once

#include <complex>
#include <string>
#include <vector>

#include "core/records.hpp"

namespace hf {

// Reads PSUB(4..10,l), MONOC(l), IOPT(3) and the texture of l (texture.on,
// texture.C); writes gra.RINT and gra.VOFF. A pattern made from the same
// values as the last one of subspectrum l is taken from r.patterns.
void rth(Records& r, int l);

// The intensities of the eight lines j = 4(k − 1) + m of a pattern, from the
// products U[k−1][t][q−1][p−1] = conj(Vg(p, k))·T_t(q, p) of the ground
// eigenvectors and the amplitude tables t = M, Z, P, and the excited
// eigenvectors Ve[(q − 1) + 4(m − 1)]: I[j − 1] = Σ_t |Σ_p Σ_q
// U[k−1][t][q−1][p−1]·Ve(q, m)|², sums in the order written, Z left out for a
// single crystal. side_by_side takes the eight lines in vector lanes, each
// making the operations of the complex arithmetic in the same order, so that
// its bits are those of the lines taken one by one as complex numbers
// (side_by_side false). A NaN among the intensities sends the lanes back to
// the complex arithmetic, which takes products of infinities its own way.
void line_intensities(const std::complex<real> (&U)[2][3][4][2], const std::complex<real> (&Ve)[16],
                      bool crystal, bool side_by_side, real (&I)[8]);

// The texture <cos²θ> of subspectrum l the model takes: texture.C(l) held
// within 0..1.
real texture_value(const Records& r, int l);

// The textures outside 0..1 that the model held at a bound, in words
// ("texture of subspectrum 2 = 1.03, held at 1"). Empty when there is none.
std::vector<std::string> texture_bounds(const Records& r);

}  // namespace hf
