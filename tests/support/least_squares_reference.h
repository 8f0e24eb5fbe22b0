// The straightforward least-squares score test and effect estimate of one
// score column: every cross-product formed again from the subjects' rows and
// inverted, per column. LeastSquaresScan (stats/least_squares_scan.h) must
// agree with them bit for bit; the tests and bench_info hold it to that.
#pragma once

#include "numeric/containers.h"
#include "stats/least_squares.h"
#include "stats/score_set.h"

// fitLeastSquaresNull of the first N entries of y on the first N rows of z
// (D columns, 0-based); a singular z'z throws NumericalExit::singularMatrix(),
// as the program reports it.
LeastSquaresNullFit nullFitOf(int N, int D, const DVector& y, const DMatrix& z);

// Score statistic of column S added to the regression of y on z over the
// first N subjects (z: N x D, intercept in column 0): U = e'S,
// V = (S'S - S'z (z'z)^-1 z'S) sigma^2, T = U / sqrt(V), sigma^2 = RSS / N.
// A singular z'z throws NumericalExit (cause SingularMatrix).
LinearScore linearScoreTest(int N, int D, const DVector& y, const DVector& S, const DMatrix& z);

// Estimate and standard error (divisor N) of the coefficient of S in y ~ (S, z).
EffectEstimate linearEffectEstimate(int N, int D, const DVector& y, const DVector& S, const DMatrix& z);
