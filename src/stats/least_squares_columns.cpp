// Least-squares score vector and covariance of several columns.
#include "stats/least_squares_columns.h"

#include <vector>

void lsColumnScores(const LeastSquaresNullFit& fit, const DMatrix& z, const ColumnMatrix& S,
                    std::vector<char>& retained, ScoreSet& out) {
    const int ncol = static_cast<int>(out.U.size());
    DVector& U = out.U;
    DMatrix& cov = out.V;
    int usable = 0;
    for (int k = 0; k < ncol; ++k) {
        if (!retained[static_cast<std::size_t>(k)])
            U[k] = 0.0;
        else
            ++usable;
        for (int l = 0; l < ncol; ++l) cov[k][l] = 0.0;
    }
    out.usableColumns = usable;
    if (usable <= 0) return;

    const int N = static_cast<int>(fit.residuals.size());
    const int p = static_cast<int>(fit.inverseCrossProduct.rows());
    const double SigmaSQ = fit.errorVariance;
    const double s2 = N * SigmaSQ / (N - p);
    const double sigma4 = SigmaSQ * SigmaSQ;

    // zS[k] = z'S_k and IzS[k] = Iz z'S_k for the retained columns.
    std::vector<std::vector<double>> zS(static_cast<std::size_t>(ncol)), IzS(static_cast<std::size_t>(ncol));
    for (int k = 0; k < ncol; ++k) {
        if (!retained[static_cast<std::size_t>(k)]) continue;
        auto& a = zS[static_cast<std::size_t>(k)];
        auto& b = IzS[static_cast<std::size_t>(k)];
        a.assign(static_cast<std::size_t>(p), 0.0);
        b.assign(static_cast<std::size_t>(p), 0.0);
        const std::span<const double> Sk = S.column(static_cast<std::size_t>(k));
        for (int i = 0; i < N; ++i) {
            const double s = Sk[static_cast<std::size_t>(i)];
            for (int d = 0; d < p; ++d) a[static_cast<std::size_t>(d)] += s * z[i][d];
        }
        for (int d = 0; d < p; ++d)
            for (int e = 0; e < p; ++e) b[static_cast<std::size_t>(d)] += fit.inverseCrossProduct[d][e] * a[static_cast<std::size_t>(e)];
    }

    for (int k = 0; k < ncol; ++k) {
        if (!retained[static_cast<std::size_t>(k)]) continue;
        const std::span<const double> Sk = S.column(static_cast<std::size_t>(k));
        double u = 0.0;
        for (int i = 0; i < N; ++i) u += fit.residuals[i] * Sk[static_cast<std::size_t>(i)];
        U[k] = u / SigmaSQ;
        for (int l = k; l < ncol; ++l) {
            if (!retained[static_cast<std::size_t>(l)]) continue;
            const std::span<const double> Sl = S.column(static_cast<std::size_t>(l));
            double cross = 0.0;
            for (int i = 0; i < N; ++i) cross += Sk[static_cast<std::size_t>(i)] * Sl[static_cast<std::size_t>(i)];
            double projected = 0.0;
            for (int d = 0; d < p; ++d)
                projected += zS[static_cast<std::size_t>(k)][static_cast<std::size_t>(d)] *
                             IzS[static_cast<std::size_t>(l)][static_cast<std::size_t>(d)];
            cov[k][l] = cov[l][k] = s2 * (cross - projected) / sigma4;
        }
    }

    for (int k = 0; k < ncol; ++k) {
        if (!retained[static_cast<std::size_t>(k)] || cov[k][k] > 0.0) continue;
        retained[static_cast<std::size_t>(k)] = 0;
        U[k] = 0.0;
        for (int l = 0; l < ncol; ++l) cov[k][l] = cov[l][k] = 0.0;
        --out.usableColumns;
    }
}
