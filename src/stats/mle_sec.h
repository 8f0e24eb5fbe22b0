// Likelihood score test of one burden score for a secondary trait under
// trait-dependent sampling: the secondary trait regressed on the primary
// residual and its covariates, with the primary fit's uncertainty added.
#pragma once

#include "numeric/containers.h"
#include "stats/em_tds.h"

void MLE_Sec_v2(int n, int n10, int n1, int n2, int p1, int p2, const IVector& c10,
                const DVector& y10, const DVector& x1, const DMatrix& z1, const DVector& y2,
                const DVector& x2, const DMatrix& z2, double& T2_U, double& T2_V, double& T2,
                int& convergeN2, double& beta2_est, double& beta2_se);

// MLE_Sec_v2 is fitPrimFull (em_tds.h) followed by MLE_Sec_v2_fromPrimary.
// A primary fit made once for a burden score (same n, n10, n1, p1, c10, y10,
// x1, z1 in value and order) can be passed to every secondary trait; the
// results are bit-identical to MLE_Sec_v2, and the EM warning and any
// numerical exit of the primary fit are replayed on every call, where a
// fresh fit would produce them.
void MLE_Sec_v2_fromPrimary(const PrimFullFit& prim, int n1, int n2, int p1, int p2,
                            const DVector& y10, const DVector& x1, const DMatrix& z1,
                            const DVector& y2, const DVector& x2, const DMatrix& z2, double& T2_U,
                            double& T2_V, double& T2, int& convergeN2, double& beta2_est,
                            double& beta2_se);

// Derivative of sec_est = A^-1 B with respect to the coefficient of the
// primary covariate column `input`; inv_A is 1-based as left by invv.
void MLE_Sec_v2_Jacobian(int n2, int p2, const DMatrix& inv_A, const DVector& sec_est,
                         const DVector& yw, const DVector& y2, const DVector& x2, const DMatrix& z2,
                         const DVector& input, DVector& output);
