// Least-squares null fit and score statistics of one burden score (analysis
// sample layout: zero-based, z has the intercept in column 0). A singular
// cross-product matrix is reported as a status, FactorStatus::Singular.
#pragma once

#include <span>
#include <vector>

#include "numeric/factorization.h"
#include "numeric/matrix.h"
#include "stats/score_set.h"

// Count-weighted variance of x, divisor the sum of freq (as many entries).
double countWeightedVariance(std::span<const int> freq, std::span<const double> x);

// Null least-squares fit of y (N) on z (N x D). When z'z is singular (a row
// of zeros) status says so and nothing else is set.
struct LeastSquaresNullFit {
    FactorStatus status = FactorStatus::Ok;
    std::vector<double> residuals;  // y - z gamma (N)
    double errorVariance = 0;       // RSS / N
    Matrix inverseCrossProduct;     // (z'z)^-1, D x D
};
LeastSquaresNullFit fitLeastSquaresNull(std::span<const double> y, ConstMatrixView z);

// Score statistic of column S added to the regression of y on z: U = e'S and
// V = (S'S - S'z (z'z)^-1 z'S) sigma^2 on the scale of the trait, T = U / sqrt(V),
// with the null error variance sigma^2 = RSS / N. status: of the null fit's
// z'z; the numbers are set when it is Ok.
struct LinearScore {
    double U = 0, V = 0, T = 0;
    double errorVariance = 0;
    FactorStatus status = FactorStatus::Ok;
};
// Formed for one column after another by LeastSquaresScan
// (stats/least_squares_scan.h); the straightforward form is
// linearScoreTest in tests/support/least_squares_reference.h.

// The coefficient of a column added to the regression and its standard
// error; status: of the cross-product matrix of the column and the design,
// the estimate set when it is Ok.
struct LinearEffect {
    EffectEstimate estimate;
    FactorStatus status = FactorStatus::Ok;
};
