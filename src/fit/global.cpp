// The global fit of several blocks: the minimiser of mamagt over the vector of
// the shared values and every block's own values, each step solved through
// the arrowhead shape of the normal matrix.
#include "fit/global.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "fit/calc.hpp"
#include "fit/evaluate.hpp"
#include "fit/mamagt.hpp"
#include "fit/minv.hpp"
#include "model/channel_sums.hpp"

namespace hf {

namespace {

using Vec = std::vector<real>;

// The channels of a block for its normal sums: row k of `rows` holds the
// NX values of channel k, then zeros up to the row's length, a multiple of
// kRow.
struct Channels {
  const real* rows;
  std::size_t n;
  int NX;
  const real* yexp;
  const real* y;
  const real* w;
  real weight;
};
constexpr std::size_t kRow = 8;

typedef real Vec4 __attribute__((vector_size(4 * sizeof(real))));
typedef real Vec8 __attribute__((vector_size(8 * sizeof(real))));

// Vectors pass by reference only: by value their passing would depend on the
// vector unit.
template <typename Lanes>
[[gnu::always_inline]] inline void load(Lanes& v, const real* p) {
  std::memcpy(&v, p, sizeof v);
}
template <typename Lanes>
[[gnu::always_inline]] inline void store(real* p, const Lanes& v) {
  std::memcpy(p, &v, sizeof v);
}

// The sums of the normal equations over the channels in order, rows of L
// vectors: grad[j] = Σ a_j (r w) and square[i][j] = Σ a_i (a_j w), with
// w = W(k) x weight and r the residual, each lane making the operations of
// the plain loop over j. L is a constant, so that the loops over a row are
// unrolled and the gradient stays in registers.
template <typename Lanes, std::size_t L>
[[gnu::always_inline]] inline void normal_sums_lanes(const Channels& c, real* grad, real* square) {
  constexpr std::size_t W = sizeof(Lanes) / sizeof(real);
  constexpr std::size_t stride = W * L;
  Lanes g[L];
  for (std::size_t v = 0; v < L; ++v) load(g[v], grad + v * W);
  for (std::size_t k = 0; k < c.n; ++k) {
    const real* a = c.rows + k * stride;
    const real wk = c.w[k] * c.weight;
    const real d = (c.yexp[k] - c.y[k]) * wk;
    Lanes xw[L];
    for (std::size_t v = 0; v < L; ++v) {
      Lanes x;
      load(x, a + v * W);
      xw[v] = x * wk;
      g[v] = g[v] + x * d;
    }
    for (int i = 0; i < c.NX; ++i) {
      real* row = square + static_cast<std::size_t>(i) * stride;
      const real ai = a[i];
      for (std::size_t v = 0; v < L; ++v) {
        Lanes s;
        load(s, row + v * W);
        store(row + v * W, s + ai * xw[v]);
      }
    }
  }
  for (std::size_t v = 0; v < L; ++v) store(grad + v * W, g[v]);
}

// Any row length, four lanes at a time.
void normal_sums_any(const Channels& c, std::size_t stride, real* grad, real* square) {
  for (std::size_t k = 0; k < c.n; ++k) {
    const real* a = c.rows + k * stride;
    const real wk = c.w[k] * c.weight;
    const real d = (c.yexp[k] - c.y[k]) * wk;
    for (int i = -1; i < c.NX; ++i) {
      real* row = i < 0 ? grad : square + static_cast<std::size_t>(i) * stride;
      for (std::size_t v = 0; v < stride; v += 4) {
        Vec4 x;
        Vec4 s;
        load(x, a + v);
        load(s, row + v);
        store(row + v, i < 0 ? s + x * d : s + a[i] * (x * wk));
      }
    }
  }
}

// SSE2, which every x86-64 has, and AVX2 where the processor has it.
void normal_sums_sse2(const Channels& c, std::size_t stride, real* grad, real* square) {
  switch (stride / kRow) {
    case 1:
      return normal_sums_lanes<Vec4, 2>(c, grad, square);
    case 2:
      return normal_sums_lanes<Vec4, 4>(c, grad, square);
    default:
      return normal_sums_any(c, stride, grad, square);
  }
}
#if defined(__x86_64__)
[[gnu::target("avx2")]] void normal_sums_avx2(const Channels& c, std::size_t stride, real* grad,
                                              real* square) {
  switch (stride / kRow) {
    case 1:
      return normal_sums_lanes<Vec8, 1>(c, grad, square);
    case 2:
      return normal_sums_lanes<Vec8, 2>(c, grad, square);
    case 3:
      return normal_sums_lanes<Vec8, 3>(c, grad, square);
    case 4:
      return normal_sums_lanes<Vec8, 4>(c, grad, square);
    default:
      return normal_sums_any(c, stride, grad, square);
  }
}
#endif

void normal_sums(VectorUnit unit, const Channels& c, std::size_t stride, real* grad, real* square) {
#if defined(__x86_64__)
  if (unit == VectorUnit::avx2 || unit == VectorUnit::avx512)
    return normal_sums_avx2(c, stride, grad, square);
#endif
  static_cast<void>(unit);
  normal_sums_sse2(c, stride, grad, square);
}

std::size_t at(int i, int j, int rows) {
  return static_cast<std::size_t>(i) + static_cast<std::size_t>(rows) * static_cast<std::size_t>(j);
}

// A block as the global vector sees it. Indices from 0: `own` and `shared`
// hold positions of the block's B less one; a block with a velocity scale
// has its fitted ratio and offset after its B (positions NP, NP + 1).
struct Part {
  GlobalBlock* g = nullptr;
  int NP = 0;
  int NX = 0;               // NP and the scale values fitted
  int N = 0;                // channels
  Vec start;                // the block's B at the start (while X is made)
  std::vector<int> extra;   // the scale values fitted: 0 the ratio, 1 the offset
  std::vector<Vec> column;  // their derivative columns
  Vec B;                    // the block's B as the fit sees it, shifts not moved
  std::vector<int> shifts;  // positions of B (less one) that hold a shift
  std::vector<std::pair<int, real>> fixed_shifts;  // the shifts not in B: subspectrum, value
  std::vector<int> own;
  std::vector<int> shared;
  int first = 0;  // index in the global vector of its first own value
  Vec M;          // the normal matrix of the last formation, NX x NX
  Vec grad;       // the gradient of that formation
  real weight = 1.0f;
  real SSQ = 0.0f;

