// Gene-level tests. The single score test of one column: T = U / sqrt(V),
// p-value P(chi2_1 > T^2). The tests of a score set (U, V of K columns):
//   VT    max_k |U_k| / sqrt(V_kk), p-value from the multivariate normal
//         with correlation V (statistic reported squared);
//   SKAT  Q = sum_k w_k U_k^2 (w the squared variant weights), p-value of the
//         quadratic form in normals with covariance V (Davies' method);
//   Tmax  as VT over weight columns, for 1 to kTmaxMaxColumns usable columns.
// A test knows nothing of files, options or printing: what the runner has to
// report travels in the result.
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
};

// P(chi2_1 > T^2) = Q(1/2, T^2 / 2), the upper incomplete gamma function;
// absent when T is not finite (V not positive).
std::optional<double> singleScorePvalue(double T);

GeneTestResult vtTest(const ScoreSet& scores);
// weightsSquared: K entries, 0-based.
GeneTestResult skatTest(const ScoreSet& scores, const DVector& weightsSquared);
GeneTestResult tmaxTest(const ScoreSet& scores);
