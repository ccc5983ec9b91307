// Damped least-squares minimiser and its linear solver.
#pragma once

#include <functional>

#include "core/records.hpp"

namespace hf {

using Callback = std::function<bool(real&)>;

// Minimises sum W(i) (YEXP(i) - A(i,NP+2))^2 over B. A has leading dimension IA
// and at least NP+2 columns. Leaves SSQ and ANORM in r.vir; messages go to the
// report (r.report()).
void mamagt(Records& r, real* A, int IA, real* B, const real* YEXP, int N, int NP, real& TOL,
            const Callback& callback, const real* W);

// Solves the n x n system in A(1..n,1..n) for the m right-hand sides in
// columns n+1..n+m. IP: n reals of work. IERR: 0 solved, 1 singular, 2 nearly
// singular. Messages go to io's unit `unit` when io is not null.
void alsb(real* A, int IA, int n, int m, real* IP, int& IERR, Io* io, int unit);

}  // namespace hf