  int n() const { return static_cast<int>(own.size()); }
  int ns() const { return static_cast<int>(shared.size()); }
  real m(int i, int j) const { return M[at(i, j, NX)]; }
  Records& r() const { return *g->r; }
};

// The records of a block with a velocity scale at the given ratio and offset:
// the step scaled and every shift, in B and not, moved by -offset; B holds
// the values of the fit otherwise.
void place_scale(Part& p, real ratio, real offset) {
  Records& r = p.r();
  r.gra.CN = ratio * p.g->scale->CN;
  real* B = r.un.B.data();
  for (int m = 0; m < p.NP; ++m) B[m] = p.B[static_cast<std::size_t>(m)];
  for (const int m : p.shifts) B[m] = B[m] - offset;
  for (const auto& [l, DI] : p.fixed_shifts) r.th.PSUB(1, l) = DI - offset;
}

// The inverse of the symmetric n x n matrix A (column order), inverted at
// unit diagonal and scaled back: minv's pivot test (1e-5) then reads how
// nearly the values are tied, not their units nor the weights of the blocks
// (a block weighted by 1 / 1e7 has terms of that order). D as minv gives it.
Vec scaled_inverse(const Vec& A, int n, real& D) {
  Vec s(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const real d = A[at(i, i, n)];
    s[static_cast<std::size_t>(i)] = d > 0.0f ? 1.0f / std::sqrt(d) : 1.0f;
  }
  Vec B(A.size());
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i)
      B[at(i, j, n)] =
          A[at(i, j, n)] * s[static_cast<std::size_t>(i)] * s[static_cast<std::size_t>(j)];
  }
  Vec inverse = inverse_of_block(B.data(), n, n, D);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i)
      inverse[at(i, j, n)] =
          inverse[at(i, j, n)] * s[static_cast<std::size_t>(i)] * s[static_cast<std::size_t>(j)];
  }
  return inverse;
}

