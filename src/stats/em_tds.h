// Semiparametric maximum likelihood of the primary trait under
// trait-dependent sampling: EM fit with the design distribution as a discrete
// law on the sequenced subjects' design rows, and the covariance of the fit
// by Louis' formula with the constraint sum q = 1.
//
// Parameter order of the information matrices (K = m + 1 + n1 entries):
// eta[0..m-1], sigma^2 at position m, q_0..q_{n1-1} at m+1..m+n1.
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
    // False when the iteration limit was reached without convergence (the
    // case that prints the EM warning; convergence in iteration 2000 also
    // gives convergeN = 2000 but converged = true).
    bool converged = false;
};

// The text printed on standard output by a fit that did not converge.
inline constexpr const char* EM_NOT_CONVERGED_WARNING = "\nEM_quan Warning: EM iteration NOT converge!\n";
// Prints EM_NOT_CONVERGED_WARNING on standard output.
void printEMWarning();

// The EM (start values, E- and M-steps, convergence rule Delta < tol, at most
// 2000 iterations). When the limit is reached without convergence the warning
// is printed (unless printWarning is false: a caller that reuses the fit
// prints it itself, through printEMWarning, wherever a refit would).
void EM_tds_fit(int n, int n10, int n1, int m, const IVector& c10, const DVector& y10,
                const DMatrix& x, TdsFit& fit, double tol = 1e-4, bool printWarning = true);

// Conditional moments of the residual at each support point over all trait
// values assigned to it: Rk_i = (y_i - mu_i)^k + sum_t phi0[t][i] (y_t - mu_i)^k.
void tdsResidualMoments(int n10, int n1, const DVector& y10, const TdsFit& fit, DVector& R1,
                        DVector& R2, DVector& R3, DVector& R4);

// Observed information by Louis' formula, Q1 = -Q11 - Q12 + Q13 (K x K,
// 0-based, K = mx + 1 + n1), at `fit` for the design rows x (n1 x mx; mx may
// exceed fit.m when columns fixed at 0 are scored, as in the null score test).
// The fitted values are fit.etaW. scoreCrossTerms adds the eta-sigma^2 cross
// terms -sum R1 x / sigma^4 (Hessian) and -sum R1 x / (2 sigma^4) (score
// products), which vanish only at the maximum over all mx coefficients.
void louisInformation(int n, int n10, int n1, int mx, const IVector& c10, const DVector& y10,
                      const DMatrix& x, const TdsFit& fit, bool scoreCrossTerms, DMatrix& Q1);
// Applies sum q = 1 (the last support probability expressed by the others):
// J = D' Q1 D of order K - 1, support probabilities from position
// firstSupport on. J is returned 1-based (bounds 0..K-1) for invv.
void constrainSupport(const DMatrix& Q1, int K, int firstSupport, DMatrix& J);

// Full-model fit (design row = burden score g, then z) with estimates
// prim_est[0..p+1] (beta, covariate coefficients, sigma^2) and their covariance.
void EM_quan2_time(int n, int n10, int n1, int p, const IVector& c10, const DVector& y10,
                   const DVector& g, const DMatrix& z, DVector& prim_est, DMatrix& prim_cov,
                   int& convergeN, double tol = 1e-4);
