/*
 * Checks the least-squares routines against an independent GSL fit on random data. randomProblem
 * builds N subjects with an intercept column, D-1 normal covariates, a count S (the sum of two
 * Bernoulli(0.3) draws) and a trait linear in S and the first covariate. design lays these out as
 * rows for gslFit, which returns the coefficients, the unscaled (X'X)^-1 and the residual sum of
 * squares. Each test rebuilds the expected null fit, score statistic or effect estimate from those
 * reference fits, and two tests cover a singular design and a score in the covariates' column
 * space.
 */
#include <gtest/gtest.h>

#include <gsl/gsl_multifit.h>

#include <cmath>
#include <random>
#include <vector>

#include "stats/least_squares.h"
#include "support/least_squares_reference.h"

namespace {

// Reference results: coef follows the design's column order, inv is the unscaled (X'X)^-1 and rss
// is the sum of squared residuals.
struct GslFit {
    std::vector<double> coef;
    std::vector<std::vector<double>> inv;  // (X'X)^-1
    double rss = 0;
};

// Independent reference: GSL's SVD least squares with unit weights, whose
// covariance output is the unscaled (X'X)^-1.
GslFit gslFit(const std::vector<std::vector<double>>& X, const std::vector<double>& y) {
    // k is read from the first row, so X needs at least one row and every row must have the same
    // length.
    const size_t n = X.size(), k = X[0].size();
    gsl_matrix* gx = gsl_matrix_alloc(n, k);
    gsl_vector* gy = gsl_vector_alloc(n);
    gsl_vector* w = gsl_vector_alloc(n);
    gsl_vector* c = gsl_vector_alloc(k);
    gsl_matrix* cov = gsl_matrix_alloc(k, k);
    for (size_t i = 0; i < n; i++) {
        for (size_t j = 0; j < k; j++) gsl_matrix_set(gx, i, j, X[i][j]);
        gsl_vector_set(gy, i, y[i]);
        // Weights of 1 turn the weighted fit into ordinary least squares, so cov comes back as
        // (X'X)^-1 without the residual-variance scale, which is what inverseCrossProduct is
        // compared with.
        gsl_vector_set(w, i, 1.0);
    }
    gsl_multifit_linear_workspace* ws = gsl_multifit_linear_alloc(n, k);
    GslFit f;
    gsl_multifit_wlinear(gx, w, gy, c, cov, &f.rss, ws);
    f.coef.resize(k);
    f.inv.assign(k, std::vector<double>(k));
    for (size_t a = 0; a < k; a++) {
        f.coef[a] = gsl_vector_get(c, a);
        for (size_t b = 0; b < k; b++) f.inv[a][b] = gsl_matrix_get(cov, a, b);
    }
    // Each GSL object allocated above is freed here once its values are copied into f.
    gsl_multifit_linear_free(ws);
    gsl_matrix_free(gx);
    gsl_matrix_free(cov);
    gsl_vector_free(gy);
    gsl_vector_free(w);
    gsl_vector_free(c);
    return f;
}

// y is the trait, S a per-subject count in 0..2, and z an N x D covariate matrix whose column 0 is
// the intercept.
struct Problem {
    int N, D;
    DVector y, S;
    DMatrix z;
};

Problem randomProblem(int N, int D, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> nd;
    std::bernoulli_distribution carrier(0.3);
    // dvector and dmatrix take inclusive index bounds, so 0..N-1 gives N entries.
    Problem p{N, D, dvector(0, N - 1), dvector(0, N - 1), dmatrix(0, N - 1, 0, D - 1)};
    for (int i = 0; i < N; i++) {
        p.z[i][0] = 1.0;
        for (int d = 1; d < D; d++) p.z[i][d] = nd(rng);
        p.S[i] = carrier(rng) + carrier(rng);
        // True model: intercept 0.5, S effect 0.3, 0.7 on the first non-intercept covariate when D
        // > 1, and unit normal noise.
        p.y[i] = 0.5 + 0.3 * p.S[i] + (D > 1 ? 0.7 * p.z[i][1] : 0.0) + nd(rng);
    }
    return p;
}

// With withS, S is column 0 ahead of the z columns, so coef[0] and inv[0][0] refer to S.
std::vector<std::vector<double>> design(const Problem& p, bool withS) {
    std::vector<std::vector<double>> X(p.N);
    for (int i = 0; i < p.N; i++) {
        if (withS) X[i].push_back(p.S[i]);
        for (int d = 0; d < p.D; d++) X[i].push_back(p.z[i][d]);
    }
    return X;
}

// Copies the DVector's contiguous storage so it can be passed where std::vector is expected.
std::vector<double> vec(const DVector& v) { return std::vector<double>(v.data(), v.data() + v.size()); }

}  // namespace

// With f = (1, 1) and x = (1, 3) the mean is 2 and the squared deviations sum to 2; a result of 1
// shows the divisor is the total weight 2, not 1.
TEST(LeastSquares, VarDividesByTotalWeight) {
    std::vector<int> f{1, 1};
    const std::vector<double> x{1, 3};
    EXPECT_EQ(countWeightedVariance(f, x), 1.0);
    // Weights act as repeated values: (1, 3, 3, 3) has mean 2.5 and variance 0.75.
    f[1] = 3;
    EXPECT_DOUBLE_EQ(countWeightedVariance(f, x), 0.75);
}