// The blocks of a fit, the global vector X (shared values first, then each
// block's own values) and the sums of the normal equations.
class Global {
 public:
  explicit Global(std::span<GlobalBlock> blocks) {
    assert(!blocks.empty());
    ns_ = static_cast<int>(blocks.front().shared.size());
    int next = ns_;
    for (GlobalBlock& g : blocks) {
      if (g.held != nullptr) g.held->put(*g.r);
      Part p;
      p.g = &g;
      p.weight = g.weight;
      p.NP = g.layout.size();
      p.N = g.r->un.N;
      p.start.assign(g.r->un.B.data(), g.r->un.B.data() + p.NP);
      std::vector<bool> is_shared(static_cast<std::size_t>(p.NP), false);
      for (const int s : g.shared) {
        p.shared.push_back(s - 1);
        is_shared[static_cast<std::size_t>(s - 1)] = true;
      }
      for (int m = 0; m < p.NP; ++m) {
        if (!is_shared[static_cast<std::size_t>(m)]) p.own.push_back(m);
      }
      p.NX = p.NP;
      if (g.scale) {
        if (g.scale->fit_ratio) p.extra.push_back(0);
        if (g.scale->fit_offset) p.extra.push_back(1);
        for (std::size_t e = 0; e < p.extra.size(); ++e) p.own.push_back(p.NX++);
        p.column.assign(p.extra.size(), Vec(idx(p.r().un.N)));
        for (int m = 1; m <= p.NP; ++m) {
          const FitLayout::Entry e = g.layout.entry(m);
          if (e.kind == FitLayout::Kind::value && e.index == 1) p.shifts.push_back(m - 1);
        }
        for (int l = 1; l <= p.r().un.NS; ++l) {
          if (g.layout.value(1, l) == 0) p.fixed_shifts.emplace_back(l, p.r().th.PSUB(1, l));
        }
      }
      p.first = next;
      next += p.n();
      p.M.assign(static_cast<std::size_t>(p.NX) * static_cast<std::size_t>(p.NX), 0.0f);
      p.grad.assign(static_cast<std::size_t>(p.NX), 0.0f);
      parts_.push_back(std::move(p));
    }
    X.assign(static_cast<std::size_t>(next), 0.0f);
    const Part& first = parts_.front();
    for (int a = 0; a < ns_; ++a) X[idx(a)] = first.start[idx(first.shared[idx(a)])];
    for (Part& p : parts_) {
      for (int i = 0; i < p.n(); ++i) {
        const int m = p.own[idx(i)];
        X[idx(p.first + i)] = m < p.NP ? p.start[idx(m)] : scale_given(p, p.extra[idx(m - p.NP)]);
      }
      p.start = Vec();
    }
  }

  // The ratio (0) or offset (1) of a block with a velocity scale: as given,
  // and from X when fitted.
  static real scale_given(const Part& p, int which) {
    return which == 0 ? p.g->scale->ratio : p.g->scale->offset;
  }
  real scale_now(const Part& p, int which) const {
    for (std::size_t e = 0; e < p.extra.size(); ++e) {
      if (p.extra[e] == which) return X[idx(p.first + p.n() - p.NX + p.NP) + e];
    }
    return scale_given(p, which);
  }

  static std::size_t idx(int i) { return static_cast<std::size_t>(i); }
  int size() const { return static_cast<int>(X.size()); }
  int shared_count() const { return ns_; }
  int channels() const {
    int N = 0;
    for (const Part& p : parts_) N += p.N;
    return N;
  }
  const std::vector<Part>& parts() const { return parts_; }

