/*
 * Checks lsColumnScores against a brute-force formula. Each score U_k is the residuals dotted with
 * column k, divided by errorVariance. Each covariance entry is S_k' s2 (I - H) S_l divided by
 * errorVariance squared, where H = Z (Z'Z)^-1 Z' is built from the fit's inverseCrossProduct. An
 * all-zero column must have its retained flag cleared, a zero score and a zero covariance row, and
 * must not count towards usableColumns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "stats/least_squares_columns.h"
#include "stats/score_engine.h"

// Columns scored against the residual covariance s2 (I - H) written out.
TEST(LsColumnScores, MatchesTheResidualCovarianceAndDropsZeroVariance) {
    const std::size_t N = 30, p = 3, ncol = 4;
    std::mt19937 rng(3);
    std::normal_distribution<double> nd;
    Matrix z(N, p);
    std::vector<double> y(N);
    ColumnMatrix S(N, ncol);
    for (std::size_t i = 0; i < N; ++i) {
        z(i, 0) = 1.0;
        z(i, 1) = nd(rng);
        z(i, 2) = nd(rng);
        y[i] = 1 + z(i, 1) + nd(rng);
        S(i, 0) = nd(rng);
        S(i, 1) = 0.0;                 // zero variance: dropped
        S(i, 2) = 100.0 + nd(rng);     // large mean, removed by the intercept
        // This column is correlated with covariate 1, so projection shrinks it and makes its
        // off-diagonal entries a real check.
        S(i, 3) = 2 * z(i, 1) + nd(rng);
    }
    const LeastSquaresNullFit fit = fitLeastSquaresNull(y, view(z));
    ASSERT_EQ(fit.status, FactorStatus::Ok);
    std::vector<char> retained(ncol, 1);
    ScoreSet out = emptyScoreSet(ncol);
    lsColumnScores(fit, view(z), S, retained, out);
    const DVector& U = out.U;
    const DMatrix& cov = out.V;
    EXPECT_EQ(out.usableColumns, 3);
    EXPECT_EQ(retained[1], 0);
    EXPECT_EQ(U[1], 0.0);

    // Rescales errorVariance from divisor N to N-p; with N 30 and p 3 that is a factor of 30/27.
    const double s2 = N * fit.errorVariance / (N - p);
    for (std::size_t k = 0; k < ncol; ++k) {
        if (k == 1) continue;
        double u = 0;
        for (std::size_t i = 0; i < N; ++i) u += fit.residuals[i] * S(i, k);
        EXPECT_NEAR(U[k], u / fit.errorVariance, 1e-10 * std::fabs(U[k]));
        for (std::size_t l = 0; l < ncol; ++l) {
            if (l == 1) {
                EXPECT_EQ(cov[k][l], 0.0);
                continue;
            }
            double ref = 0;
            for (std::size_t i = 0; i < N; ++i)
                for (std::size_t m = 0; m < N; ++m) {
                    double h = 0;
                    for (std::size_t d = 0; d < p; ++d)
                        for (std::size_t e = 0; e < p; ++e) h += z(i, d) * fit.inverseCrossProduct(d, e) * z(m, e);
                    ref += S(i, k) * ((i == m ? 1.0 : 0.0) - h) * s2 * S(m, l);
                }
            ref /= fit.errorVariance * fit.errorVariance;
            // The tolerance is scaled by sqrt(V_kk V_ll), so each entry is compared at the size of
            // its correlation.
            EXPECT_NEAR(cov[k][l], ref, 1e-9 * std::sqrt(std::fabs(cov[k][k] * cov[l][l])))
                << "[" << k << "][" << l << "]";
        }
    }
}
