// LU decomposition, inversion and determinant of small dense matrices.
//
// Crout's method with partial pivoting on implicitly scaled rows (Numerical
// Recipes). Matrices are 1-based here: rows and columns 1..n of a DMatrix
// created with bounds 0..n or 1..n. A zero pivot is replaced by TINY = 1e-40.
#pragma once

#include "numeric/containers.h"

// In-place LU of a[1..n][1..n]; row permutation in indx[1..n].
// A row of zeros throws NumericalExit("Sigmatrix in ludcmp") with cause
// SingularMatrix.
void ludcmp(DMatrix& a, int n, IVector& indx);
// Same, and d = sign of the permutation; a row of zeros sets d = 0 and
// returns with a and indx unchanged.
void ludcmp2(DMatrix& a, int n, IVector& indx, double& d);
// Solves A x = b from the LU factors; b[1..n] in, solution out.
void lubksb(const DMatrix& a, int n, const IVector& indx, DVector& b);
// Replaces fma[1..nn][1..nn] by its inverse.
void invv(DMatrix& fma, int nn);
// Determinant of a[1..n][1..n]; a is overwritten by its LU factors.
double Determinant(DMatrix& a, int n);
