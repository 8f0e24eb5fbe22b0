// Score engine of a secondary trait's likelihood scores under
// trait-dependent sampling (primary trait fitted by EM, secondary trait by
// least squares on the primary residual); the least-squares scores, marginal
// or conditional on the primary trait, are LeastSquaresEngine's
// (stats/least_squares_engine.h). See stats/score_engine.h.
#pragma once

#include <optional>

#include "numeric/containers.h"
#include "stats/coded_columns.h"
#include "stats/em_tds.h"
#include "stats/score_engine.h"
#include "stats/score_set.h"
#include "stats/secondary_refit.h"

// The analysis sample of the secondary likelihood scores: the primary
// trait's sample with its covariates (primary.z, n1 x p1), and the secondary
// trait y2 with its covariates z2 (n2 x p2) on the first n2 sequenced subjects.
struct SecondaryLikelihoodSample {
    const TdsSample& primary;
    int n2 = 0;
    const DVector& y2;
    const DMatrix& z2;
    SecondaryVariance variance = SecondaryVariance::Fixed;  // primary-fit term (stats/secondary_refit.h)
};

// The primary trait is fitted by EM with the gene's all-variant additive
// count S0 (allVariantCount, n1 subjects) as its genotype covariate, whatever
// the test and model; the secondary trait is regressed by least squares on
// the primary residual yw and z2, and the covariance of two column scores
// adds the variance that the estimated primary coefficients carry into them
// through yw. Without S0 (no subject carries a minor allele) nothing is
// fitted and every column is dropped. Columns are coded for n1 subjects and
// checked on the first n2.
ScoreSet secondaryLikelihoodScores(const SecondaryLikelihoodSample& sample,
                                   const std::optional<DVector>& allVariantCount,
                                   const CodedColumns& columns, int minCarriers);
// The same with the primary fit made elsewhere: `primaryFit` is
// fitPrimaryWithBurden(sample.primary, allVariantCount) (a run shares it
// between the tests and the summary statistics of a gene, and between the
// traits and genes whose samples and counts agree), and the scores are those
// above, bit for bit.
ScoreSet secondaryLikelihoodScores(const PrimaryFullFit& primaryFit, const SecondaryLikelihoodSample& sample,
                                   const DVector& allVariantCount, const CodedColumns& columns, int minCarriers);
