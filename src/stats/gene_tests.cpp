// Gene-level tests of a score set.
#include "stats/gene_tests.h"

#include <cmath>

#include "numeric/gamma.h"
#include "pvalue/combination.h"

namespace {

enum class Combination { MaxStandardised, QuadraticForm };

// The one call of the p-value layer's combination routines.
GeneTestResult combine(Combination method, const ScoreSet& scores, const DVector& weightsSquared) {
    const int K = static_cast<int>(scores.U.size());
    const GenePvalue combined = method == Combination::MaxStandardised
                                    ? maxScorePvalue(K, scores.U, scores.V)
                                    : skatPvalue(K, scores.U, scores.V, weightsSquared);

    GeneTestResult result;
    const double T = combined.statistic;
    result.statistic = method == Combination::MaxStandardised ? T * T : T;
    result.accuracyWarning = !combined.accurate() || !combined.pvalue;
    if (combined.pvalue)
        result.pvalue = combined.pvalue;
    else
        result.noPvalue = NoPvalueReason::NotComputable;
    result.noPositiveEigenvalue = combined.status == PvalueStatus::AllEigenvaluesNegative;
    return result;
}

GeneTestResult withoutPvalue(NoPvalueReason reason) {
    GeneTestResult result;
    result.noPvalue = reason;
    return result;
}

DVector ones(int K) {
    DVector w = dvector(0, K - 1);
    w.fill(1.0);
    return w;
}

}  // namespace

std::optional<double> singleScorePvalue(double T) {
    if (!std::isfinite(T)) return std::nullopt;
    return gammq(0.5, 0.5 * T * T);
}

GeneTestResult vtTest(const ScoreSet& scores) {
    if (scores.usableColumns <= 0) return withoutPvalue(NoPvalueReason::NoUsableColumn);
    return combine(Combination::MaxStandardised, scores, ones(static_cast<int>(scores.U.size())));
}

GeneTestResult skatTest(const ScoreSet& scores, const DVector& weightsSquared) {
    if (scores.usableColumns <= 0) return withoutPvalue(NoPvalueReason::NoUsableColumn);
    return combine(Combination::QuadraticForm, scores, weightsSquared);
}

GeneTestResult tmaxTest(const ScoreSet& scores) {
    if (scores.usableColumns <= 0) return withoutPvalue(NoPvalueReason::NoUsableColumn);
    if (scores.usableColumns > kTmaxMaxColumns) return withoutPvalue(NoPvalueReason::TooManyColumns);
    return combine(Combination::MaxStandardised, scores, ones(static_cast<int>(scores.U.size())));
}