  // Every block's B from X, its model there, its sum of squares and the sums
  // of its normal equations (a held block's derivatives last only until the
  // next block is put in its place).
  void model() {
    for (Part& p : parts_) {
      if (p.g->held != nullptr) p.g->held->put(p.r());
      real* B = p.r().un.B.data();
      for (int a = 0; a < ns_; ++a) B[p.shared[idx(a)]] = X[idx(a)];
      for (int i = 0; i < p.n(); ++i) {
        if (p.own[idx(i)] < p.NP) B[p.own[idx(i)]] = X[idx(p.first + i)];
      }
      if (p.g->scale) {
        scaled_model(p);
      } else {
        calc(p.r(), p.g->layout);
      }
      p.SSQ = block_sum_of_squares(p);
      form(p);
      if (p.g->held != nullptr) p.g->held->take_back(p.r());
    }
  }

  // The model of a block with a velocity scale, and the columns of its
  // fitted ratio and offset by central differences on the whole model.
  void scaled_model(Part& p) const {
    Records& r = p.r();
    const FitLayout& layout = p.g->layout;
    p.B.assign(r.un.B.data(), r.un.B.data() + p.NP);
    const real ratio = scale_now(p, 0);
    const real offset = scale_now(p, 1);
    const std::size_t n = idx(r.un.N);
    Vec plus(n);
    Vec minus(n);
    Evaluation e;
    e.transfer = true;
    const std::span<const real> B(r.un.B.data(), idx(p.NP));
    for (std::size_t k = 0; k < p.extra.size(); ++k) {
      const bool is_ratio = p.extra[k] == 0;
      const real h = is_ratio ? 1.0e-4f : 0.001f * std::fabs(p.g->scale->CN);
      place_scale(p, is_ratio ? ratio + h : ratio, is_ratio ? offset : offset + h);
      evaluate(r, layout, B, plus, e);
      place_scale(p, is_ratio ? ratio - h : ratio, is_ratio ? offset : offset - h);
      evaluate(r, layout, B, minus, e);
      Vec& c = p.column[k];
      for (std::size_t i = 0; i < n; ++i) c[i] = (plus[i] - minus[i]) / (h + h);
    }
    place_scale(p, ratio, offset);
    calc(r, layout);
  }

  // The weighted sum of squares of a block at its last model.
  static real block_sum_of_squares(const Part& p) {
    const Un& u = p.r().un;
    const real* y = u.FITA.column(p.NP + 2);
    const real* w = p.r().deux.W.data();
    real s = 0.0f;
    for (int k = 0; k < u.N; ++k) {
      const real d = u.YEXP.data()[k] - y[k];
      s = s + (w[k] * p.weight) * (d * d);
    }
    return s;
  }

  // The total of the blocks' sums of squares at the last model.
  real sum_of_squares() const {
    real S = 0.0f;
    for (const Part& p : parts_) S = S + p.SSQ;
    return S;
  }

  // The normal matrix and gradient of one block at its last model. The values of channel k are laid
  // side by side in a row (zeros after the last), so that each channel adds to a whole row of the
  // sums at once; every sum still takes the channels in order, each term formed as a plain loop
  // over the values would form it: a_i (a_j w) for the matrix (i <= j, the rest mirrored) and a_j
  // (r w) for the gradient.
  void form(Part& p) {
    const Un& u = p.r().un;
    const int NX = p.NX;
    const std::size_t stride = (idx(NX) + kRow - 1) / kRow * kRow;
    const std::size_t n = idx(u.N);
    const real* y = u.FITA.column(p.NP + 2);
    const real* w = p.r().deux.W.data();
    // The zeros after the values stay from one block to the next while the
    // rows keep their shape.
    if (NX != rows_NX_ || rows_.size() < n * stride) {
      rows_.assign(std::max(rows_.size(), n * stride), 0.0f);
      rows_NX_ = NX;
    }
    for (int i = 0; i < NX; ++i) {
      const real* a = i < p.NP ? u.FITA.column(i + 1) : p.column[idx(i - p.NP)].data();
      for (std::size_t k = 0; k < n; ++k) rows_[k * stride + idx(i)] = a[k];
    }
    square_.assign(idx(NX) * stride, 0.0f);
    gradient_.assign(stride, 0.0f);
    const Channels c{rows_.data(), n, NX, u.YEXP.data(), y, w, p.weight};
    normal_sums(unit_, c, stride, gradient_.data(), square_.data());
    const real* g = gradient_.data();
    for (int j = 0; j < NX; ++j) {
      p.grad[idx(j)] = g[j];
      for (int i = 0; i < NX; ++i) {
        p.M[at(i, j, NX)] =
            i <= j ? square_[idx(i) * stride + idx(j)] : square_[idx(j) * stride + idx(i)];
      }
    }
  }

