// The records of the report writers' tests: the report (unit 12) and the
// console on string streams (support/records_fixture.hpp).
#pragma once

#include <string>

#include "support/records_fixture.hpp"
#include "support/tolerance.hpp"

namespace hf::test {

inline std::string sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

class ReportTest : public RecordsTest {
 protected:
  // Sets N channels of YEXP and YCALC to v (NP must be set first: YCALC is
  // column NP+2 of FITA).
  void flat_spectrum(int n, real v) {
    r->un.N = n;
    for (int i = 1; i <= n; ++i) {
      r->un.YEXP(i) = v;
      r->un.YCALC(i) = v;
    }
  }
};

}  // namespace hf::test