TEST(LeastSquares, NullFitAgainstGsl) {
    for (int D : {1, 3}) {
        Problem p = randomProblem(40, D, 11 + D);
        const LeastSquaresNullFit null = fitLeastSquaresNull(vec(p.y), view(p.z));
        ASSERT_EQ(null.status, FactorStatus::Ok);
        const std::vector<double>& e = null.residuals;
        const Matrix& Iz = null.inverseCrossProduct;
        const double s2 = null.errorVariance;
        GslFit ref = gslFit(design(p, false), vec(p.y));
        // The error variance is RSS / N, not RSS / (N - D).
        EXPECT_NEAR(s2, ref.rss / p.N, 1e-12);
        for (int a = 0; a < D; a++)
            for (int b = 0; b < D; b++) EXPECT_NEAR(Iz(a, b), ref.inv[a][b], 1e-12);
        for (int i = 0; i < p.N; i++) {
            double fit = 0;
            for (int d = 0; d < D; d++) fit += ref.coef[d] * p.z[i][d];
            // Residuals must equal y minus the fitted values from the reference coefficients.
            EXPECT_NEAR(e[i], p.y[i] - fit, 1e-12);
        }
    }
}

// A design column of zeros makes z'z singular: the fit says so and
// stops there, where the program used to be stopped inside the inversion.
TEST(LeastSquares, NullFitOfASingularDesignIsSingular) {
    Problem p = randomProblem(30, 3, 4);
    // Column 2 becomes all zeros, so z has rank 2 and z'z cannot be inverted.
    for (int i = 0; i < p.N; i++) p.z[i][2] = 0.0;
    const LeastSquaresNullFit null = fitLeastSquaresNull(vec(p.y), view(p.z));
    EXPECT_EQ(null.status, FactorStatus::Singular);
    EXPECT_TRUE(null.residuals.empty());
    EXPECT_EQ(null.inverseCrossProduct.rows(), 0u);
}

TEST(LeastSquares, ScoreStatisticAgainstDirectSolve) {
    for (int D : {1, 3}) {
        Problem p = randomProblem(50, D, 3 + D);
        const LinearScore score = linearScoreTest(p.N, D, p.y, p.S, p.z);
        const double U = score.U, V = score.V, T = score.T, ev = score.errorVariance;
        GslFit yz = gslFit(design(p, false), vec(p.y));
        GslFit sz = gslFit(design(p, false), vec(p.S));  // S regressed on z
        double Uref = 0;
        for (int i = 0; i < p.N; i++) {
            double fit = 0;
            for (int d = 0; d < D; d++) fit += yz.coef[d] * p.z[i][d];
            // U is the sum over subjects of the null residual times S.
            Uref += (p.y[i] - fit) * p.S[i];
        }
        const double s2 = yz.rss / p.N;
        EXPECT_NEAR(ev, s2, 1e-12);
        EXPECT_NEAR(U, Uref, 1e-10);
        // V equals the residual sum of squares of S regressed on z, times s2.
        EXPECT_NEAR(V / (sz.rss * s2), 1.0, 1e-10);
        EXPECT_NEAR(T, Uref / std::sqrt(sz.rss * s2), 1e-10);
        // Regressing S on an intercept alone leaves S minus its mean, so the residual sum of
        // squares is the sum of squared deviations.
        if (D == 1) {  // intercept only: V = sum (S - mean S)^2 * s2
            double m = 0, ss = 0;
            for (int i = 0; i < p.N; i++) m += p.S[i] / p.N;
            for (int i = 0; i < p.N; i++) ss += (p.S[i] - m) * (p.S[i] - m);
            EXPECT_NEAR(V / (ss * s2), 1.0, 1e-12);
        }
    }
}

TEST(LeastSquares, EstimateAgainstDirectSolve) {
    Problem p = randomProblem(60, 3, 5);
    const EffectEstimate est = linearEffectEstimate(p.N, 3, p.y, p.S, p.z);
    const double b = est.estimate, se = est.standardError;
    GslFit full = gslFit(design(p, true), vec(p.y));
    EXPECT_NEAR(b, full.coef[0], 1e-12);
    // Standard error uses the full model's variance rss / N times the S diagonal entry of
    // (X'X)^-1.
    EXPECT_NEAR(se, std::sqrt(full.rss / p.N * full.inv[0][0]), 1e-12);
    // Wald and score statistics differ by the ratio of null and full variances.
    const LinearScore score = linearScoreTest(p.N, 3, p.y, p.S, p.z);
    const double T = score.T, s2null = score.errorVariance;
    // Squared Wald statistic equals T^2 times s2null / s2full, so the check ties the two routines
    // together with a looser tolerance.
    EXPECT_NEAR((b / se) * (b / se), T * T * s2null / (full.rss / p.N), 1e-9);
}

TEST(LeastSquares, ScoreInColumnSpaceIsUndefined) {
    Problem p = randomProblem(20, 2, 9);
    // S = 2 z1 + 1 lies in the span of (1, z1), so nothing of S is left after projecting out z.
    for (int i = 0; i < p.N; i++) p.S[i] = 2.0 * p.z[i][1] + 1.0;
    const LinearScore score = linearScoreTest(p.N, 2, p.y, p.S, p.z);
    const double V = score.V, T = score.T;
    EXPECT_NEAR(V, 0.0, 1e-10);
    // V is zero only up to rounding, so T may be infinite, NaN or merely huge; the check accepts
    // any of these.
    EXPECT_FALSE(std::isfinite(T) && std::fabs(T) < 1e6);
}
