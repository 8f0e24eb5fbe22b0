#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/errors.h"
#include "numeric/linalg.h"
#include "support/least_squares_reference.h"
#include "stats/em_tds.h"
#include "support/em_tds_reference.h"
#include "stats/least_squares.h"
#include "stats/tds_problem.h"

namespace {

std::vector<double> freeTheta(const TdsFit& fit, int n1) {
    std::vector<double> th(fit.eta.data(), fit.eta.data() + fit.m);
    th.push_back(fit.sigma11);
    for (int i = 0; i < n1 - 1; i++) th.push_back(fit.qm[i]);
    return th;
}

// Max over entries of |a - b| relative to the largest entry of b in the same row or column.
void expectMatrixNear(const DMatrix& J1based, const std::vector<std::vector<double>>& ref, double rel) {
    const size_t L = ref.size();
    for (size_t a = 0; a < L; a++)
        for (size_t b = 0; b < L; b++) {
            const double scale = std::sqrt(std::fabs(ref[a][a] * ref[b][b]));
            EXPECT_NEAR(J1based[a + 1][b + 1], ref[a][b], rel * scale) << a << "," << b;
        }
}

}  // namespace

TEST(EmTds, NoNonSequencedSubjectsIsOrdinaryLeastSquares) {
    TdsProblem P = makeTdsProblem(30, 0, 3, 21);
    ASSERT_EQ(P.n10, P.n1);
    const PrimaryFullFit full = fitPrimaryWithBurden(tdsSampleOf(P), P.g);
    ASSERT_TRUE(full.status.ok());
    const DVector& est = full.estimate;
    ASSERT_TRUE(full.em);
    EXPECT_LE(full.em->iterations, 2);
    const EffectEstimate ls = linearEffectEstimate(P.n1, P.p, P.y10, P.g, P.z);
    EXPECT_NEAR(est[0], ls.estimate, 1e-12);
    // sigma^2 is the full-model RSS / n1, which is se^2 / [(X'X)^-1]_00 ... check
    // it through the residuals of the EM coefficients instead.
    double rss = 0;
    for (int i = 0; i < P.n1; i++) {
        double mu = est[0] * P.g[i];
        for (int d = 0; d < P.p; d++) mu += est[d + 1] * P.z[i][d];
        rss += (P.y10[i] - mu) * (P.y10[i] - mu);
    }
    EXPECT_NEAR(est[P.p + 1], rss / P.n1, 1e-12);

    const TdsFit fit = fitTdsEm(tdsSampleOf(P));
    for (int i = 0; i < P.n1; i++) EXPECT_EQ(fit.qm[i], 1.0 / P.n1);
    const LeastSquaresNullFit null = nullFitOf(P.n1, P.p, P.y10, P.z);
    EXPECT_NEAR(fit.sigma11, null.errorVariance, 1e-12);
    for (int i = 0; i < P.n1; i++) EXPECT_NEAR(P.y10[i] - fit.etaW[i], null.residuals[i], 1e-12);
}

TEST(EmTds, FitIsStationaryPointOfLikelihood) {
    TdsProblem P = makeTdsProblem(12, 60, 2, 5);
    DMatrix GZ = fullDesign(P);
    const TdsFit fit = fitTdsEm(tdsSampleOf(P, GZ, P.p + 1), 1e-13);
    ASSERT_TRUE(fit.em.converged);
    const auto grad = tdsFreeGradient(P, GZ, P.p + 1, freeTheta(fit, P.n1));
    for (double gr : grad) EXPECT_NEAR(gr, 0.0, 1e-7);
    double qs = 0;
    for (int i = 0; i < P.n1; i++) qs += fit.qm[i];
    EXPECT_NEAR(qs, 1.0, 1e-14);
}

TEST(EmTds, LouisInformationMatchesNumericalHessian) {
    for (unsigned seed : {5u, 8u}) {
        TdsProblem P = makeTdsProblem(12, 60, 2 + seed % 2, seed);
        const int m = P.p + 1, K = m + 1 + P.n1;
        DMatrix GZ = fullDesign(P);
        const TdsSample full = tdsSampleOf(P, GZ, m);
        const TdsFit fit = fitTdsEm(full, 1e-13);
        const auto ref = tdsNumericalInformation(P, GZ, m, freeTheta(fit, P.n1));
        for (bool cross : {false, true}) {  // cross terms vanish at the full maximum
            const DMatrix Q1 = louisInformation(full, fit, cross);
            for (int a = 0; a < K; a++)
                for (int b = 0; b < K; b++) ASSERT_EQ(Q1[a][b], Q1[b][a]);
            const DMatrix J = constrainSupport(Q1, K, m + 1);
            expectMatrixNear(J, ref, 1e-6);
        }

        // The covariance is the leading block of the inverse of the whole information.
        const PrimaryFullFit primary = fitPrimaryWithBurden(tdsSampleOf(P), P.g, 1e-13);
        ASSERT_TRUE(primary.status.ok());
        const DVector& est = primary.estimate;
        const DMatrix& cov = primary.covariance;
        const int L = K - 1;
        DMatrix inv = dmatrix(0, L, 0, L);
        for (int a = 0; a < L; a++)
            for (int b = 0; b < L; b++) inv[a + 1][b + 1] = ref[a][b];
        invv(inv, L);
        for (int a = 0; a <= m; a++) {
            EXPECT_NEAR(est[a], a < m ? fit.eta[a] : fit.sigma11, 1e-15);
            for (int b = 0; b <= m; b++)
                EXPECT_NEAR(cov[a][b], inv[a + 1][b + 1],
                            1e-6 * std::sqrt(inv[a + 1][a + 1] * inv[b + 1][b + 1]));
        }
        EXPECT_GT(cov[0][0], 0.0);
    }
}