  // The diagonal of the global normal matrix, in the order of X.
  Vec diagonal() const {
    Vec v(X.size(), 0.0f);
    for (int a = 0; a < ns_; ++a) {
      real s = 0.0f;
      for (const Part& p : parts_) s = s + p.m(p.shared[idx(a)], p.shared[idx(a)]);
      v[idx(a)] = s;
    }
    for (const Part& p : parts_) {
      for (int i = 0; i < p.n(); ++i) v[idx(p.first + i)] = p.m(p.own[idx(i)], p.own[idx(i)]);
    }
    return v;
  }

  // The first index of X whose column of the normal matrix is zero; -1 when
  // there is none.
  int without_effect() const {
    const Vec d = diagonal();
    for (int i = 0; i < size(); ++i) {
      if (d[idx(i)] == 0.0f) return i;
    }
    return -1;
  }

  // The damped step from the normal equations scaled to unit diagonal, with
  // LAMBDA added to it: each block's system solved for its gradient and its
  // coupling to the shared values, then the Schur complement on the shared
  // values. Returns the step; IERR is the worst status of the solves.
  Vec step(real LAMBDA, int& IERR, int& failed) const {
    Vec D = diagonal();
    for (int i = 0; i < size(); ++i) D[idx(i)] = std::sqrt(D[idx(i)]);
    const int ns = ns_;
    Vec S(idx(ns * (ns + 1)), 0.0f);  // the Schur complement, then its right-hand side
    for (int a = 0; a < ns; ++a) {
      for (int b = 0; b < ns; ++b) {
        real v = 0.0f;
        for (const Part& p : parts_) v = v + p.m(p.shared[idx(a)], p.shared[idx(b)]);
        S[at(a, b, ns)] = a == b ? 1.0f + LAMBDA : v / (D[idx(a)] * D[idx(b)]);
      }
      real g = 0.0f;
      for (const Part& p : parts_) g = g + p.grad[idx(p.shared[idx(a)])];
      S[at(a, ns, ns)] = g / D[idx(a)];
    }
    // Per block: [A | g | C] with A the own-own system, C the own-shared
    // coupling; solved in place into A^-1 g and A^-1 C.
    std::vector<Vec> solved;
    solved.reserve(parts_.size());
    Vec ip;
    IERR = 0;
    for (const Part& p : parts_) {
      const int n = p.n();
      const real* Do = D.data() + p.first;
      Vec W(idx(n * (n + 1 + ns)));
      Vec C(idx(n * ns));
      for (int i = 0; i < n; ++i) {
        const int oi = p.own[idx(i)];
        for (int j = 0; j < n; ++j) {
          W[at(i, j, n)] = i == j ? 1.0f + LAMBDA : p.m(oi, p.own[idx(j)]) / (Do[i] * Do[j]);
        }
        W[at(i, n, n)] = p.grad[idx(oi)] / Do[i];
        for (int a = 0; a < ns; ++a) {
          C[at(i, a, n)] = p.m(oi, p.shared[idx(a)]) / (Do[i] * D[idx(a)]);
          W[at(i, n + 1 + a, n)] = C[at(i, a, n)];
        }
      }
      ip.resize(idx(n));
      int err = 0;
      alsb(W.data(), n, n, 1 + ns, ip.data(), err, nullptr, 0);
      note(err, IERR, failed);
      // S -= C^T A^-1 C, r -= C^T A^-1 g.
      for (int b = 0; b <= ns; ++b) {
        const int col = b < ns ? n + 1 + b : n;
        for (int a = 0; a < ns; ++a) {
          real v = 0.0f;
          for (int i = 0; i < n; ++i) v = v + C[at(i, a, n)] * W[at(i, col, n)];
          S[at(a, b, ns)] = S[at(a, b, ns)] - v;
        }
      }
      solved.push_back(std::move(W));
    }
    ip.resize(idx(ns));
    int err = 0;
    alsb(S.data(), ns, ns, 1, ip.data(), err, nullptr, 0);
    note(err, IERR, failed);
    Vec dx(X.size());
    for (int a = 0; a < ns; ++a) dx[idx(a)] = S[at(a, ns, ns)];
    for (std::size_t k = 0; k < parts_.size(); ++k) {
      const Part& p = parts_[k];
      const int n = p.n();
      const Vec& W = solved[k];
      for (int i = 0; i < n; ++i) {
        real v = W[at(i, n, n)];
        for (int a = 0; a < ns; ++a) v = v - W[at(i, n + 1 + a, n)] * dx[idx(a)];
        dx[idx(p.first + i)] = v;
      }
    }
    for (int i = 0; i < size(); ++i) dx[idx(i)] = dx[idx(i)] / D[idx(i)];
    return dx;
  }

