// Gene-level tests. The single score test of one column: T = U / sqrt(V),
// p-value P(chi2_1 > T^2). The tests of a score set (U, V of K columns):
//   VT    max_k |U_k| / sqrt(V_kk), p-value from the multivariate normal
//         with correlation V (statistic reported squared);
//   SKAT  Q = sum_k w_k^2 U_k^2 (w_k the Beta(1, 25) density at variant k's
//         frequency), p-value of the quadratic form in normals with
//         covariance V (Davies' method);
//   Tmax  as VT over weight columns, for 1 to kTmaxMaxColumns usable columns.
// The omnibus tests of a per-variant score set (the SKAT columns), with the
// Beta(1, 25) density at each variant's frequency as its weight w_j, S = W U
// and Phi = W V W, over the variants whose score variance is positive:
//   burden  (1'S)^2 / 1'Phi1 against chi2_1;
//   SKAT    S'S by the SKAT p-value, computed as skatTest computes it
//           (pvalue/combination.h), so that SKAT, SKAT-O's P_SKAT and
//           ACAT-O's SKAT parts of a gene agree;
//   SKAT-O  T = min over rho of the p-values of (1 - rho) S'S + rho (1'S)^2,
//           p-value P(min p_rho <= T) computed exactly (pvalue/skato.h);
//   ACAT-V  Cauchy combination of the single-variant tests of the variants
//           with more than kAcatRareCarriers carriers (weights w_j^2 f_j (1 - f_j))
//           and of one burden test of the others (weight from their mean
//           frequency);
//   ACAT-O  equal-weight Cauchy combination of burden, SKAT and ACAT-V, each
//           with the Beta weights and with all weights 1.
// A test knows nothing of files, options or printing: what the runner has to
// report travels in the result. The accuracy warning of an omnibus test
// covers every part it uses or prints (SKAT-O's P_SKAT, ACAT-O's SKAT and
// ACAT-V parts).
#pragma once

#include <optional>

#include "numeric/containers.h"
#include "stats/score_set.h"

// Largest number of usable weight columns the Tmax p-value is computed for.
inline constexpr int kTmaxMaxColumns = 19;

enum class NoPvalueReason {
    NoUsableColumn,   // no column kept (no statistic either)
    TooManyColumns,   // Tmax with more than kTmaxMaxColumns usable columns (no statistic either)
    NotComputable,    // the computation failed (the accuracy warning is set)
};

// Variants with at most this many carriers enter ACAT-V through one burden.
inline constexpr int kAcatRareCarriers = 10;

// The parts behind an omnibus p-value (Beta(1, 25) weights).
struct OmnibusParts {
    std::optional<double> rho;      // SKAT-O: the rho of the smallest p_rho
    std::optional<double> pBurden;  // SKAT-O and ACAT-O
    std::optional<double> pSkat;    // SKAT-O and ACAT-O
    std::optional<double> pAcatv;   // ACAT-O
};

struct GeneTestResult {
    std::optional<double> statistic;
    std::optional<double> pvalue;            // a probability in (0, 1]
    std::optional<NoPvalueReason> noPvalue;  // why pvalue is absent
    // The p-value may not be accurate (or could not be computed).
    bool accuracyWarning = false;
    // The SKAT covariance had no positive eigenvalue.
    bool noPositiveEigenvalue = false;
    // Estimate and standard error: the multi-score tests have none.
    std::optional<double> estimate, standardError;
    // SKAT-O, ACAT-O: the parts printed beside the p-value.
    OmnibusParts parts;
};

// P(chi2_1 > T^2) = Q(1/2, T^2 / 2), the upper incomplete gamma function;
// absent when T is not finite (V not positive). Throws NumericalExit with the
// gamma routine's report where it fails (|T| beyond about 1e154).
std::optional<double> singleScorePvalue(double T);

// A test of a gene's score set; frequencies: the variants' minor-allele
// frequencies, one per column of a per-variant set (the others ignore them).
using GeneTestFunction = GeneTestResult (*)(const ScoreSet& scores, const DVector& frequencies);

GeneTestResult vtTest(const ScoreSet& scores);
// maf: the variants' frequencies, K entries, 0-based (the weights are
// formed from them, stats/variant_weights.h).
GeneTestResult skatTest(const ScoreSet& scores, const DVector& maf);
GeneTestResult tmaxTest(const ScoreSet& scores);
// maf: the variants' frequencies, K entries, 0-based; the carrier counts of
// the score set are the MAC of ACAT-V.
GeneTestResult skatoTest(const ScoreSet& scores, const DVector& maf);
GeneTestResult acatvTest(const ScoreSet& scores, const DVector& maf);
GeneTestResult acatoTest(const ScoreSet& scores, const DVector& maf);
