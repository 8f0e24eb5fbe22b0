/*
 * Checks the one-column burden score test of the primary trait, both fitted per call through
 * primaryScoreTest and reused through buildPrimaryNullModel and primaryScoreTestFromNull.
 * References are the least-squares score when no subjects are non-sequenced, numerical derivatives
 * of the log-likelihood, and the whole constrained information matrix with its nuisance block
 * inverted in referenceV. Further tests cover bit-identical reuse, detection of a changed sample
 * by primaryNullModelMatches, a zero burden, a non-converged fit and a singular design.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "numeric/linalg.h"
#include "stats/least_squares.h"
#include "stats/primary_burden_score.h"
#include "stats/tds_problem.h"
#include "support/em_tds_reference.h"

namespace {

// The full design puts the burden g in column 0 and the p covariates after it.
DMatrix fullDesign(const TdsProblem& P) {
    DMatrix GZ = dmatrix(0, P.n1 - 1, 0, P.p);
    for (int i = 0; i < P.n1; i++) {
        GZ[i][0] = P.g[i];
        for (int d = 0; d < P.p; d++) GZ[i][d + 1] = P.z[i][d];
    }
    return GZ;
}

// Straightforward efficient information: the whole K x K constrained
// information for the design (g, z), F22 cut out and inverted.
double referenceV(const TdsProblem& P, const TdsFit& nullFit) {
    // With m = p + 1 coefficients, the variance and n1 probabilities, K = m + 1 + n1;
    // constrainSupport leaves L = K - 1 parameters, indexed 1-based with the burden at 1.
    const int m = P.p + 1, K = m + 1 + P.n1, L = K - 1;
    const DMatrix J = constrainSupport(louisInformation(tdsSampleOf(P, fullDesign(P), m), nullFit, true),
                                       K, m + 1);
    DMatrix F22 = dmatrix(0, L - 1, 0, L - 1);
    for (int a = 1; a < L; a++)
        for (int b = 1; b < L; b++) F22[a][b] = J[a + 1][b + 1];
    invv(F22, L - 1);
    double quad = 0;
    for (int a = 1; a < L; a++)
        for (int b = 1; b < L; b++) quad += J[1][a + 1] * F22[a][b] * J[1][b + 1];
    // Efficient information for the burden: J11 minus J12 F22^-1 J21.
    return J[1][1] - quad;
}

}  // namespace

TEST(ScoreMlePrim, NoNonSequencedSubjects) {
    TdsProblem P = makeTdsProblem(25, 0, 3, 4);
    const ScoreTestResult r = primaryScoreTest(tdsSampleOf(P), P.g);
    ASSERT_TRUE(r.status.ok());
    const double U = r.U, V = r.V, T = r.T;
    const LeastSquaresNullFit null = fitLeastSquaresNull(P.n1, P.p, P.y10, P.z);
    double Uref = 0;
    // The reference score is the sum of the least-squares residuals times g, divided by the error
    // variance.
    for (int i = 0; i < P.n1; i++) Uref += null.residuals[i] * P.g[i];
    EXPECT_NEAR(U, Uref / null.errorVariance, 1e-10);
    ASSERT_TRUE(r.em);
    // With no non-sequenced subjects the EM has nothing to impute and stops within two iterations.
    EXPECT_LE(r.em->iterations, 2);
    EXPECT_NEAR(T, U / std::sqrt(V), 1e-15);
    EXPECT_GT(V, 0.0);
}

TEST(ScoreMlePrim, ScoreAndInformationAgainstNumericalDerivatives) {
    // n1 = 12: F22 inverted whole; n1 = 30: structured (Woodbury) form.
    for (unsigned seed : {2u, 9u, 30u}) {
        // Seed 30 gives n1 = 30 and the structured nuisance form; the other seeds give n1 = 12 and
        // the whole inverse. p alternates between 2 and 3.
        TdsProblem P = makeTdsProblem(seed == 30u ? 30 : 12, 70, 2 + seed % 2, seed, 0.0);
        const PrimaryNullModel null = buildPrimaryNullModel(tdsSampleOf(P), 1e-13);
        ASSERT_TRUE(null.fit.em.converged);
        EXPECT_EQ(null.structured, seed == 30u);
        const ScoreTestResult r = primaryScoreTestFromNull(null, P.g);
        const double U = r.U, V = r.V;

        // Parameters of the full design at the null fit: beta = 0.
        const int m = P.p + 1;
        DMatrix GZ = fullDesign(P);
        // theta lists beta = 0, the covariate effects, the variance and the first n1 - 1
        // probabilities; the last probability is fixed by the sum.
        std::vector<double> theta{0.0};
        for (int d = 0; d < P.p; d++) theta.push_back(null.fit.eta[d]);
        theta.push_back(null.fit.sigma11);
        std::vector<double> q(null.fit.qm.data(), null.fit.qm.data() + P.n1);
        for (int i = 0; i < P.n1 - 1; i++) theta.push_back(q[i]);

        const double h = 1e-5;
        std::vector<double> ep(theta.begin(), theta.begin() + m), em = ep;
        ep[0] = h;
        em[0] = -h;
        // Central difference in beta alone with step 1e-5, the other parameters held at the null
        // fit.
        const double dl = (tdsLogLik(P, GZ, m, ep, null.fit.sigma11, q) -
                           tdsLogLik(P, GZ, m, em, null.fit.sigma11, q)) / (2 * h);
        EXPECT_NEAR(U / dl, 1.0, 1e-6);
        EXPECT_NEAR(tdsFreeGradient(P, GZ, m, theta)[0] / U, 1.0, 1e-9);

        // Efficient information from the numerical Hessian.
        const auto H = tdsNumericalInformation(P, GZ, m, theta);
        // F22 reuses the Hessian's indices 1..L-1 and leaves index 0 unused, as invv expects
        // 1-based storage.
        const int L = int(H.size());
        DMatrix F22 = dmatrix(0, L - 1, 0, L - 1);
        for (int a = 1; a < L; a++)
            for (int b = 1; b < L; b++) F22[a][b] = H[a][b];
        invv(F22, L - 1);
        double quad = 0;
        for (int a = 1; a < L; a++)
            for (int b = 1; b < L; b++) quad += H[0][a] * F22[a][b] * H[0][b];
        EXPECT_NEAR(V / (H[0][0] - quad), 1.0, 1e-6);

        // The reused-nuisance form against the whole-matrix computation.
        EXPECT_NEAR(V / referenceV(P, null.fit), 1.0, 1e-10);
    }
}

TEST(ScoreMlePrim, ReuseIsBitIdenticalToRefit) {
    TdsProblem P = makeTdsProblem(20, 150, 3, 17);
    const PrimaryNullModel null = buildPrimaryNullModel(tdsSampleOf(P));
    EXPECT_TRUE(primaryNullModelMatches(null, tdsSampleOf(P)));
    for (int gene = 0; gene < 3; gene++) {
        for (int i = 0; i < P.n1; i++) P.g[i] = (i + gene) % (gene + 3) == 0 ? 1.0 + gene % 2 : 0.0;
        const ScoreTestResult r1 = primaryScoreTest(tdsSampleOf(P), P.g);
        const ScoreTestResult r2 = primaryScoreTestFromNull(null, P.g);
        EXPECT_EQ(r1.U, r2.U);
        EXPECT_EQ(r1.V, r2.V);
        EXPECT_EQ(r1.T, r2.T);
        ASSERT_TRUE(r1.em && r2.em);
        EXPECT_EQ(r1.em->iterations, r2.em->iterations);
        EXPECT_NEAR(r1.V / referenceV(P, null.fit), 1.0, 1e-10);
    }
    TdsSample changed = tdsSampleOf(P);
    // A change of 1e-9 in one outcome, or of 1 in one covariate, must be enough for the stored
    // null model to stop matching.
    changed.y10[P.n10 - 1] += 1e-9;
    EXPECT_FALSE(primaryNullModelMatches(null, changed));
    changed = tdsSampleOf(P);
    changed.z[0][1] += 1;
    EXPECT_FALSE(primaryNullModelMatches(null, changed));
}

TEST(ScoreMlePrim, StructuredNuisanceInverseAgreesWithWholeMatrix) {
    for (unsigned seed : {1u, 2u, 3u}) {
        // n1 is 90, 120 or 150, all large enough for the structured form.
        TdsProblem P = makeTdsProblem(60 + 30 * int(seed), 300, 2 + seed % 2, seed, 0.4, seed == 3u ? 25.0 : 4.0);
        const PrimaryNullModel null = buildPrimaryNullModel(tdsSampleOf(P));
        ASSERT_TRUE(null.structured);
        for (int gene = 0; gene < 3; gene++) {
            for (int i = 0; i < P.n1; i++) P.g[i] = (i * 7 + gene) % (gene + 4) == 0 ? 1.0 : 0.0;
            const ScoreTestResult r = primaryScoreTestFromNull(null, P.g);
            EXPECT_NEAR(r.V / referenceV(P, null.fit), 1.0, 1e-8);
        }
    }
}

TEST(ScoreMlePrim, ZeroBurdenGivesUndefinedStatistic) {
    TdsProblem P = makeTdsProblem(15, 40, 2, 6);
    for (int i = 0; i < P.n1; i++) P.g[i] = 0.0;
    const ScoreTestResult r = primaryScoreTest(tdsSampleOf(P), P.g);
    EXPECT_TRUE(r.status.ok());
    EXPECT_EQ(r.U, 0.0);
    EXPECT_EQ(r.V, 0.0);
    // U and V are both 0, so T = U / sqrt(V) is 0/0.
    EXPECT_TRUE(std::isnan(r.T));
}

// Every gene scored from a reused null model carries the null fit's warning,
// as a refit would; nothing is printed here (the runner prints it).
TEST(ScoreMlePrim, ReusedNonConvergedFitWarnsPerGene) {
    TdsProblem P = makeTdsProblem(8, 20, 2, 3);
    testing::internal::CaptureStdout();
    // A tolerance of 0 keeps the EM running to its limit of 2000 iterations, so the fit never
    // converges.
    const PrimaryNullModel null = buildPrimaryNullModel(tdsSampleOf(P), 0.0);
    for (int gene = 0; gene < 2; gene++) {
        const ScoreTestResult r = primaryScoreTestFromNull(null, P.g);
        EXPECT_TRUE(r.status.ok());
        ASSERT_EQ(r.status.warnings.size(), 1u);
        EXPECT_EQ(r.status.warnings[0], StatsWarning::EmNotConverged);
        ASSERT_TRUE(r.em);
        EXPECT_EQ(r.em->iterations, 2000);
        EXPECT_FALSE(r.em->converged);
        EXPECT_TRUE(std::isfinite(r.T));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ScoreMlePrim, SingularNullDesignExitIsReplayedPerCall) {
    TdsProblem P = makeTdsProblem(8, 20, 3, 3);
    // The zero column makes the covariate design singular, so building the null model records a
    // failure and each call returns it.
    for (int i = 0; i < P.n1; i++) P.z[i][2] = 0.0;  // an all-zero covariate column
    const PrimaryNullModel null = buildPrimaryNullModel(tdsSampleOf(P));
    for (int k = 0; k < 2; k++) {
        const ScoreTestResult r = primaryScoreTestFromNull(null, P.g);
        ASSERT_FALSE(r.status.ok());
        EXPECT_EQ(r.status.failure->detail(), "Sigmatrix in ludcmp");
        EXPECT_EQ(r.status.failure->cause(), NumericalExit::Cause::SingularMatrix);
    }
    EXPECT_FALSE(primaryScoreTest(tdsSampleOf(P), P.g).status.ok());
}