  // The inverse of the normal matrix of the last formation, by blocks: each
  // block's NP x NP part (own and shared positions) and the shared values'.
  // False when a matrix could not be inverted.
  bool covariance(std::vector<Vec>& blocks, Vec& shared) const {
    const int ns = ns_;
    bool ok = true;
    Vec S0(idx(ns * ns), 0.0f);
    for (const Part& p : parts_) {
      for (int a = 0; a < ns; ++a) {
        for (int b = 0; b < ns; ++b)
          S0[at(a, b, ns)] = S0[at(a, b, ns)] + p.m(p.shared[idx(a)], p.shared[idx(b)]);
      }
    }
    std::vector<Vec> inverse_own;
    std::vector<Vec> Z;  // A^-1 C of each block, n x ns
    for (const Part& p : parts_) {
      const int n = p.n();
      Vec A(idx(n * n));
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) A[at(i, j, n)] = p.m(p.own[idx(i)], p.own[idx(j)]);
      }
      real d = 0.0f;
      Vec Ai = scaled_inverse(A, n, d);
      ok = ok && d != 0.0f;
      Vec z(idx(n * ns), 0.0f);
      for (int a = 0; a < ns; ++a) {
        for (int i = 0; i < n; ++i) {
          real v = 0.0f;
          for (int j = 0; j < n; ++j)
            v = v + Ai[at(i, j, n)] * p.m(p.own[idx(j)], p.shared[idx(a)]);
          z[at(i, a, n)] = v;
        }
      }
      for (int a = 0; a < ns; ++a) {
        for (int b = 0; b < ns; ++b) {
          real v = 0.0f;
          for (int i = 0; i < n; ++i) v = v + p.m(p.own[idx(i)], p.shared[idx(a)]) * z[at(i, b, n)];
          S0[at(a, b, ns)] = S0[at(a, b, ns)] - v;
        }
      }
      inverse_own.push_back(std::move(Ai));
      Z.push_back(std::move(z));
    }
    real d = 0.0f;
    shared = scaled_inverse(S0, ns, d);
    ok = ok && d != 0.0f;
    blocks.clear();
    for (std::size_t k = 0; k < parts_.size(); ++k) {
      const Part& p = parts_[k];
      const int n = p.n();
      const Vec& z = Z[k];
      // Z C_ss, n x ns.
      Vec zc(idx(n * ns), 0.0f);
      for (int i = 0; i < n; ++i) {
        for (int b = 0; b < ns; ++b) {
          real v = 0.0f;
          for (int a = 0; a < ns; ++a) v = v + z[at(i, a, n)] * shared[at(a, b, ns)];
          zc[at(i, b, n)] = v;
        }
      }
      Vec C(idx(p.NX * p.NX), 0.0f);
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          real v = 0.0f;
          for (int b = 0; b < ns; ++b) v = v + zc[at(i, b, n)] * z[at(j, b, n)];
          C[at(p.own[idx(i)], p.own[idx(j)], p.NX)] = inverse_own[k][at(i, j, n)] + v;
        }
        for (int b = 0; b < ns; ++b) {
          C[at(p.own[idx(i)], p.shared[idx(b)], p.NX)] = -zc[at(i, b, n)];
          C[at(p.shared[idx(b)], p.own[idx(i)], p.NX)] = -zc[at(i, b, n)];
        }
      }
      for (int a = 0; a < ns; ++a) {
        for (int b = 0; b < ns; ++b)
          C[at(p.shared[idx(a)], p.shared[idx(b)], p.NX)] = shared[at(a, b, ns)];
      }
      blocks.push_back(std::move(C));
    }
    return ok;
  }

  // The diagonal of the inverse, in the order of X.
  Vec inverse_diagonal() const {
    std::vector<Vec> blocks;
    Vec shared;
    covariance(blocks, shared);
    Vec v(X.size());
    for (int a = 0; a < ns_; ++a) v[idx(a)] = shared[at(a, a, ns_)];
    for (std::size_t k = 0; k < parts_.size(); ++k) {
      const Part& p = parts_[k];
      for (int i = 0; i < p.n(); ++i)
        v[idx(p.first + i)] = blocks[k][at(p.own[idx(i)], p.own[idx(i)], p.NX)];
    }
    return v;
  }

  // The block (from 1) that owns index i of X; 0 for a shared value.
  int block_of(int i) const {
    for (std::size_t k = 0; k < parts_.size(); ++k) {
      if (i >= parts_[k].first && i < parts_[k].first + parts_[k].n())
        return static_cast<int>(k) + 1;
    }
    return 0;
  }
  // Its position in that block's B (from 1).
  int position_of(int i) const {
    const int k = block_of(i);
    if (k == 0) return parts_.front().shared[idx(i)] + 1;
    const Part& p = parts_[idx(k - 1)];
    return p.own[idx(i - p.first)] + 1;
  }

  Vec X;

 private:
  static void note(int err, int& IERR, int& failed) {
    if (err != 0) ++failed;
    if (err > IERR) IERR = err;
  }

  int ns_ = 0;
  std::vector<Part> parts_;
  // Work of form, kept from block to block and pass to pass.
  Vec rows_;
  int rows_NX_ = 0;
  VectorUnit unit_ = widest_vector_unit();
  Vec square_;
  Vec gradient_;
};

