// Likelihood score test of one burden score for the primary trait under
// trait-dependent sampling (null fit by the EM of em_tds.h).
//
// The null fit (covariates only) and the nuisance block F22 of its
// information do not involve the burden score, so they are built once per
// analysis sample and reused for every gene:
//
//     PrimaryNullModel null = buildPrimaryNullModel(sample);
//     for each gene (the same sample in value and order):
//         ScoreTestResult r = primaryScoreTestFromNull(null, g);
//
// primaryScoreTest is exactly buildPrimaryNullModel followed by
// primaryScoreTestFromNull, so reuse gives bit-identical numbers. Nothing
// here prints or throws: every result carries the null model's status (the
// EM warning when the null fit did not converge; a numerical failure met
// while building, before the warning when it came from the EM, after it when
// it came from F22), so each gene reports what a refit would have.
// Use primaryNullModelMatches to decide whether a model can be reused.
// null.fit is the null EM fit of design z, also usable wherever the EM of the
// null model is needed (multi-column score vectors).
#pragma once

#include "numeric/containers.h"
#include "stats/em_tds.h"
#include "stats/score_set.h"

struct PrimaryNullModel {
    // The analysis sample the model was built for (copied).
    TdsSample sample;
    // Null EM fit with design z (m = p); emFitted is false when the EM
    // itself failed.
    TdsFit fit;
    bool emFitted = false;
    // The nuisance block F22 of the constrained information (covariate
    // coefficients, sigma^2, q_0..q_{n1-2}; order n1 + p) in one of two forms.
    // structured: F22 = [[J_AA, J_AB], [J_BA, J_BB]] with J_BB inverted by the
    // Woodbury identity (schur.supportBlock), W = J_BB^-1 J_BA (nB x nA, 0-based) and
    // invS = (J_AA - J_AB W)^-1 (1-based, order p + 1); used when
    // useStructuredSupport(n0, n1) for the n0 distinct non-sequenced values.
    // Otherwise invF22 = F22^-1 (1-based, order n1 + p).
    bool structured = false;
    SupportSchur schur;
    DMatrix W;
    DMatrix invS;
    DMatrix invF22;
    // R1..R3 of tdsResidualMoments at the null fit.
    DVector R1, R2, R3;
    // phi0[t][i] / q_i (n0 x n1): the support-probability entries of the
    // expected scores of the non-sequenced values, divided once rather than
    // for every burden score. The structured form's solver holds them
    // (schur.supportBlock.phiByQ()); the whole-block form here.
    DMatrix phiByQ;
    // Expected scores v_j at the nuisance positions: vz[j][d] for the covariate
    // coefficients d = 0..p-1 and vz[j][p] for sigma^2 (n10 x (p + 1)).
    DMatrix vz;
    // The null EM's warning and a numerical failure met while building.
    StatsStatus status;
};

// `threads`: the EM's E-step split over that many threads (same numbers).
PrimaryNullModel buildPrimaryNullModel(const TdsSample& sample, double tol = 1e-4, int threads = 1);
// True when `sample` equals, value by value, the one the model was built from.
bool primaryNullModelMatches(const PrimaryNullModel& model, const TdsSample& sample);
// U, V, T and the null EM outcome for burden score g (n1 entries); the
// status is the null model's (U, V and T are set only when it is ok).
ScoreTestResult primaryScoreTestFromNull(const PrimaryNullModel& model, const DVector& g);
// The same with the null model built for this call.
ScoreTestResult primaryScoreTest(const TdsSample& sample, const DVector& g);
