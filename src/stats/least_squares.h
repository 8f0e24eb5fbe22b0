// Least-squares score statistics of one burden score (analysis sample layout:
// 0-based arrays, z has the intercept in column 0). A singular cross-product
// matrix throws NumericalExit (cause SingularMatrix).
#pragma once

#include "numeric/containers.h"
#include "stats/score_set.h"

// Count-weighted variance, divisor N = sum of freq.
double countWeightedVariance(int n, const IVector& freq, const DVector& x);

// Null least-squares fit of y (N) on z (N x D).
struct LeastSquaresNullFit {
    DVector residuals;           // y - z gamma (N)
    double errorVariance = 0;    // RSS / N
    DMatrix inverseCrossProduct; // (z'z)^-1, 0-based D x D
};
LeastSquaresNullFit fitLeastSquaresNull(int N, int D, const DVector& y, const DMatrix& z);

// Score statistic of column S added to the regression of y on z: U = e'S and
// V = (S'S - S'z (z'z)^-1 z'S) sigma^2 on the scale of the trait, T = U / sqrt(V),
// with the null error variance sigma^2 = RSS / N.
struct LinearScore {
    double U = 0, V = 0, T = 0;
    double errorVariance = 0;
};
// Formed for one column after another by LeastSquaresScan
// (stats/least_squares_scan.h); the straightforward form is
// linearScoreTest in tests/support/least_squares_reference.h.
