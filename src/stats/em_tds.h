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
#include "stats/score_set.h"
#include "stats/support_solver.h"

// The analysis sample of the primary trait under trait-dependent sampling:
// the n1 sequenced subjects with their design rows, then the n0 = n10 - n1
// distinct values of the non-sequenced subjects with their counts.
struct TdsSample {
    int n = 0;    // subjects: sequenced plus non-sequenced (n1 + N0)
    int n10 = 0;  // trait values: n1 sequenced, then the n0 distinct non-sequenced
    int n1 = 0;   // sequenced subjects
    IVector c10;  // count of each trait value (1 for a sequenced subject)
    DVector y10;  // the trait values
    DMatrix z;    // design rows of the sequenced subjects (n1 x p, 0-based)
    int p = 0;    // design columns
};

// The same sample with the design (g, z): the burden score g (n1 entries)
// as column 0, then the columns of z.
TdsSample withBurdenColumn(const TdsSample& sample, const DVector& g);
// True when the two samples hold the same values in the same order.
bool sameTdsSample(const TdsSample& a, const TdsSample& b);

// The EM fit for the design rows z of a sample (n1 rows, m = p columns).
struct TdsFit {
    int m = 0;
    DVector eta;        // m regression coefficients, in design-row order
    double sigma11 = 0; // residual variance sigma^2
    DVector qm;         // n1 support probabilities
    DVector etaW;       // n1 fitted values mu_i = x_i' eta
    // Expected counts of the non-sequenced values: phi0[t][i] is phi[n1 + t][i]
    // (n0 x n1). The rows j < n1 of phi are the identity and are not stored.
    DMatrix phi0;
    // Iterations made and whether the convergence rule was met (a fit that
    // converges in its last allowed iteration has converged).
    EmOutcome em;
};

// The EM (start values, E- and M-steps, convergence rule Delta < tol, at most
// 2000 iterations). Prints nothing: fit.em tells whether it converged. A
// singular M-step throws NumericalExit. With threads > 1 the E-step and the
// residual sums are split over that many threads, each row and each column
// summed in the same order: the fit is the same, bit for bit.
TdsFit fitTdsEm(const TdsSample& sample, double tol = 1e-4, int threads = 1);

// Conditional moments of the residual at each support point over all trait
// values assigned to it: Rk_i = (y_i - mu_i)^k + sum_t phi0[t][i] (y_t - mu_i)^k.
struct ResidualMoments {
    DVector R1, R2, R3, R4;
};
ResidualMoments tdsResidualMoments(const TdsSample& sample, const TdsFit& fit);

// Observed information by Louis' formula, Q1 = -Q11 - Q12 + Q13 (K x K,
// 0-based, K = mx + 1 + n1), at `fit` for the design rows sample.z (mx =
// sample.p columns; mx may exceed fit.m when columns fixed at 0 are scored,
// as in the null score test). The fitted values are fit.etaW.
// scoreCrossTerms adds the eta-sigma^2 cross terms -sum R1 x / sigma^4
// (Hessian) and -sum R1 x / (2 sigma^4) (score products), which vanish only
// at the maximum over all mx coefficients.
DMatrix louisInformation(const TdsSample& sample, const TdsFit& fit, bool scoreCrossTerms);
// Applies sum q = 1 (the last support probability expressed by the others):
// J = D' Q1 D of order K - 1, support probabilities from position
// firstSupport on. J is returned 1-based (bounds 0..K-1) for invv.
DMatrix constrainSupport(const DMatrix& Q1, int K, int firstSupport);

// The expected complete-data score of trait value j at the (eta, sigma^2)
// positions (v[0..mx-1] for eta, v[mx] for sigma^2), for the design sample.z.
void expectedHeadScore(const TdsSample& sample, const TdsFit& fit, int j, double* v);

// The constrained information J split into A = (eta, sigma^2) (nA = mx + 1
// positions) and B = the free support probabilities (nB = n1 - 1): the head
// rows J_AA and J_AB, and J_BB kept in its structured form (support_solver.h).
struct SupportSchur {
    int nA = 0, nB = 0;
    DMatrix JAA;  // nA x nA, 0-based
    DMatrix JAB;  // nA x nB, 0-based
    SupportBlockSolver supportBlock;
};
// Builds the parts above at `fit` for the design sample.z (as
// louisInformation). Cost O(n1 n0 (n0 + mx)); memory O(n1 n0).
SupportSchur tdsSupportSchur(const TdsSample& sample, const TdsFit& fit, bool scoreCrossTerms);

// Leading (mx + 1) x (mx + 1) block (eta, sigma^2) of the inverse of the
// constrained information J = D' Q1 D, without forming the K x K matrices:
// the support-probability block of J is a diagonal plus a term of rank
// n0 + 1, eliminated by a Schur complement with the Woodbury identity, at
// cost O(n1 n0 (n0 + mx)) and memory O(n1 n0). Without
// useStructuredSupport(n0, n1) the whole matrix is inverted instead
// (louisInformation, constrainSupport, invv), which is then no dearer.
// Returned 0-based.
DMatrix tdsCovarianceLeading(const TdsSample& sample, const TdsFit& fit, bool scoreCrossTerms);

// Full-model fit of the primary trait with the burden score: the EM for the
// design (g, z) and the covariance of its estimates, made once per burden
// score and handed to every routine that needs it for the same sample (the
// effect estimate of the primary trait, the secondary-trait test of each
// secondary trait whose sample has the primary subjects in the same order).
// Prints nothing and throws nothing: status holds the EM warning when the fit
// did not converge and a numerical failure met on the way (before the
// warning when it came from the EM itself, after it when it came from the
// covariance); estimate and covariance are filled only when status.ok().
struct PrimaryFullFit {
    DVector estimate;    // p + 2 entries: beta, covariate coefficients, sigma^2
    DMatrix covariance;  // (p + 2) x (p + 2)
    std::optional<EmOutcome> em;  // absent when the EM itself failed
    StatsStatus status;
    // beta and the square root of its variance.
    EffectEstimate burdenEffect() const;
};
PrimaryFullFit fitPrimaryWithBurden(const TdsSample& sample, const DVector& g, double tol = 1e-4);
// The same for a sample whose design already holds the burden score as
// column 0 (withBurdenColumn(sample, g)): fitPrimaryWithBurden(sample, g) is
// fitPrimaryFullDesign(withBurdenColumn(sample, g)), bit for bit.
PrimaryFullFit fitPrimaryFullDesign(const TdsSample& full, double tol = 1e-4);
