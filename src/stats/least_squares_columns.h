// Least-squares score vector and covariance of several columns added to the
// regression of a trait on its covariates (the primary and secondary
// least-squares score engines share it).
#pragma once

#include <vector>

#include "numeric/matrix.h"
#include "stats/least_squares.h"
#include "stats/score_set.h"

// `fit` is the null least-squares fit of the trait on z (N x p: N residuals,
// (z'z)^-1 of order p; fitLeastSquaresNull), made once and reused for every
// set of columns scored against the same trait and covariates. With e its
// residuals, SigmaSQ = RSS / N its error variance and Iz = (z'z)^-1:
// Columns are the columns of S (at least N x K, K = out.U.size(); its first N
// rows are read). For the columns with
// retained[k] != 0:
// U[k] = e'S_k / SigmaSQ and
// V[k][l] = s2 (S_k'S_l - (S_k'z) Iz (z'S_l)) / SigmaSQ^2, s2 = N SigmaSQ / (N - p),
// that is S_k' s2 (I - H) S_l / SigmaSQ^2 without forming the N x N matrix
// I - H. Columns with a variance <= 0 are dropped as well (retained cleared,
// U and the row and column of V zeroed). V is cleared first and U of the
// columns not retained set to 0; out.usableColumns counts the columns kept.
// `fit` is read only when some column is retained, and must then be Ok.
void lsColumnScores(const LeastSquaresNullFit& fit, ConstMatrixView z, const ColumnMatrix& S,
                    std::vector<char>& retained, ScoreSet& out);
