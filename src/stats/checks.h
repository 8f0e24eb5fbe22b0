// Per-score warning checks and the recessive imputation.
#pragma once

#include "numeric/containers.h"

// Carrier count (MODEL 1: mac >= 2, else mac > 0), allele sum, and the three
// flags: too few carriers, single-valued score, score collinear with the
// covariates (|det(X'X)| < 1e-20 with X = (score, covariates)).
void checkWarning2(int MODEL, int n, int p, int MAI_LB, const IVector& mac, const DVector& score,
                   const DMatrix& covariates, int& MAC, int& MAI, int& Low_MAI, int& singular_score,
                   int& singular_covariates);

// Probability of at least two rare minor alleles given `type` (0 or 1)
// observed and n_miss missing genotypes with 1 - frequency q[0..n_miss-1]
// (independent, Hardy-Weinberg). A type other than 0 or 1 throws
// NumericalExit ("Only type=0 or 1 is acceptable").
double getS_REC_impute(double type, int n_miss, const DVector& q);
