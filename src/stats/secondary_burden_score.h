// The secondary likelihood engine's one-burden form under trait-dependent
// sampling: the secondary trait regressed on the primary residual, the
// burden score and its covariates, with the primary fit's uncertainty added.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "numeric/containers.h"
#include "numeric/matrix.h"
#include "stats/em_tds.h"
#include "stats/score_set.h"
#include "stats/secondary_refit.h"
#include "stats/secondary_sample.h"

// Score test of burden score g2 (n2 entries) for the secondary trait, and the
// estimate of its coefficient with the delta-method standard error.
struct SecondaryTestResult {
    ScoreTestResult score;  // em and status: those of the primary full fit, then the secondary fits
    EffectEstimate effect;
};
// The test on the gene's primary fit `prim` (fitPrimaryWithBurden of
// sample.primary and g1, n1 entries). It carries the primary fit's warning
// and failure; sample.variance chooses the primary-fit term of the score's
// variance. SecondaryLikelihoodEngine::scoreOne.
SecondaryTestResult secondaryBurdenScore(const PrimaryFullFit& prim, const SecondaryLikelihoodSample& sample,
                                         const DVector& g1, const DVector& g2);

// Least squares of the secondary trait y2 on rows W_i = (yw_i, [g2_i,] z2_i)
// over the sample's n2 subjects (g2 null: the null regression without a
// burden): A^-1 for A = sum_i W_i W_i', and coef = A^-1 sum_i W_i y2_i.
// Nothing when A is singular (a row of zeros).
struct SecondaryLeastSquares {
    Matrix invA;
    std::vector<double> coef;
};
std::optional<SecondaryLeastSquares> fitSecondaryLeastSquares(const SecondaryLikelihoodSample& sample,
                                                              std::span<const double> yw, const DVector* g2);

// Least squares of the secondary trait on W_i = (yw_i, g2_i, z2_i): the
// primary residuals yw (n2), the inverse cross-product matrix A^-1 and the
// coefficients coef = A^-1 B (views of the caller's).
struct SecondaryRegression {
    std::span<const double> yw;
    const Matrix& invA;
    std::span<const double> coef;
};
// Derivative of coef with respect to the primary coefficient of `column` (the
// primary design column, n1 entries of which the first n2 are used).
std::vector<double> secondaryCoefficientDerivative(const SecondaryRegression& fit,
                                                    const SecondaryLikelihoodSample& sample, const DVector& g2,
                                                    const DVector& column);
