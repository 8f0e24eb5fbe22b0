// Gene-level tests of a score set.
#include "stats/gene_tests.h"

#include <cmath>
#include <string>
#include <vector>

#include "base/errors.h"
#include "numeric/gamma.h"
#include "pvalue/acat.h"
#include "pvalue/combination.h"
#include "pvalue/skato.h"
#include "stats/variant_weights.h"

namespace {

enum class Combination { MaxStandardised, QuadraticForm };

// The one call of the p-value layer's combination routines.
GeneTestResult combine(Combination method, const ScoreSet& scores, const DVector& weightsSquared) {
    // K counts every score column, including those with zero variance, so any weight vector passed
    // in must have K entries.
    const int K = static_cast<int>(scores.U.size());
    const GenePvalue combined = method == Combination::MaxStandardised
                                    ? maxScorePvalue(K, scores.U, scores.V)
                                    : skatPvalue(K, scores.U, scores.V, weightsSquared);

    GeneTestResult result;
    const double T = combined.statistic;
    // The max-standardised combination reports the square of its statistic and the quadratic form
    // reports it unchanged; for example, T = 2.5 is reported as 6.25.
    result.statistic = method == Combination::MaxStandardised ? T * T : T;
    // A missing p-value always raises the accuracy warning and is recorded as NotComputable, so
    // callers never see an empty p-value without a reason.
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

// These unit weights reach combine but are only read by skatPvalue, so the max-standardised tests
// ignore them.
DVector ones(int K) {
    DVector w = dvector(0, K - 1);
    w.fill(1.0);
    return w;
}

}  // namespace

// Q(1/2, T²/2), the regularised upper incomplete gamma, is the chi-square(1) upper tail of T². For
// example, T = 1.96 gives 1.92 as the second argument and a p-value near 0.05. A non-finite T
// gives no p-value instead of an exception.
std::optional<double> singleScorePvalue(double T) {
    if (!std::isfinite(T)) return std::nullopt;
    const GammaResult tail = gammq(0.5, 0.5 * T * T);
    // The routine's report ends the run, on standard output.
    if (!tail.value)
        throw NumericalExit(NumericalExit::Kind::Gamma, NumericalExit::Stream::Stdout,
                            std::string(gammaFailureText(tail.failure)) + "\n", "");
    return tail.value;
}

GeneTestResult vtTest(const ScoreSet& scores) {
    if (scores.usableColumns <= 0) return withoutPvalue(NoPvalueReason::NoUsableColumn);
    return combine(Combination::MaxStandardised, scores, ones(static_cast<int>(scores.U.size())));
}

// Each column's weight is the square of its beta weight from maf[j], so maf needs at least K
// entries.
GeneTestResult skatTest(const ScoreSet& scores, const DVector& maf) {
    if (scores.usableColumns <= 0) return withoutPvalue(NoPvalueReason::NoUsableColumn);
    const int K = static_cast<int>(scores.U.size());
    DVector weightsSquared = dvector(0, K - 1);
    for (int j = 0; j < K; ++j) {
        const double w = betaWeight(maf[j]);
        weightsSquared[j] = w * w;
    }
    return combine(Combination::QuadraticForm, scores, weightsSquared);
}

GeneTestResult tmaxTest(const ScoreSet& scores) {
    if (scores.usableColumns <= 0) return withoutPvalue(NoPvalueReason::NoUsableColumn);
    // This is the same combination as vtTest, but it is refused outright above kTmaxMaxColumns
    // usable columns.
    if (scores.usableColumns > kTmaxMaxColumns) return withoutPvalue(NoPvalueReason::TooManyColumns);
    return combine(Combination::MaxStandardised, scores, ones(static_cast<int>(scores.U.size())));
}

namespace {

// The variants an omnibus test uses, with their weights.
struct WeightedVariants {
    // index and weight are parallel, and index holds column numbers of the score set.
    std::vector<int> index;  // columns with positive score variance
    std::vector<double> weight;
};

enum class Weighting { Beta, Unit };

WeightedVariants weightedVariants(const ScoreSet& scores, const DVector& maf, Weighting weighting) {
    WeightedVariants out;
    const int K = static_cast<int>(scores.U.size());
    for (int j = 0; j < K; ++j) {
        // The negated comparison also drops a NaN variance, not only zero or negative ones.
        if (!(scores.V[j][j] > 0)) continue;
        out.index.push_back(j);
        out.weight.push_back(weighting == Weighting::Beta ? betaWeight(maf[j]) : 1.0);
    }
    return out;
}

// S = W U and Phi = W V W over the given positions of `v`.
struct WeightedScores {
    int m = 0;
    DVector S;
    DMatrix Phi;
};
// which holds positions into v, not score columns, so each entry is resolved twice: position, then
// v.index.
WeightedScores weightedScores(const ScoreSet& scores, const WeightedVariants& v,
                              const std::vector<std::size_t>& which) {
    WeightedScores out;
    out.m = static_cast<int>(which.size());
    out.S = dvector(0, out.m - 1);
    out.Phi = dmatrix(0, out.m - 1, 0, out.m - 1);
    for (int a = 0; a < out.m; ++a) {
        const std::size_t ia = which[static_cast<std::size_t>(a)];
        out.S[a] = v.weight[ia] * scores.U[v.index[ia]];
        for (int b = 0; b < out.m; ++b) {
            const std::size_t ib = which[static_cast<std::size_t>(b)];
            out.Phi[a][b] = v.weight[ia] * v.weight[ib] * scores.V[v.index[ia]][v.index[ib]];
        }
    }
    return out;
}

std::vector<std::size_t> allPositions(const WeightedVariants& v) {
    std::vector<std::size_t> all(v.index.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return all;
}

std::optional<double> burdenPart(const ScoreSet& scores, const WeightedVariants& v) {
    const WeightedScores ws = weightedScores(scores, v, allPositions(v));
    return burdenPvalue(ws.m, ws.S, ws.Phi);
}

// The SKAT p-value with the weights of `v`, computed as the SKAT test
// computes it (the same scores, covariance and squared weights), so that
// every test of a gene reports one SKAT p-value; with its accuracy status.
GenePvalue skatPart(const ScoreSet& scores, const WeightedVariants& v) {
    // Columns left out of v keep weight 0, so the vectors stay K long as in skatTest while
    // contributing nothing.
    const int K = static_cast<int>(scores.U.size());
    DVector weightsSquared = dvector(0, K - 1);
    weightsSquared.fill(0.0);
    for (std::size_t i = 0; i < v.index.size(); ++i) weightsSquared[v.index[i]] = v.weight[i] * v.weight[i];
    return skatPvalue(K, scores.U, scores.V, weightsSquared);
}

// ACAT-V: the statistic and p-value, and whether a part was undefined.
struct AcatvPart {
    std::optional<AcatPvalue> acat;
    bool accurate = true;
};
AcatvPart acatvPart(const ScoreSet& scores, const DVector& maf, const WeightedVariants& v,
                    Weighting weighting) {
    AcatvPart out;
    std::vector<double> pvalues, weights;
    std::vector<std::size_t> rare;
    for (std::size_t i = 0; i < v.index.size(); ++i) {
        const int j = v.index[i];
        // A variant with at most kAcatRareCarriers carriers is not tested on its own; it is pooled
        // below into one burden test.
        if (scores.carrierCounts[static_cast<std::size_t>(j)] <= kAcatRareCarriers) {
            rare.push_back(i);
            continue;
        }
        const double f = maf[j];
        // The ACAT weight is w² f(1 − f). A frequency of 0 or 1, or a NaN, makes it non-positive
        // or undefined, and the variant is skipped.
        const double weight = v.weight[i] * v.weight[i] * f * (1 - f);
        if (!(weight > 0)) continue;
        // The single-variant p-value is the chi-square(1) tail of U²/V, and V is positive by the
        // filter in weightedVariants.
        pvalues.push_back(chisq1Upper(scores.U[j] * scores.U[j] / scores.V[j][j]));
        weights.push_back(weight);
    }
    if (!rare.empty()) {
        double meanFreq = 0;
        for (const std::size_t i : rare) meanFreq += maf[v.index[i]];
        // The pooled weight uses the mean frequency of the rare variants. For example, 0.01 and
        // 0.03 give 0.02, hence w(0.02)²·0.02·0.98.
        meanFreq /= static_cast<double>(rare.size());
        const double w = weighting == Weighting::Beta ? betaWeight(meanFreq) : 1.0;
        const double weight = w * w * meanFreq * (1 - meanFreq);
        const WeightedScores ws = weightedScores(scores, v, rare);
        const std::optional<double> p = burdenPvalue(ws.m, ws.S, ws.Phi);
        // An undefined pooled burden marks the result inaccurate but does not stop the other
        // p-values from being combined; a defined one enters only with a positive weight.
        if (!p) out.accurate = false;
        else if (weight > 0) {
            pvalues.push_back(*p);
            weights.push_back(weight);
        }
    }
    out.acat = acatPvalue(pvalues, weights);
    // With no ACAT result the test is inaccurate, and fromAcat then records NotComputable.
    if (!out.acat) out.accurate = false;
    return out;
}

GeneTestResult fromAcat(const std::optional<AcatPvalue>& acat, bool accurate) {
    GeneTestResult result;
    if (acat) {
        result.statistic = acat->statistic;
        result.pvalue = acat->pvalue;
    } else {
        result.noPvalue = NoPvalueReason::NotComputable;
    }
    result.accuracyWarning = !accurate || !acat;
    return result;
}

// A score set with usable columns can still have no column with positive variance, hence both
// checks.
bool noUsableVariant(const ScoreSet& scores, const WeightedVariants& v) {
    return scores.usableColumns <= 0 || v.index.empty();
}

}  // namespace

GeneTestResult skatoTest(const ScoreSet& scores, const DVector& maf) {
    const WeightedVariants v = weightedVariants(scores, maf, Weighting::Beta);
    if (noUsableVariant(scores, v)) return withoutPvalue(NoPvalueReason::NoUsableColumn);
    const WeightedScores ws = weightedScores(scores, v, allPositions(v));
    // SKAT-O runs on the beta-weighted kept variants only; its reported statistic is
    // skato.minimum.
    const SkatoPvalue skato = skatoPvalue(ws.m, ws.S, ws.Phi);
    GeneTestResult result;
    result.statistic = skato.minimum;
    result.pvalue = skato.pvalue;
    if (!skato.pvalue) result.noPvalue = NoPvalueReason::NotComputable;
    const GenePvalue skat = skatPart(scores, v);
    // P_SKAT is printed beside the p-value: its accuracy is the test's too.
    result.accuracyWarning = !skato.accurate || !skato.pvalue || !skat.accurate();
    result.parts.rho = skato.rho;
    // The p-value at the last rho of the SKAT-O grid is reported as the burden part.
    result.parts.pBurden = skato.perRho.back();
    // This is computed separately so the printed P_SKAT matches what skatTest would give with the
    // same weights.
    result.parts.pSkat = skat.pvalue;
    return result;
}

GeneTestResult acatvTest(const ScoreSet& scores, const DVector& maf) {
    const WeightedVariants v = weightedVariants(scores, maf, Weighting::Beta);
    if (noUsableVariant(scores, v)) return withoutPvalue(NoPvalueReason::NoUsableColumn);
    const AcatvPart acatv = acatvPart(scores, maf, v, Weighting::Beta);
    return fromAcat(acatv.acat, acatv.accurate);
}

GeneTestResult acatoTest(const ScoreSet& scores, const DVector& maf) {
    const WeightedVariants beta = weightedVariants(scores, maf, Weighting::Beta);
    // Only the beta set is checked because the unit set filters the same columns: the filter in
    // weightedVariants does not depend on the weighting.
    if (noUsableVariant(scores, beta)) return withoutPvalue(NoPvalueReason::NoUsableColumn);
    const WeightedVariants unit = weightedVariants(scores, maf, Weighting::Unit);
    bool accurate = true;
    std::vector<double> pvalues;
    auto take = [&](const std::optional<double>& p) {
        // Once any part is undefined, accurate stays false for the rest of the loop.
        accurate = accurate && p.has_value();
        if (p) pvalues.push_back(*p);
    };
    GeneTestResult result;
    for (const Weighting weighting : {Weighting::Beta, Weighting::Unit}) {
        const WeightedVariants& v = weighting == Weighting::Beta ? beta : unit;
        const std::optional<double> burden = burdenPart(scores, v);
        const GenePvalue skatCombined = skatPart(scores, v);
        const std::optional<double> skat = skatCombined.pvalue;
        const AcatvPart acatv = acatvPart(scores, maf, v, weighting);
        const std::optional<double> pAcatv =
            acatv.acat ? std::optional<double>(acatv.acat->pvalue) : std::nullopt;
        // A part that may be inaccurate still enters, and so does its
        // status; an undefined one is left out and reported.
        take(burden);
        take(skat);
        take(pAcatv);
        accurate = accurate && skatCombined.accurate() && acatv.accurate;
        // The beta-weighted parts are the only ones reported; the unit-weighted ones only feed the
        // combination.
        if (weighting == Weighting::Beta) {
            result.parts.pBurden = burden;
            result.parts.pSkat = skat;
            result.parts.pAcatv = pAcatv;
        }
    }
    // Each defined part gets weight 1, giving at most six p-values (three per weighting).
    const std::vector<double> equal(pvalues.size(), 1.0);
    const std::optional<AcatPvalue> acat = acatPvalue(pvalues, equal);
    GeneTestResult combined = fromAcat(acat, accurate);
    // fromAcat builds a fresh result, so the parts gathered in the loop are copied over.
    combined.parts = result.parts;
    return combined;
}
