// Semiparametric maximum likelihood of the primary trait under
// trait-dependent sampling: EM fit with the design distribution as a discrete
// law on the sequenced subjects' design rows, and the covariance of the fit
// by Louis' formula with the constraint sum q = 1.
#pragma once

#include "numeric/containers.h"

// The EM fit for design rows x_i (n1 rows, m columns).
struct TdsFit {
    int m = 0;
    DVector eta;        // m regression coefficients, in design-row order
    double sigma11 = 0; // residual variance sigma^2
    DVector qm;         // n1 support probabilities
    DVector etaW;       // n1 fitted values mu_i = x_i' eta
    // Expected counts of the non-sequenced values: phi0[t][i] is phi[n1 + t][i]
    // (n0 x n1). The rows j < n1 of phi are the identity and are not stored.
    DMatrix phi0;
    int convergeN = 0;  // iterations; 2000 when the limit was reached
};

// The EM (start values, E- and M-steps, convergence rule Delta < tol, at most
// 2000 iterations, warning on standard output when not converged).
void EM_tds_fit(int n, int n10, int n1, int m, const IVector& c10, const DVector& y10,
                const DMatrix& x, TdsFit& fit, double tol = 1e-4);

// Full-model fit (design row = burden score g, then z) with estimates
// prim_est[0..p+1] (beta, covariate coefficients, sigma^2) and their covariance.
void EM_quan2_time(int n, int n10, int n1, int p, const IVector& c10, const DVector& y10,
                   const DVector& g, const DMatrix& z, DVector& prim_est, DMatrix& prim_cov,
                   int& convergeN);
