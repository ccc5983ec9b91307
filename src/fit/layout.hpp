// Where each fitted value sits in the fit vector B. The layout is built once
// per block, while the block is read, from the fit flags NB and NBG, the
// width modes IOGV and the background mode IOPT(4); everyone who needs a
// position in B asks it. The positions themselves stay in the records
// (IPAR, IPARG, NP), which carry over between blocks as they always have.
#pragma once

#include <array>
#include <cassert>
#include <string>
#include <vector>

#include "core/records.hpp"

namespace hf {

// Names of the ten values of a subspectrum, rows 1..10 of PSUB.
// Names of the block values, rows 1..4 of blockv.V.
inline constexpr std::array<const char*, 4> kBlockValueNames = {"GS", "FS", "P1", "P2"};

inline constexpr std::array<const char*, 10> kValueNames = {"DI",  "GA",   "H1",   "SQ",   "CH",
                                                            "ETA", "TETA", "GAMA", "BETA", "ALFA"};

// What IOPT(4) makes of the background spectrum: 0 none; 1 read, its height
// HBRUIT fixed; 2 read, its height a fit parameter, copied back into HBRUIT
// and reported; any other value read and its height a fit parameter, but the
// fitted height is neither copied back nor reported.
class Background {
 public:
  explicit Background(int iopt4) : mode_(iopt4) {}
  int mode() const { return mode_; }
  bool read() const { return mode_ != 0; }
  bool fitted() const { return mode_ != 0 && mode_ != 1; }
  bool reported() const { return mode_ == 2; }

 private:
  int mode_;
};

class FitLayout {
 public:
  // What sits at a position of B.
  enum class Kind { value, width, texture, block_value, background, base_line };
  struct Entry {
    Kind kind = Kind::base_line;
    int index = 0;  // k of PSUB(k,l), j of GVT(j,l) or k of blockv.V(k)
    int l = 0;      // subspectrum (of a value, a width or a texture); for a tie
                    // chain, the first of the chain
  };

  FitLayout() = default;
  // The layout the records hold: NS, NP, the flags NB and NBG, the positions
  // IPAR and IPARG, and IOPT(4).
  explicit FitLayout(const Records& r);

  // Once a block's subspectra and background are read: places the adjusted
  // entries of subspectra 1..NS, each subspectrum's values in PSUB order then
  // its line widths in line order, then the adjusted textures of the
  // subspectra in order, then the adjusted block values (GS, FS, P1, P2), then
  // the background height when it is fitted. Writes IPAR, IPARG, the start values
  // into B (as far as B reaches) and NP, the next free position, which the base line takes. A tie
  // (flag 2) takes the position of the same value of the subspectrum before, which must have one.
  static FitLayout build(Records& r);

  // Number of fit parameters, NP; the base line is the last of them.
  int size() const { return NP_; }
  int base_line() const { return NP_; }
  // Position of the background height; 0 when it is not fitted.
  int background() const { return background_.fitted() ? NP_ - 1 : 0; }
  const Background& background_mode() const { return background_; }
  // Position of PSUB(k,l), adjusted (flag 1) or tied (flag 2); 0 when the
  // value is not in B (flag 0 or 3).
  int value(int k, int l) const { return sub(l).value[static_cast<std::size_t>(k - 1)]; }
  // The value is tied: it shares the position of subspectrum l - 1.
  bool tied(int k, int l) const { return sub(l).tied[static_cast<std::size_t>(k - 1)]; }
  // Position of the width GVT(j,l) of line j; 0 when it is not adjusted.
  int width(int j, int l) const { return sub(l).width[static_cast<std::size_t>(j - 1)]; }
  // Position of the texture of subspectrum l; 0 when it is not adjusted.
  int texture(int l) const { return sub(l).texture; }
  // Position of the block value blockv.V(k); 0 when it is not adjusted.
  int block_value(int k) const { return block_[static_cast<std::size_t>(k - 1)]; }
  // The entry that owns position m of B.
  Entry entry(int m) const;
  // A short name of position m: "H1 of subspectrum 3", "width of line 1 of
  // subspectrum 2", "background height", "base line".
  std::string name(int m) const;

 private:
  struct Sub {
    std::array<int, 10> value{};
    std::array<bool, 10> tied{};
    std::array<int, 8> width{};
    int texture = 0;
  };
  const Sub& sub(int l) const {
    assert(l >= 1 && l <= static_cast<int>(subs_.size()));
    return subs_[static_cast<std::size_t>(l - 1)];
  }

  int NP_ = 1;
  Background background_{0};
  std::array<int, 4> block_{};
  std::vector<Sub> subs_;
};

// Standard deviation of a fit parameter whose diagonal element of the
// inverted normal matrix is `inverse_mm`: sqrt(|inverse_mm| SSQ / (N - NP)).
// Without degrees of freedom (N <= NP) there is no estimate of the scatter: 0.
real standard_deviation(real inverse_mm, real SSQ, int N, int NP);
// The same for position m of B, from vir.ANORM (inverted) and vir.SSQ.
real standard_deviation(const Records& r, int m);

// Correlation of the values at positions m and n of B, from vir.ANORM
// (inverted): ANORM(m,n) / sqrt(ANORM(m,m) ANORM(n,n)), in double, with m >= n
// in the numerator whatever the order asked (the inverse is symmetric only to
// its rounding). NaN when
// a diagonal element is not above 0 (a matrix that could not be inverted).
double correlation(const Records& r, int m, int n);

}  // namespace hf
