// Score engine of a secondary trait's likelihood scores under trait-dependent
// sampling: the primary trait fitted by EM with a genotype covariate of the
// gene (the gene's fit), the secondary trait regressed by least squares on
// the primary residual, and the uncertainty of the primary fit carried into
// the scores' covariance by the delta method. The least-squares scores,
// marginal or conditional on the primary trait, are LeastSquaresEngine's
// (stats/least_squares_engine.h). See stats/score_engine.h.
#pragma once

#include <memory>
#include <optional>

#include "numeric/containers.h"
#include "stats/coded_columns.h"
#include "stats/em_tds.h"
#include "stats/score_engine.h"
#include "stats/score_set.h"
#include "stats/secondary_burden_score.h"
#include "stats/secondary_refit.h"
#include "stats/secondary_sample.h"
#include "stats/shared_fits.h"

// The primary fits of a run's secondary traits, shared by the workers and
// the traits. A gene's fit holds its genotype covariate as a design column,
// so its key is the full design's values: a fit is shared wherever the
// covariate and the subjects agree (the tests and the summary statistics of
// a gene, traits whose subjects come in the same order).
struct FullDesignKey {
    TdsSample sample;
    friend bool operator==(const FullDesignKey& a, const FullDesignKey& b) { return sameTdsSample(a.sample, b.sample); }
};
inline bool moreSubjects(const FullDesignKey& a, const FullDesignKey& b) { return a.sample.n1 > b.sample.n1; }
using SecondaryNullFits = SharedFits<PrimaryFullFit, FullDesignKey>;

// One engine per secondary trait and sample, over the sample's subjects in
// its order. Per gene: fitGene(g1), the primary trait fitted with the
// gene's covariate g1 (n1 entries: the burden score of a T1, T5 or MB test,
// the all-variant additive count otherwise); then score (K columns, one
// per variant or burden) or scoreOne (one burden with its effect estimate)
// on that fit. The engine holds references to its sample, which must
// outlive it.
class SecondaryLikelihoodEngine {
public:
    // `fits`: the run's shared primary fits (null: each fitGene fits anew).
    SecondaryLikelihoodEngine(const SecondaryLikelihoodSample& sample, SecondaryNullFits* fits)
        : sample_(sample), fits_(fits) {}

    const SecondaryLikelihoodSample& sample() const { return sample_; }

    // The gene's primary fit: fitPrimaryWithBurden(sample.primary, g1),
    // shared through the run's fits.
    std::shared_ptr<const PrimaryFullFit> fitGene(const DVector& g1) const;

    // The K-column scores on the gene's fit `fit` with covariate g1. The
    // covariance of two column scores adds the variance that the estimated
    // primary coefficients carry into them through the primary residual.
    // Columns are coded for n1 subjects and checked on the first n2.
    ScoreSet score(const PrimaryFullFit& fit, const DVector& g1, const CodedColumns& columns, int minCarriers) const;
    // The same with the gene's fit made here; g1 absent (no subject carries
    // a minor allele): nothing is fitted and every column is dropped.
    ScoreSet score(const std::optional<DVector>& g1, const CodedColumns& columns, int minCarriers) const;

    // Score test of one burden score g2 (n2 entries) on the gene's fit with
    // covariate g1, and the estimate of its coefficient with the
    // delta-method standard error (the secondary full regression on the
    // primary residual, g2 and z2). Its em and status are the fit's, then
    // the secondary regressions'.
    SecondaryTestResult scoreOne(const PrimaryFullFit& fit, const DVector& g1, const DVector& g2) const;

private:
    SecondaryLikelihoodSample sample_;
    SecondaryNullFits* fits_ = nullptr;
};
