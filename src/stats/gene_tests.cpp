// Gene-level tests of a score set.
#include "stats/gene_tests.h"

#include <cmath>

#include "numeric/gamma.h"
#include "pvalue/combination.h"

namespace {

enum class Combination { MaxStandardised, QuadraticForm };

bool isProbability(double p) { return std::isfinite(p) && p > 0.0 && p <= 1.0; }

// The one call of the p-value layer's combination routine.
GeneTestResult combine(Combination method, const ScoreSet& scores, const DVector& weightsSquared) {
    const int K = static_cast<int>(scores.U.size());
    const int code = method == Combination::MaxStandardised ? 1 : 2;
    double T = 0.0, p = kUndefinedPvalue;
    int inform = 0;
    QUAV_metaPval_v2(code, K, scores.U, scores.V, weightsSquared, T, p, inform);

    GeneTestResult result;
    result.statistic = method == Combination::MaxStandardised ? T * T : T;
    result.accuracyWarning = inform > 0 || !isProbability(p);
    if (isProbability(p))
        result.pvalue = p;
    else
        result.noPvalue = NoPvalueReason::NotComputable;
    // SKAT prints its "no positive eigenvalue" notice itself for now and
    // reports it through inform only; this flag carries it once the p-value
    // layer returns it as data instead of printing it.
    result.noPositiveEigenvalue = false;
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