TEST(EmTds, DefaultToleranceAndIterationCount) {
    TdsProblem P = makeTdsProblem(12, 60, 2, 5);
    const TdsFit loose = fitTdsEm(tdsSampleOf(P));
    const TdsFit tight = fitTdsEm(tdsSampleOf(P), 1e-10);
    EXPECT_TRUE(loose.em.converged);
    EXPECT_GT(loose.em.iterations, 1);
    EXPECT_GT(tight.em.iterations, loose.em.iterations);
    EXPECT_NEAR(loose.sigma11, tight.sigma11, 1e-3);
}

// Non-convergence is data: the fit prints nothing and says it stopped at the
// iteration limit; the full-model fit carries the warning in its status (the
// runner prints it, gene_trouble_test).
TEST(EmTds, NonConvergenceIsReportedNotPrinted) {
    TdsProblem P = makeTdsProblem(8, 20, 2, 3);
    testing::internal::CaptureStdout();
    const TdsFit fit = fitTdsEm(tdsSampleOf(P), 0.0);
    const PrimaryFullFit full = fitPrimaryWithBurden(tdsSampleOf(P), P.g, 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(fit.em.iterations, 2000);
    EXPECT_FALSE(fit.em.converged);
    ASSERT_TRUE(full.em);
    EXPECT_EQ(full.em->iterations, 2000);
    EXPECT_FALSE(full.em->converged);
    EXPECT_TRUE(full.status.ok());
    ASSERT_EQ(full.status.warnings.size(), 1u);
    EXPECT_EQ(full.status.warnings[0], StatsWarning::EmNotConverged);
}

// A numerical failure is data too, placed before the warning when the EM
// itself fails (a design column of zeros makes its M-step singular).
TEST(EmTds, SingularFitIsReportedAsFailure) {
    TdsProblem P = makeTdsProblem(8, 20, 2, 3);
    DVector zero = dvector(0, P.n1 - 1);
    const PrimaryFullFit full = fitPrimaryWithBurden(tdsSampleOf(P), zero);
    ASSERT_FALSE(full.status.ok());
    EXPECT_EQ(full.status.failure->cause(), NumericalExit::Cause::SingularMatrix);
    EXPECT_EQ(full.status.warningsBeforeFailure, 0u);
    EXPECT_TRUE(full.status.warnings.empty());
    EXPECT_FALSE(full.em);
}

TEST(EmTds, SchurCovarianceAgreesWithWholeMatrixInverse) {
    for (unsigned seed : {1u, 2u, 3u}) {
        // Few distinct non-sequenced values, then many (n0 near n1).
        TdsProblem P = makeTdsProblem(40 + 30 * int(seed), 300, 2 + seed % 2, seed, 0.4, seed == 3u ? 25.0 : 4.0);
        const int n0 = P.n10 - P.n1;
        ASSERT_LT(n0 + 1, P.n1 - 1);  // the Woodbury path
        const int m = P.p + 1, K = m + 1 + P.n1;
        DMatrix GZ = fullDesign(P);
        const TdsSample full = tdsSampleOf(P, GZ, m);
        const TdsFit fit = fitTdsEm(full);
        for (bool cross : {false, true}) {
            DMatrix J = constrainSupport(louisInformation(full, fit, cross), K, m + 1);
            invv(J, K - 1);
            const DMatrix omega = tdsCovarianceLeading(full, fit, cross);
            for (int a = 0; a <= m; a++)
                for (int b = 0; b <= m; b++)
                    EXPECT_NEAR(omega[a][b], J[a + 1][b + 1],
                                1e-8 * std::sqrt(J[a + 1][a + 1] * J[b + 1][b + 1]));
        }
    }
}

TEST(EmTds, CovarianceMatchesNumericalHessianOnWoodburyPath) {
    TdsProblem P = makeTdsProblem(30, 60, 2, 13);
    ASSERT_LT(P.n10 - P.n1 + 1, P.n1 - 1);
    const int m = P.p + 1, K = m + 1 + P.n1, L = K - 1;
    const PrimaryFullFit primary = fitPrimaryWithBurden(tdsSampleOf(P), P.g, 1e-13);
    ASSERT_TRUE(primary.status.ok());
    const DMatrix& cov = primary.covariance;
    DMatrix GZ = fullDesign(P);
    const TdsFit fit = fitTdsEm(tdsSampleOf(P, GZ, m), 1e-13);
    const auto ref = tdsNumericalInformation(P, GZ, m, freeTheta(fit, P.n1));
    DMatrix inv = dmatrix(0, L, 0, L);
    for (int a = 0; a < L; a++)
        for (int b = 0; b < L; b++) inv[a + 1][b + 1] = ref[a][b];
    invv(inv, L);
    for (int a = 0; a <= m; a++)
        for (int b = 0; b <= m; b++)
            EXPECT_NEAR(cov[a][b], inv[a + 1][b + 1], 1e-6 * std::sqrt(inv[a + 1][a + 1] * inv[b + 1][b + 1]));
}

// The optimised E-step (array exponentials, row sums in lanes) follows the
// iteration path of the straightforward EM: same iteration count, and every
// fitted quantity within 1e-12 relative, on problems of various shapes (sizes
// off the vector width, no or one non-sequenced value, many distinct values,
// the full design with the burden score, and a fit stopped at 2000 iterations).
TEST(EmTds, OptimisedEStepFollowsReferencePath) {
    struct Case { int n1, nonSeq, p; unsigned seed; double scale; bool full; double tol; };
    const Case cases[] = {
        {13, 70, 2, 1, 4.0, false, 1e-4},   {37, 300, 3, 2, 4.0, true, 1e-4},
        {64, 400, 2, 3, 20.0, true, 1e-4},  {203, 900, 3, 4, 4.0, true, 1e-4},
        {50, 600, 2, 5, 1000.0, true, 1e-4},  // n0 near n1: many distinct values
        {21, 0, 2, 6, 4.0, true, 1e-4},     {9, 1, 2, 7, 4.0, false, 1e-4},
        {30, 150, 3, 8, 4.0, true, 1e-9},   {8, 20, 2, 3, 4.0, false, 0.0},  // 2000 iterations
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n1 " + std::to_string(c.n1) + " seed " + std::to_string(c.seed));
        TdsProblem P = makeTdsProblem(c.n1, c.nonSeq, c.p, c.seed, 0.4, c.scale);
        const DMatrix x = c.full ? fullDesign(P) : P.z;
        const int m = c.full ? P.p + 1 : P.p;
        const TdsFit fit = fitTdsEm(tdsSampleOf(P, x, m), c.tol);
        const TdsFit ref = fitTdsEmReference(tdsSampleOf(P, x, m), c.tol);
        ASSERT_EQ(fit.em.iterations, ref.em.iterations);
        EXPECT_EQ(fit.em.converged, ref.em.converged);
        auto near = [](double a, double b, double scale) { EXPECT_NEAR(a, b, 1e-12 * scale); };
        near(fit.sigma11, ref.sigma11, ref.sigma11);
        double etaScale = 0;
        for (int d = 0; d < m; d++) etaScale = std::max(etaScale, std::fabs(ref.eta[d]));
        for (int d = 0; d < m; d++) near(fit.eta[d], ref.eta[d], etaScale);
        for (int i = 0; i < P.n1; i++) {
            near(fit.qm[i], ref.qm[i], ref.qm[i]);
            near(fit.etaW[i], ref.etaW[i], std::max(std::fabs(ref.etaW[i]), etaScale));
        }
        for (int t = 0; t < P.n10 - P.n1; t++)
            for (int i = 0; i < P.n1; i++) near(fit.phi0[t][i], ref.phi0[t][i], P.c10[P.n1 + t]);
    }
}

// The E-step split over threads (rows apart, then each column's sums over the
// rows in order) gives the one-thread fit bit for bit, so a run's numbers do
// not depend on its thread count.
TEST(EmTds, ThreadedEStepIsTheOneThreadFitBitForBit) {
    struct Case { int n1, nonSeq, p; unsigned seed; bool full; double tol; };
    const Case cases[] = {{37, 300, 3, 2, true, 1e-4}, {203, 900, 3, 4, false, 1e-4},
                          {9, 1, 2, 7, false, 1e-4}, {8, 20, 2, 3, false, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("n1 " + std::to_string(c.n1) + " seed " + std::to_string(c.seed));
        TdsProblem P = makeTdsProblem(c.n1, c.nonSeq, c.p, c.seed);
        const DMatrix x = c.full ? fullDesign(P) : P.z;
        const int m = c.full ? P.p + 1 : P.p;
        const TdsFit one = fitTdsEm(tdsSampleOf(P, x, m), c.tol);
        for (const int threads : {2, 3}) {
            const TdsFit many = fitTdsEm(tdsSampleOf(P, x, m), c.tol, threads);
            ASSERT_EQ(many.em.iterations, one.em.iterations);
            EXPECT_EQ(many.em.converged, one.em.converged);
            EXPECT_EQ(many.sigma11, one.sigma11);
            for (int d = 0; d < m; d++) EXPECT_EQ(many.eta[d], one.eta[d]);
            for (int i = 0; i < P.n1; i++) {
                EXPECT_EQ(many.qm[i], one.qm[i]);
                EXPECT_EQ(many.etaW[i], one.etaW[i]);
            }
            for (int t = 0; t < P.n10 - P.n1; t++)
                for (int i = 0; i < P.n1; i++) EXPECT_EQ(many.phi0[t][i], one.phi0[t][i]);
        }
    }
}
