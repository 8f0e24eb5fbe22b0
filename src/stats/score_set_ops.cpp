/*
 * Builds score sets from a gene's per-variant U and V. selectColumns takes columns as they stand,
 * and weightedSums forms linear combinations with covariance W V W'. divisorNFactor rescales a
 * least-squares covariance to divisor n. No carrier or allele counts are filled, so callers supply
 * those.
 */
#include "stats/score_set_ops.h"

#include <cstdint>

ScoreSet selectColumns(const DVector& U, const DMatrix& V, std::span<const std::size_t> columns) {
    const auto m = static_cast<std::int64_t>(columns.size());
    ScoreSet out;
    out.U = dvector(0, m - 1);
    out.V = dmatrix(0, m - 1, 0, m - 1);
    for (std::int64_t a = 0; a < m; ++a) {
        const auto j = static_cast<std::int64_t>(columns[static_cast<std::size_t>(a)]);
        out.U[a] = U[j];
        for (std::int64_t b = 0; b < m; ++b) out.V[a][b] = V[j][static_cast<std::int64_t>(columns[static_cast<std::size_t>(b)])];
        if (out.V[a][a] > 0) ++out.usableColumns;
    }
    return out;
}

ScoreSet weightedSums(const DVector& U, const DMatrix& V, std::span<const std::size_t> used,
                      const std::vector<std::vector<double>>& weights) {
    const auto K = static_cast<std::int64_t>(weights.size());
    ScoreSet out;
    out.U = dvector(0, K - 1);
    out.V = dmatrix(0, K - 1, 0, K - 1);
    out.U.fill(0.0);
    out.V.fill(0.0);
    for (std::int64_t c = 0; c < K; ++c) {
        const std::vector<double>& wc = weights[static_cast<std::size_t>(c)];
        for (std::size_t a = 0; a < used.size(); ++a) {
            const auto j = static_cast<std::int64_t>(used[a]);
            out.U[c] += wc[a] * U[j];
            for (std::int64_t d = 0; d < K; ++d) {
                const std::vector<double>& wd = weights[static_cast<std::size_t>(d)];
                double row = 0.0;
                for (std::size_t b = 0; b < used.size(); ++b) row += wd[b] * V[j][static_cast<std::int64_t>(used[b])];
                // Over the loops over a, out.V[c][d] adds up sum_a wc[a] sum_b wd[b]
                // V[used[a]][used[b]], which is weights[c]' V weights[d]; row is recomputed for
                // every c, a and d.
                out.V[c][d] += wc[a] * row;
            }
        }
    }
    for (std::int64_t c = 0; c < K; ++c) {
        if (out.V[c][c] > 0) {
            ++out.usableColumns;
            continue;
        }
        // A combination without positive variance is zeroed in its row and column like an engine's
        // dropped column, so V stays symmetric.
        out.U[c] = 0.0;
        for (std::int64_t d = 0; d < K; ++d) out.V[c][d] = out.V[d][c] = 0.0;
    }
    return out;
}

double divisorNFactor(int subjects, std::optional<int> coefficients) {
    if (!coefficients || subjects <= 0) return 1.0;
    // Example: 100 subjects and 3 coefficients give 97 / 100 = 0.97.
    return static_cast<double>(subjects - *coefficients) / subjects;
}

double divisorNFactor(const LsScale& scale) {
    if (scale.divisor == LsVarianceDivisor::N) return 1.0;
    return divisorNFactor(scale.n, scale.coefficients);
}
