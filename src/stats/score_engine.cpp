// Shared steps of the score engines.
#include "stats/score_engine.h"

#include "stats/checks.h"

ScoreSet emptyScoreSet(int K) {
    ScoreSet out;
    out.U = dvector(0, K - 1);
    out.V = dmatrix(0, K - 1, 0, K - 1);
    // Counts start at zero, and checkColumns overwrites each column it reaches before any thrown
    // coding failure.
    out.carrierCounts.assign(static_cast<std::size_t>(K), 0);
    out.minorAlleleCounts.assign(static_cast<std::size_t>(K), 0);
    return out;
}

std::vector<char> checkColumns(const CodedColumns& columns, int subjects, const DMatrix& z,
                               int minCarriers, ScoreSet& out) {
    const int p = static_cast<int>(z.cols());
    std::vector<char> passed(static_cast<std::size_t>(columns.count), 0);
    for (int k = 0; k < columns.count; ++k) {
        // The throw happens when the loop reaches the failed column. Columns before it already
        // have their counts in `out`, and later ones are never checked.
        if (columns.failure && columns.failure->column == k) throw columns.failure->exit;
        const auto kk = static_cast<std::size_t>(k);
        const ScoreChecks checks =
            checkScore(columns.carrierRule, subjects, p, minCarriers, columns.alleles(k), columns.column(k), z);
        out.minorAlleleCounts[kk] = checks.alleleCount;
        out.carrierCounts[kk] = checks.carriers;
        // A column can still be dropped after passing here, when its variance turns out not
        // positive.
        passed[kk] = checks.passed();
    }
    return passed;
}

void dropColumn(ScoreSet& out, int k) {
    const int K = static_cast<int>(out.U.size());
    out.U[k] = 0.0;
    // Writing both V[k][l] and V[l][k] keeps V symmetric; the diagonal is cleared when l == k.
    for (int l = 0; l < K; ++l) out.V[k][l] = out.V[l][k] = 0.0;
}

int countRetained(const std::vector<char>& retained) {
    int n = 0;
    for (char r : retained) n += r ? 1 : 0;
    return n;
}
