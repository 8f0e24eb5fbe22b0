// Likelihood score test of one burden score for the primary trait under
// trait-dependent sampling (null fit by the EM of em_tds.h).
//
// The null fit (covariates only) and the nuisance block F22 of its
// information do not involve the burden score, so they can be built once per
// analysis sample and reused for every gene:
//
//     PrimNullModel null = buildPrimNullModel(n, n10, n1, p, c10, y10, z);
//     for each gene (same n, n10, n1, p, c10, y10, z in value and order):
//         scoreTest_MLE_Prim_fromNull(null, g, T1_U, T1_V, T1, convergeN1);
//
// scoreTest_MLE_Prim is exactly buildPrimNullModel followed by
// scoreTest_MLE_Prim_fromNull, so reuse gives bit-identical numbers.
// Console output and numerical exits also happen per call of
// scoreTest_MLE_Prim_fromNull, where a refit would produce them: building
// prints nothing and throws nothing; fromNull prints the EM warning when the
// null fit did not converge and rethrows a NumericalExit met while building
// (a singular EM matrix before the warning, a singular F22 after it).
// Use primNullModelMatches to decide whether a model can be reused.
// null.fit is the null EM fit of design z, also usable wherever the EM of the
// null model is needed (multi-column score vectors).
#pragma once

#include <optional>

#include "numeric/containers.h"
#include "base/errors.h"
#include "stats/em_tds.h"

void scoreTest_MLE_Prim(int n, int n10, int n1, int p, const IVector& c10, const DVector& y10,
                        const DVector& g, const DMatrix& z, double& T1_U, double& T1_V, double& T1,
                        int& convergeN1);

struct PrimNullModel {
    // The analysis sample the model was built for (copied).
    int n = 0, n10 = 0, n1 = 0, p = 0;
    IVector c10;
    DVector y10;
    DMatrix z;
    // Null EM fit with design z (m = p).
    TdsFit fit;
    // The nuisance block F22 of the constrained information (covariate
    // coefficients, sigma^2, q_0..q_{n1-2}; order n1 + p) in one of two forms.
    // structured: F22 = [[J_AA, J_AB], [J_BA, J_BB]] with J_BB inverted by the
    // Woodbury identity (schur), W = J_BB^-1 J_BA (nB x nA, 0-based) and
    // invS = (J_AA - J_AB W)^-1 (1-based, order p + 1); used when the number
    // of distinct non-sequenced values n0 satisfies n0 + 1 < n1 - 1.
    // Otherwise invF22 = F22^-1 (1-based, order n1 + p).
    bool structured = false;
    SupportSchur schur;
    DMatrix W;
    DMatrix invS;
    DMatrix invF22;
    // R1..R3 of tdsResidualMoments at the null fit.
    DVector R1, R2, R3;
    // Expected scores v_j at the nuisance positions: vz[j][d] for the covariate
    // coefficients d = 0..p-1 and vz[j][p] for sigma^2 (n10 x (p + 1)).
    DMatrix vz;
    // A numerical exit met while building, replayed by fromNull;
    // failedInFit tells whether it came before the convergence warning.
    std::optional<NumericalExit> failure;
    bool failedInFit = false;
};

PrimNullModel buildPrimNullModel(int n, int n10, int n1, int p, const IVector& c10,
                                 const DVector& y10, const DMatrix& z, double tol = 1e-4);
// True when the inputs equal, value by value, those the model was built from.
bool primNullModelMatches(const PrimNullModel& model, int n, int n10, int n1, int p,
                          const IVector& c10, const DVector& y10, const DMatrix& z);
// U, V, T and the null iteration count for burden score g (n1 entries).
// Prints the EM warning when the null fit did not converge.
void scoreTest_MLE_Prim_fromNull(const PrimNullModel& model, const DVector& g, double& T1_U,
                                 double& T1_V, double& T1, int& convergeN1);
