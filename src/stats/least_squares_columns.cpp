// Least-squares score vector and covariance of several columns.
#include "stats/least_squares_columns.h"

#include <cassert>
#include <span>
#include <vector>

void lsColumnScores(const LeastSquaresNullFit& fit, ConstMatrixView z, const ColumnMatrix& S,
                    std::vector<char>& retained, ScoreSet& out) {
    // K is taken from out.U, so out.V must be at least K x K and retained must have at least K
    // entries.
    const std::size_t ncol = out.U.size();
    DVector& U = out.U;
    DMatrix& cov = out.V;
    int usable = 0;
    for (std::size_t k = 0; k < ncol; ++k) {
        if (!retained[k])
            U[k] = 0.0;
        else
            ++usable;
        for (std::size_t l = 0; l < ncol; ++l) cov[k][l] = 0.0;
    }
    out.usableColumns = usable;
    // When no column is retained, U and V are already cleared and the fit is never read, so a
    // singular fit is acceptable on this path.
    if (usable <= 0) return;

    assert(fit.status == FactorStatus::Ok);
    const std::size_t N = fit.residuals.size();
    const Matrix& Iz = fit.inverseCrossProduct;
    const std::size_t p = Iz.rows();
    const double SigmaSQ = fit.errorVariance;
    // Since SigmaSQ = RSS / N, this is RSS / (N - p). For example, N = 100, p = 3 and SigmaSQ = 2
    // give s2 = 200 / 97 ≈ 2.062.
    const double s2 = N * SigmaSQ / (static_cast<double>(N) - static_cast<double>(p));
    const double sigma4 = SigmaSQ * SigmaSQ;

    // Row k of zS is z'S_k and of IzS Iz z'S_k, for the retained columns.
    Matrix zS(ncol, p), IzS(ncol, p);
    // z'S_k and Iz z'S_k are formed once per column, so each of the K(K+1)/2 pairs below costs p
    // products instead of a pass over the N subjects.
    for (std::size_t k = 0; k < ncol; ++k) {
        if (!retained[k]) continue;
        const std::span<double> a = zS.row(k);
        const std::span<double> b = IzS.row(k);
        const std::span<const double> Sk = S.column(k);
        for (std::size_t i = 0; i < N; ++i) {
            const double s = Sk[i];
            const std::span<const double> zi = z.row(i);
            for (std::size_t d = 0; d < p; ++d) a[d] += s * zi[d];
        }
        for (std::size_t d = 0; d < p; ++d)
            for (std::size_t e = 0; e < p; ++e) b[d] += Iz(d, e) * a[e];
    }

    for (std::size_t k = 0; k < ncol; ++k) {
        if (!retained[k]) continue;
        const std::span<const double> Sk = S.column(k);
        double u = 0.0;
        for (std::size_t i = 0; i < N; ++i) u += fit.residuals[i] * Sk[i];
        U[k] = u / SigmaSQ;
        // Only l >= k is computed, the diagonal included, and each entry is mirrored into
        // cov[l][k].
        for (std::size_t l = k; l < ncol; ++l) {
            if (!retained[l]) continue;
            const std::span<const double> Sl = S.column(l);
            double cross = 0.0;
            for (std::size_t i = 0; i < N; ++i) cross += Sk[i] * Sl[i];
            double projected = 0.0;
            for (std::size_t d = 0; d < p; ++d) projected += zS(k, d) * IzS(l, d);
            cov[k][l] = cov[l][k] = s2 * (cross - projected) / sigma4;
        }
    }

    // This pass runs after every covariance is formed, so zeroing column k also removes the
    // entries already computed with its partners. !(cov > 0) is true for a NaN variance as well,
    // so such a column is dropped too.
    for (std::size_t k = 0; k < ncol; ++k) {
        if (!retained[k] || cov[k][k] > 0.0) continue;
        retained[k] = 0;
        U[k] = 0.0;
        for (std::size_t l = 0; l < ncol; ++l) cov[k][l] = cov[l][k] = 0.0;
        --out.usableColumns;
    }
}
