// The analysis sample of a secondary trait's likelihood scores.
#pragma once

#include "numeric/containers.h"
#include "stats/em_tds.h"
#include "stats/secondary_refit.h"

// The primary trait's sample with its covariates (primary.z, n1 x p1), and
// the secondary trait y2 with its covariates z2 (n2 x p2) on the first n2
// sequenced subjects (those with the trait observed), in the same order.
// Views: the vectors and matrices belong to the caller.
struct SecondaryLikelihoodSample {
    const TdsSample& primary;
    int n2 = 0;
    const DVector& y2;
    const DMatrix& z2;
    SecondaryVariance variance = SecondaryVariance::Fixed;  // primary-fit term (stats/secondary_refit.h)
};
