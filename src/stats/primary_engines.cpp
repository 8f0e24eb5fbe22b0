// Score engines of the primary trait.
#include "stats/primary_engines.h"

#include <vector>

namespace {

// The null model at the EM fit `fit` of the sample.
PrimLikelihoodNull likelihoodNullAt(const TdsSample& sample, const TdsFit& fit, const SupportBlockSolver* support) {
    PrimLikelihoodNull null;
    null.n1 = sample.n1;
    null.p = sample.p;
    null.em = fit.em;
    try {
        null.info = buildPrimNullInfo(sample, fit, 0, NuisanceMethod::Automatic, support);
    } catch (const NumericalExit& e) {
        null.failure = e;
    }
    null.info.fit = fit;
    return null;
}

}  // namespace

PrimLikelihoodNull fitPrimaryLikelihoodNull(const TdsSample& sample, int threads) {
    TdsFit fit;
    try {
        fit = fitTdsEm(sample, 1e-4, threads);
    } catch (const NumericalExit& e) {
        PrimLikelihoodNull null;
        null.n1 = sample.n1;
        null.p = sample.p;
        null.failure = e;
        return null;
    }
    return likelihoodNullAt(sample, fit, nullptr);
}

PrimLikelihoodNull primaryLikelihoodNullFrom(const PrimaryNullModel& model) {
    if (!model.emFitted) {
        PrimLikelihoodNull null;
        null.n1 = model.sample.n1;
        null.p = model.sample.p;
        null.failure = model.status.failure;
        return null;
    }
    // The model's solver is the one the information would build (same
    // expected counts, support and counts) when the model built it whole.
    const bool solverBuilt = model.structured && model.status.ok();
    return likelihoodNullAt(model.sample, model.fit, solverBuilt ? &model.schur.supportBlock : nullptr);
}

ScoreSet primaryLikelihoodScores(const PrimLikelihoodNull& null, const DMatrix& z,
                                 const CodedColumns& columns, int minCarriers) {
    const int K = columns.count;
    ScoreSet out = emptyScoreSet(K);
    try {
        if (!null.em) throw *null.failure;
        out.em = null.em;
        if (!null.em->converged) out.status.warn(StatsWarning::EmNotConverged);
        std::vector<char> retained = checkColumns(columns, null.n1, z, minCarriers, out);
        int usable = countRetained(retained);
        if (usable > 0) {
            if (null.failure) throw *null.failure;
            // A dropped column ends with zeros whatever its score, and no other
            // entry depends on it, so only the retained columns are scored.
            primEfficientScores(null.info, K, columns.scores, retained, out.U, out.V);
            for (int k = 0; k < K; ++k) {
                if (retained[static_cast<std::size_t>(k)] && out.V[k][k] <= 0.0) {
                    retained[static_cast<std::size_t>(k)] = 0;
                    --usable;
                }
            }
            for (int k = 0; k < K; ++k)
                if (!retained[static_cast<std::size_t>(k)]) dropColumn(out, k);
        }
        out.usableColumns = usable;
    } catch (const NumericalExit& e) {
        out.status.fail(e);
    }
    return out;
}
