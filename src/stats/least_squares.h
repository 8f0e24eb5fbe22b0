// Least-squares score statistics of one burden score (analysis sample layout:
// 0-based arrays, z has the intercept in column 0).
#pragma once

#include "numeric/containers.h"

// Count-weighted variance, divisor N = sum of freq.
double var(int n, const IVector& freq, const DVector& x);
// Null least-squares fit of y (N) on z (N x D): residuals, RSS / N, (z'z)^-1 (0-based D x D).
void score_yz_quanTrait(int N, int D, const DVector& y, const DMatrix& z, DVector& centerY,
                        double& SigmaSQ, DMatrix& Iz);
// Score statistic of column S added to the regression of y on z.
void scoreLinear_UV(int N, int D, const DVector& y, const DVector& S, const DMatrix& z,
                    double& stat_U, double& stat_V, double& stat, double& errorVar);
// Estimate and standard error (divisor N) of the coefficient of S in y ~ (S, z).
void estLinear(int N, int D, const DVector& y, const DVector& S, const DMatrix& z,
               double& beta_est, double& beta_se);
