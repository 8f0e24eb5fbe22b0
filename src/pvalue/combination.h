// Gene-level p-values of a score vector: maximum of standardised scores
// (multivariate normal) and the SKAT quadratic form (Davies, and the exact
// tail of pvalue/mixture_tail.h where Davies cannot resolve it).
//
// What a caller gets back (GenePvalue):
// - `pvalue` is either a probability in (0, 1] or empty: print the empty
//   value as "NA".
// - `status` other than Accurate means "the p-value may not be accurate":
//   print the accuracy warning. Every empty p-value comes with a status other
//   than Accurate.
// - AllEigenvaluesNegative: the caller prints "No Eigenvalue is bigger than
//   0!!" (no line end) before the accuracy warning; this layer prints
//   nothing.
#pragma once

#include <optional>
#include <string_view>

#include "numeric/containers.h"

// Below this the SKAT p-value is the directly computed upper tail.
inline constexpr double kSkatSmallPvalue = 1e-6;

// How far a gene-level p-value can be trusted, and why not.
enum class PvalueStatus {
    Accurate,
    // Maximum statistic: the accuracy of the multivariate normal p-value could
    // not be established, by the size of p: >= 0.1 (also every call with 21 or
    // more kept scores), 1e-4 to 0.1, below 1e-4.
    AccuracyUnknownLargeP,
    AccuracyUnknownModerateP,
    AccuracyUnknownSmallP,
    // Maximum statistic: the integration's result lay outside
    // [2 Phi(-T), min(1, k 2 Phi(-T))] (k kept scores) by more than its
    // tolerance and was replaced by the nearer bound (the bound replaces any
    // result outside it; this status is given only when the accuracy was
    // otherwise established), or the p-value was not in (0, 1] (empty).
    ClampedToBounds,
    // SKAT: the computed p-value was not in (0, 1] (empty).
    PvalueOutOfRange,
    // SKAT: the tail by contour inversion did not meet its tolerance.
    MixtureTailNotAccurate,
    // SKAT: every eigenvalue of the weighted covariance is negative (empty;
    // the caller prints the eigenvalue message).
    AllEigenvaluesNegative,
    // SKAT: no eigenvalue above 0 for the small-p-value tail (empty).
    NoPositiveEigenvalue,
    // No score with positive variance (empty). The runners never ask for it.
    NoUsableScore,
};

// A short name of the status, for reports.
std::string_view pvalueStatusName(PvalueStatus status);

struct GenePvalue {
    double statistic = 0;  // max_i |U_i / sqrt(V_ii)|, or SKAT's Q
    std::optional<double> pvalue;
    PvalueStatus status = PvalueStatus::Accurate;

    bool accurate() const { return status == PvalueStatus::Accurate; }
};

// Maximum of the standardised scores, max_i |U_i / sqrt(V_ii)| over the
// scores with V_ii > 0; U at 0..n-1, V at [0..n-1][0..n-1].
GenePvalue maxScorePvalue(int n, const DVector& U, const DMatrix& V);
// SKAT: Q = sum_i weight_i U_i^2 over the scores with V_ii > 0, by
// quadraticFormPvalue; U, weight at 0..n-1, V at [0..n-1][0..n-1].
GenePvalue skatPvalue(int n, const DVector& U, const DMatrix& V, const DVector& weight);
// P-value of Q = sum_i weight_i S_i^2 for all m scores S with covariance
// covS: S, weight at 0..m-1, covS at [0..m-1][0..m-1]. Q is a mixture of
// chi2_1 variables with the eigenvalues of W^1/2 covS W^1/2 above 1e-5 of
// the mean of the non-negative ones (the others are rounding noise of a
// singular covariance). Davies' method (AS 155) gives 1 minus the
// distribution function to 1e-8, taken at or above kSkatSmallPvalue; below
// it Davies' upper tail itself (pvalue/chisq_tail.h, to 1e-3 of the tail).
// Below 1e-12, where Davies' sum no longer resolves the tail, and wherever
// Davies reports a fault, the tail comes from the contour inversion of
// pvalue/mixture_tail.h (to 1e-9 of itself), the routine of SKAT-O.
// Measured against closed-form tails: 1e-8 absolute at and above 1e-6,
// 0.05 % of p from 1e-6 to 1e-12, 3e-11 of p below, to the smallest double.
// A p-value is flagged only where the inversion missed its tolerance
// (MixtureTailNotAccurate) or none exists.
GenePvalue quadraticFormPvalue(int m, const DVector& S, const DMatrix& covS,
                               const DVector& weight);

// Accuracy of maxAbsNormalPvalue: established, or not established for a
// p-value of this size (p >= 0.1, 1e-4 to 0.1, below 1e-4).
enum class MvnAccuracy { Established, UnknownLargeP, UnknownModerateP, UnknownSmallP };

struct MvnPvalue {
    double pvalue = 0;
    MvnAccuracy accuracy = MvnAccuracy::Established;
    // The absolute error the p-value was computed to: the tolerance, or the
    // estimate's own error where that is larger.
    double requestedError = 0;
};

// P(max_i |Z_i| > t) for n standard normals with correlation Sigma, 1-based
// [1..n][1..n]: the exceedance computed directly as a sum of tail rectangles
// by a randomized lattice rule (pvalue/mvn_exceedance.h), refined until 3
// standard errors are within 0.5 % of p (or 5e-9), so that the work follows
// the size of the p-value: a few hundred lattice points for most p-values,
// more only for a small one that needs them. The result is within 1 % of p
// (or 1e-8) of the truth unless the accuracy is reported as unknown (the
// work cap was reached first; n outside 1..20 or t NaN: no estimate, p 1 or
// NaN). Reproducible: the lattice shifts come from a fixed seed.
MvnPvalue maxAbsNormalPvalue(int n, double t, const DMatrix& Sigma);
