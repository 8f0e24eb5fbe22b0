// Semiparametric maximum likelihood of the primary trait under
// trait-dependent sampling: EM fit with the design distribution as a discrete
// law on the sequenced subjects' design rows, and the covariance of the fit
// by Louis' formula with the constraint sum q = 1.
//
// Parameter order of the information matrices (K = m + 1 + n1 entries):
// eta[0..m-1], sigma^2 at position m, q_0..q_{n1-1} at m+1..m+n1.
#pragma once

#include <optional>

#include "numeric/containers.h"
#include "base/errors.h"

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

// The constrained information J split into A = (eta, sigma^2) (nA = mx + 1
// positions) and B = the free support probabilities (nB = n1 - 1), with the
// structure of J_BB kept: J_BB = Delta + G' M G, Delta = diag(1 / q_a^2),
// G of n0 + 1 rows (phi0[t][a] / q_a - phi0[t][last] / q_last, and a row of
// ones for the eliminated probability), M = diag(1 / c_t, 1 / q_last^2).
// By the Woodbury identity J_BB^-1 = Delta^-1 - Delta^-1 G' H^-1 G Delta^-1
// with H = M^-1 + G Delta^-1 G' (order n0 + 1, held as its LU factors).
struct SupportSchur {
    int nA = 0, nB = 0, nG = 0;
    DMatrix JAA;       // nA x nA, 0-based
    DMatrix JAB;       // nA x nB, 0-based
    DMatrix G;         // nG x nB, 0-based
    DVector invDelta;  // nB entries, q_a^2
    DMatrix H;         // LU factors of H, 1-based (bounds 0..nG)
    IVector indx;      // pivots of H, 1..nG
};
// Builds the parts above at `fit` for design x (as louisInformation).
// Cost O(n1 n0 (n0 + mx)); memory O(n1 n0).
void tdsSupportSchur(int n, int n10, int n1, int mx, const IVector& c10, const DVector& y10,
                     const DMatrix& x, const TdsFit& fit, bool scoreCrossTerms, SupportSchur& parts);
// out = J_BB^-1 b (b and out 0-based, nB entries), O(nB nG + nG^2).
void applyInverseJBB(const SupportSchur& parts, const DVector& b, DVector& out);

// Leading (mx + 1) x (mx + 1) block (eta, sigma^2) of the inverse of the
// constrained information J = D' Q1 D, without forming the K x K matrices:
// the support-probability block of J is a diagonal plus a term of rank
// n0 + 1, eliminated by a Schur complement with the Woodbury identity, at
// cost O(n1 n0 (n0 + mx)) and memory O(n1 n0). When n0 + 1 >= n1 - 1 the
// whole matrix is inverted instead (louisInformation, constrainSupport,
// invv), which is then no dearer. omega is 0-based.
void tdsCovarianceLeading(int n, int n10, int n1, int mx, const IVector& c10, const DVector& y10,
                          const DMatrix& x, const TdsFit& fit, bool scoreCrossTerms, DMatrix& omega);

// Full-model fit (design row = burden score g, then z) with estimates
// prim_est[0..p+1] (beta, covariate coefficients, sigma^2) and their covariance.
void EM_quan2_time(int n, int n10, int n1, int p, const IVector& c10, const DVector& y10,
                   const DVector& g, const DMatrix& z, DVector& prim_est, DMatrix& prim_cov,
                   int& convergeN, double tol = 1e-4);

// EM_quan2_time split for reuse: the full-model fit of one burden score,
// made once and handed to every routine that needs it for the same inputs
// (for example MLE_Sec_v2_fromPrimary for each secondary trait whose
// analysis sample has the primary subjects in the same order).
// fitPrimFull prints nothing and throws nothing; replayPrimFullFit prints the
// EM warning when the fit did not converge and rethrows a numerical exit met
// while fitting (before the warning when it came from the EM itself, after it
// when it came from the covariance), exactly as a fresh EM_quan2_time would.
struct PrimFullFit {
    DVector prim_est;   // p + 2 entries, as EM_quan2_time writes them
    DMatrix prim_cov;   // (p + 2) x (p + 2)
    int convergeN = 0;
    bool converged = false;
    std::optional<NumericalExit> failure;
    bool failedInFit = false;
};
PrimFullFit fitPrimFull(int n, int n10, int n1, int p, const IVector& c10, const DVector& y10,
                        const DVector& g, const DMatrix& z, double tol = 1e-4);
// Console output and exits of the fit, at the point where a fresh fit would
// make them.
void replayPrimFullFit(const PrimFullFit& fit);