// A standard deviation from a diagonal term of the inverse and the factor of
// deviation_scale.
real deviation(real inverse_mm, real scale) { return std::sqrt(std::fabs(inverse_mm) * scale); }

}  // namespace

real deviation_scale(real SSQ, int N, int NP) {
  const int dof = N - NP;
  if (dof <= 0) return 0.0f;
  return std::max(1.0f, SSQ / static_cast<real>(dof));
}

GlobalResult global_fit(std::span<GlobalBlock> blocks, const FitOptions& options,
                        const GlobalObserver& observer) {
  Global g(blocks);
  const int NX = g.size();
  const int ns = g.shared_count();
  const int N = g.channels();
  GlobalResult result;
  result.N = N;
  result.NP = NX;
  FitSummary& summary = result.fit;
  summary.options = options;

  Damping damping;
  real SSQ = 0.0f;
  Vec BOLD(g.X.size());
  Vec BSAVE(g.X.size());
  PassTail tail;
  int npass = 0;
  auto pass = [&]() {
    const std::span<const real> shared(g.X.data(), static_cast<std::size_t>(ns));
    const bool cut = npass >= options.max_passes;
    if (observer) observer(npass, shared, cut);
    tail.take(g.X);
    const bool stop = pass_stops(cut, npass, g.X, BOLD, options, summary);
    BOLD = g.X;
    g.model();
    ++npass;
    return stop;
  };
  // The sigma rule: every value moved by less than 0.01 of its deviation.
  auto moved_within_sigma = [&]() {
    const Vec inverse = g.inverse_diagonal();
    const real scale = deviation_scale(SSQ, N, NX);
    for (int i = 0; i < NX; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const real sd = deviation(inverse[k], scale);
      if (!(std::fabs(g.X[k] - BSAVE[k]) < 0.01f * sd)) return false;
    }
    return true;
  };

  for (;;) {
    if (pass()) break;
    const real S = g.sum_of_squares();
    SSQ = S;
    const Damping::Point point = damping.take(S);
    if (point == Damping::Point::lower) {
      if (options.stop == StopRule::sigma && moved_within_sigma()) break;
    } else if (point == Damping::Point::higher) {
      const bool small = options.stop == StopRule::sigma && moved_within_sigma();
      g.X = BSAVE;
      if (pass() || small || (options.stop == StopRule::sigma && tail.cycle())) break;
    }
    if (const int i = g.without_effect(); i >= 0) {
      summary.reason = StopReason::no_effect;
      summary.parameter = g.position_of(i);
      result.no_effect_block = g.block_of(i);
      break;
    }
    int IERR = 0;
    const Vec dx = g.step(damping.LAMBDA(), IERR, summary.failed_solves);
    ++summary.solves;
    summary.IERR = IERR;
    BSAVE = g.X;
    for (int i = 0; i < NX; ++i) {
      const auto k = static_cast<std::size_t>(i);
      g.X[k] = g.X[k] + dx[k];
    }
  }
  summary.passes = npass;
  // The sums of the last model: the blocks' SSQ and the normal matrix at the
  // values found (the minimiser keeps those of the point it stopped at).
  summary.SSQ = g.sum_of_squares();
  Vec shared_inverse;
  std::vector<Vec> covariances;
  result.singular = !g.covariance(covariances, shared_inverse);
  result.scale = deviation_scale(summary.SSQ, N, NX);
  // The verdict on the whole vector: its last step against the deviations of
  // the global fit. Which value moved most is a position of the whole vector,
  // not of any block's B, so it is not kept.
  summary.last_step = tail.last_step();
  summary.cycle = tail.cycle();
  {
    Vec sd;
    if (!result.singular) {
      const Vec inverse = g.inverse_diagonal();
      for (const real v : inverse) sd.push_back(deviation(v, result.scale));
    }
    judge_convergence(summary, sd);
    summary.largest_value = 0;
  }
  for (int a = 0; a < ns; ++a) {
    const auto k = static_cast<std::size_t>(a);
    result.shared.push_back(g.X[k]);
    result.shared_sd.push_back(
        deviation(shared_inverse[k * static_cast<std::size_t>(ns) + k], result.scale));
  }
  for (std::size_t k = 0; k < g.parts().size(); ++k) {
    const Part& p = g.parts()[k];
    GlobalBlockResult b;
    if (p.g->held != nullptr) p.g->held->put(p.r());
    b.B.assign(p.r().un.B.data(), p.r().un.B.data() + p.NP);
    b.covariance = std::move(covariances[k]);
    if (p.g->scale) {
      // B with its shifts as the fit sees them, the covariance without the
      // scale values, which go apart.
      b.B = p.B;
      const Vec& C = b.covariance;
      Vec c(Global::idx(p.NP * p.NP));
      for (int j = 0; j < p.NP; ++j) {
        for (int i = 0; i < p.NP; ++i) c[at(i, j, p.NP)] = C[at(i, j, p.NX)];
      }
      for (std::size_t e = 0; e < p.extra.size(); ++e) {
        const int m = p.NP + static_cast<int>(e);
        b.scale_sd[Global::idx(p.extra[e])] = deviation(C[at(m, m, p.NX)], result.scale);
      }
      b.scale = {g.scale_now(p, 0), g.scale_now(p, 1)};
      b.covariance = std::move(c);
    }
    b.SSQ = p.SSQ;
    result.blocks.push_back(std::move(b));
  }
  return result;
}

}  // namespace hf
