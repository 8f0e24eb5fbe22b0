// Gene-level p-values of a score vector: maximum of standardised scores
// (multivariate normal) and the SKAT quadratic form (Davies).
//
// What a caller gets back (QUAV_metaPval_v2 and SKAT):
// - `pvalue` is either a probability in (0, 1] or exactly kUndefinedPvalue
//   (-999.0). Print the undefined value as "NA"; never print it as a number.
// - `inform` > 0 means "the p-value may not be accurate": print the accuracy
//   warning. Every undefined p-value caused by a numerical failure comes with
//   inform > 0. The one undefined p-value without a warning is "no score with
//   positive variance" (method 1 then writes T = 0 and inform = 0; method 2
//   writes neither T nor inform), which the runners never ask for.
// - inform codes. Method 1: 1, 2, 3 the p-value's accuracy could not be
//   established (1 for p >= 0.1, 2 down to 1e-4, 3 below; 21 or more kept
//   scores always give 1); kInformBoundClamp the integration's result lay outside
//   [2 Phi(-T), min(1, k 2 Phi(-T))] (k kept scores) by more than its
//   tolerance and was replaced by the nearer bound (the bound replaces any
//   result outside it; the code is set only when inform was 0).
//   Method 2: Davies' ifault, 1 to 5 (1, 3, 4, 5: p-value undefined; 2:
//   round-off, p-value kept); kInformNoEigenvalue no positive eigenvalue
//   (p-value undefined).
#pragma once

#include "numeric/containers.h"

inline constexpr double kUndefinedPvalue = -999.0;
inline constexpr int kInformBoundClamp = 4;
inline constexpr int kInformNoEigenvalue = 6;
// Below this the SKAT p-value is the directly computed upper tail.
inline constexpr double kSkatSmallPvalue = 1e-6;

// method 1: max |U_i / sqrt(V_ii)|; method 2: SKAT Q = sum weight_i U_i^2.
// U, weight at 0..n_thresh-1, V at [0..][0..]; weight read by method 2 only.
void QUAV_metaPval_v2(int method, int n_thresh, const DVector& U, const DMatrix& V,
                      const DVector& weight, double& T, double& pvalue, int& inform);
// S, weight at 0..m-1, covS at [0..m-1][0..m-1]. Prints "No Eigenvalue is
// bigger than 0!!" (no line end) when no eigenvalue is non-negative.
void SKAT(int m, const DVector& S, const DMatrix& covS, const DVector& weight, double& T,
          double& T_pvalue, int& errorInd);
// P(max_i |Z_i| > wstat_max) for standard normals with correlation Sigma,
// 1-based [1..N_WT][1..N_WT]. The box probability is integrated adaptively in
// three stages (absolute error 0.01; 1 % of p below 0.1; 1e-8 below 1e-4),
// and the exceedance is also computed directly as a sum of tail rectangles
// by a randomized lattice rule (pvalue/mvn_exceedance.h) to 0.5 % of p (or
// 5e-9). The adaptive p-value is returned when every stage succeeded and it
// agrees with the direct one within 0.5 % (or the direct error); otherwise
// the direct p-value is returned. Either way the result is within 1 % of p
// (or 1e-8) of the truth. inform written only when that accuracy could not
// be established (1, 2, 3 by the size of p); otherwise left as it was.
// Reproducible: the lattice shifts come from a fixed seed.
double mvn_pvalue(int N_WT, double wstat_max, const DMatrix& Sigma, int& inform);
// The same, also giving the absolute error the returned p-value was computed
// to (the adaptive request, or the direct estimate's tolerance).
double mvn_pvalue(int N_WT, double wstat_max, const DMatrix& Sigma, int& inform,
                  double& requested_error);
