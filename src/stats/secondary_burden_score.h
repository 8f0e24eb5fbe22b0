// Likelihood score test of one burden score for a secondary trait under
// trait-dependent sampling: the secondary trait regressed on the primary
// residual and its covariates, with the primary fit's uncertainty added.
#pragma once

#include "numeric/containers.h"
#include "stats/em_tds.h"
#include "stats/score_set.h"
#include "stats/secondary_refit.h"

// The analysis sample of a secondary trait: the first n2 sequenced subjects
// of the primary sample (those with the trait observed), in the same order.
struct SecondarySample {
    int n2 = 0;
    DVector y2;  // secondary trait values (n2)
    DMatrix z2;  // design rows (n2 x p2, 0-based)
    int p2 = 0;
};

// Score test of burden score g2 (n2 entries) for the secondary trait, and the
// estimate of its coefficient with the delta-method standard error; the
// primary fit uses burden score g1 (n1 entries) and the primary sample.
struct SecondaryTestResult {
    ScoreTestResult score;  // em and status: those of the primary full fit, then the secondary fits
    EffectEstimate effect;
};
// `variance` chooses the primary-fit term of the score's variance.
SecondaryTestResult secondaryScoreTest(const TdsSample& primary, const DVector& g1,
                                       const SecondarySample& secondary, const DVector& g2,
                                       SecondaryVariance variance = SecondaryVariance::Fixed);

// secondaryScoreTest is fitPrimaryWithBurden (em_tds.h) followed by this. A
// primary fit made once for a burden score (the same primary sample and g1)
// can be passed to every secondary trait; the results are bit-identical, and
// each carries the primary fit's warning and failure.
SecondaryTestResult secondaryScoreTestFromPrimary(const PrimaryFullFit& prim,
                                                  const TdsSample& primary, const DVector& g1,
                                                  const SecondarySample& secondary,
                                                  const DVector& g2,
                                                  SecondaryVariance variance = SecondaryVariance::Fixed);

// Least squares of the secondary trait on W_i = (yw_i, g2_i, z2_i): the
// primary residuals yw, the inverse cross-product matrix (1-based, as left
// by invv) and the coefficients coef = A^-1 B.
struct SecondaryRegression {
    DVector yw;
    DMatrix invA;
    DVector coef;
};
// Derivative of coef with respect to the primary coefficient of `column` (the
// primary design column, n1 entries of which the first n2 are used).
DVector secondaryCoefficientDerivative(const SecondaryRegression& fit,
                                       const SecondarySample& secondary, const DVector& g2,
                                       const DVector& column);
