// The EM fit of em_tds.h in its straightforward form: one pass over the
// n1 x n0 (sequenced, non-sequenced value) pairs per step, one std::exp per
// pair. Kept as the reference that the optimised EM_tds_fit is tested and
// benchmarked against; both follow the same iteration path.
#pragma once

#include "numeric/containers.h"
#include "stats/em_tds.h"

// Same contract as EM_tds_fit.
void EM_tds_fit_reference(int n, int n10, int n1, int m, const IVector& c10, const DVector& y10,
                          const DMatrix& x, TdsFit& fit, double tol = 1e-4,
                          bool printWarning = true);
