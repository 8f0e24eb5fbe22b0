// Least-squares score vector and covariance of several columns added to the
// regression of a trait on its covariates (the primary and secondary
// least-squares multi-score routines share it).
#pragma once

#include "numeric/containers.h"

// Null least-squares fit of y (N) on z (N x p), computed once and reused for
// every set of columns scored against the same trait and covariates.
struct LsNullFit {
    int N = 0;
    int p = 0;
    DVector centerY;     // residuals e
    double SigmaSQ = 0;  // RSS / N
    DMatrix Iz;          // (z'z)^-1, 0-based p x p
};
void fitLsNull(int N, int p, const DVector& y, const DMatrix& z, LsNullFit& fit);

// Columns are the rows of S (ncol x N). For the columns with null_thresh = 0:
// U[k] = e'S_k / SigmaSQ and
// cov[k][l] = s2 (S_k'S_l - (S_k'z) Iz (z'S_l)) / SigmaSQ^2, s2 = N SigmaSQ / (N - p),
// that is S_k' s2 (I - H) S_l / SigmaSQ^2 without forming the N x N matrix
// I - H. Columns with a variance <= 0 are dropped (null_thresh set, U and
// the row and column of cov zeroed, N_UNIQ_cw decreased). cov is cleared
// first; U of columns already dropped is set to 0.
void lsColumnScores(const LsNullFit& fit, const DMatrix& z, int ncol, const DMatrix& S,
                    IVector& null_thresh, int& N_UNIQ_cw, DVector& U, DMatrix& cov);
