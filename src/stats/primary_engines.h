// Score engine of the primary trait's likelihood scores under
// trait-dependent sampling (efficient scores at the null EM fit); the
// least-squares scores are LeastSquaresEngine's (stats/least_squares_engine.h).
// See stats/score_engine.h for what every engine shares.
#pragma once

#include <optional>

#include "base/errors.h"
#include "numeric/containers.h"
#include "stats/coded_columns.h"
#include "stats/em_tds.h"
#include "stats/prim_information.h"
#include "stats/primary_burden_score.h"
#include "stats/score_engine.h"
#include "stats/score_set.h"

// Null model of the likelihood scores: the EM fit of the primary trait on
// the covariates sample.z (n1 x p) and its factorised nuisance information. It
// depends on the analysis sample only, not on the gene, so a runner fits it
// once and scores every gene against it. Fitting prints nothing and throws
// nothing: a numerical stop met while fitting is kept, and every scoring call
// reports it where a fit made for that gene would have met it: before the
// EM outcome when it came from the EM, after the columns (and only when one
// of them survives the checks) when it came from the factorisation.
struct PrimLikelihoodNull {
    int n1 = 0, p = 0;
    PrimNullInfo info;
    std::optional<EmOutcome> em;  // absent when the EM itself failed
    std::optional<NumericalExit> failure;
};
// `threads`: the EM's E-step split over that many threads (same numbers).
PrimLikelihoodNull fitPrimaryLikelihoodNull(const TdsSample& sample, int threads = 1);
// The same from the single-score null model of the sample (whose EM is the
// same fit): no second EM, and its support-block solver is taken over; the
// result is fitPrimaryLikelihoodNull(model.sample), bit for bit.
PrimLikelihoodNull primaryLikelihoodNullFrom(const PrimaryNullModel& model);

// Likelihood scores of the columns (n1 subjects) at the null model; z as fitted.
// The EM outcome of the null fit comes with every score set (a fit that did
// not converge gives the EmNotConverged warning).
ScoreSet primaryLikelihoodScores(const PrimLikelihoodNull& null, const DMatrix& z,
                                 const CodedColumns& columns, int minCarriers);

