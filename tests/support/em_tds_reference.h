// The EM fit of em_tds.h in its straightforward form: one pass over the
// n1 x n0 (sequenced, non-sequenced value) pairs per step, one std::exp per
// pair. Kept as the reference that the optimised fitTdsEm is tested and
// benchmarked against; both follow the same iteration path.
#pragma once

#include "numeric/containers.h"
#include "stats/em_tds.h"

// Same contract as fitTdsEm.
TdsFit fitTdsEmReference(const TdsSample& sample, double tol = 1e-4);

// The analysis sample of a test problem (a record with n, n10, n1, p, c10,
// y10 and z), optionally with the design x of m columns in place of z.
template <class Problem>
TdsSample tdsSampleOf(const Problem& P) {
    return TdsSample{P.n, P.n10, P.n1, P.c10, P.y10, P.z, P.p};
}
template <class Problem>
TdsSample tdsSampleOf(const Problem& P, const DMatrix& x, int m) {
    return TdsSample{P.n, P.n10, P.n1, P.c10, P.y10, x, m};
}
