/*
 * Checks the primary-trait score test, both computed directly and through a null model that is
 * built once by buildPrimNullModel and then applied to each gene by scoreTest_MLE_Prim_fromNull. U
 * is compared with a central difference of tdsLogLik. V is compared with the efficient information
 * taken from a numerical Hessian and from referenceV. Reuse must give results bit-identical to a
 * refit, and a warning or a numerical exit raised while building the null model must appear again
 * on every reused call.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "numeric/linalg.h"
#include "stats/least_squares.h"
#include "stats/score_mle_prim.h"
#include "stats/tds_problem.h"

namespace {

// Column 0 holds the burden g and columns 1..p hold the covariates z, so the tested effect comes
// first, as the indexing in referenceV and theta assumes.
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
    // m counts burden plus covariate coefficients, K adds sigma11 and the n1 support masses, and L
    // = K - 1 is the size after the constraint. For example, p = 3 and n1 = 12 give m = 4, K = 17
    // and L = 16.
    const int m = P.p + 1, K = m + 1 + P.n1, L = K - 1;
    DMatrix GZ = fullDesign(P), Q1, J;
    // Q1 is the K x K information at the null fit, and constrainSupport reduces it to J. J is read
    // with 1-based indices, so J[1][1] is the burden entry and J[a+1][b+1] for a, b in 1..L-1 is
    // the nuisance block.
    louisInformation(P.n, P.n10, P.n1, m, P.c10, P.y10, GZ, nullFit, true, Q1);
    constrainSupport(Q1, K, m + 1, J);
    // F22 is filled only at indices 1..L-1, which is how invv(F22, L-1) is used here; row and
    // column 0 stay unused.
    DMatrix F22 = dmatrix(0, L - 1, 0, L - 1);
    for (int a = 1; a < L; a++)
        for (int b = 1; b < L; b++) F22[a][b] = J[a + 1][b + 1];
    invv(F22, L - 1);
    double quad = 0;
    for (int a = 1; a < L; a++)
        for (int b = 1; b < L; b++) quad += J[1][a + 1] * F22[a][b] * J[1][b + 1];
    // Schur complement J11 - J12 F22^-1 J21: the burden information after adjusting for every
    // nuisance parameter.
    return J[1][1] - quad;
}

}  // namespace

// makeTdsProblem is called with 0 as its second argument. The likelihood score should then equal
// the least-squares score sum(e_i g_i) / s2 built from the residuals of y10 on z.
TEST(ScoreMlePrim, NoNonSequencedSubjects) {
    TdsProblem P = makeTdsProblem(25, 0, 3, 4);
    double U, V, T;
    int conv;
    scoreTest_MLE_Prim(P.n, P.n10, P.n1, P.p, P.c10, P.y10, P.g, P.z, U, V, T, conv);
    DVector e = dvector(0, P.n1 - 1);
    DMatrix Iz = dmatrix(0, P.p - 1, 0, P.p - 1);
    double s2;
    score_yz_quanTrait(P.n1, P.p, P.y10, P.z, e, s2, Iz);
    double Uref = 0;
    for (int i = 0; i < P.n1; i++) Uref += e[i] * P.g[i];
    EXPECT_NEAR(U, Uref / s2, 1e-10);
    // The fit is expected to finish within two iterations.
    EXPECT_LE(conv, 2);
    EXPECT_NEAR(T, U / std::sqrt(V), 1e-15);
    EXPECT_GT(V, 0.0);
}

TEST(ScoreMlePrim, ScoreAndInformationAgainstNumericalDerivatives) {
    // n1 = 12: F22 inverted whole; n1 = 30: structured (Woodbury) form.
    for (unsigned seed : {2u, 9u, 30u}) {
        // Seeds 2 and 9 give n1 = 12 with p = 2 and p = 3; seed 30 gives n1 = 30 with p = 2.
        TdsProblem P = makeTdsProblem(seed == 30u ? 30 : 12, 70, 2 + seed % 2, seed, 0.0);
        const PrimNullModel null = buildPrimNullModel(P.n, P.n10, P.n1, P.p, P.c10, P.y10, P.z, 1e-13);
        ASSERT_TRUE(null.fit.converged);
        EXPECT_EQ(null.structured, seed == 30u);
        double U, V, T;
        int conv;
        scoreTest_MLE_Prim_fromNull(null, P.g, U, V, T, conv);

        // Parameters of the full design at the null fit: beta = 0.
        const int m = P.p + 1;
        DMatrix GZ = fullDesign(P);
        // The order of theta is beta (0 under the null), eta, sigma11, then only the first n1 - 1
        // masses, matching L = K - 1 in referenceV.
        std::vector<double> theta{0.0};
        for (int d = 0; d < P.p; d++) theta.push_back(null.fit.eta[d]);
        theta.push_back(null.fit.sigma11);
        std::vector<double> q(null.fit.qm.data(), null.fit.qm.data() + P.n1);
        for (int i = 0; i < P.n1 - 1; i++) theta.push_back(q[i]);

        const double h = 1e-5;
        // Only the coefficient block is perturbed, and only beta moves by plus or minus h. sigma11
        // and q are passed separately at their null values.
        std::vector<double> ep(theta.begin(), theta.begin() + m), em = ep;
        ep[0] = h;
        em[0] = -h;
        const double dl = (tdsLogLik(P, GZ, m, ep, null.fit.sigma11, q) -
                           tdsLogLik(P, GZ, m, em, null.fit.sigma11, q)) / (2 * h);
        // The central difference has O(h^2) error, about 1e-10, well inside the 1e-6 tolerance.
        EXPECT_NEAR(U / dl, 1.0, 1e-6);
        EXPECT_NEAR(tdsFreeGradient(P, GZ, m, theta)[0] / U, 1.0, 1e-9);

        // Efficient information from the numerical Hessian.
        const auto H = tdsNumericalInformation(P, GZ, m, theta);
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

// The same null model serves three burdens. Refit and reuse must agree exactly, not just within a
// tolerance.
TEST(ScoreMlePrim, ReuseIsBitIdenticalToRefit) {
    TdsProblem P = makeTdsProblem(20, 150, 3, 17);
    const PrimNullModel null = buildPrimNullModel(P.n, P.n10, P.n1, P.p, P.c10, P.y10, P.z);
    EXPECT_TRUE(primNullModelMatches(null, P.n, P.n10, P.n1, P.p, P.c10, P.y10, P.z));
    for (int gene = 0; gene < 3; gene++) {
        // Gene 0 puts 1.0 on every third subject; gene 1 puts 2.0 where (i + 1) % 4 == 0; gene 2
        // puts 1.0 where (i + 2) % 5 == 0.
        for (int i = 0; i < P.n1; i++) P.g[i] = (i + gene) % (gene + 3) == 0 ? 1.0 + gene % 2 : 0.0;
        double U1, V1, T1, U2, V2, T2;
        int c1, c2;
        scoreTest_MLE_Prim(P.n, P.n10, P.n1, P.p, P.c10, P.y10, P.g, P.z, U1, V1, T1, c1);
        scoreTest_MLE_Prim_fromNull(null, P.g, U2, V2, T2, c2);
        EXPECT_EQ(U1, U2);
        EXPECT_EQ(V1, V2);
        EXPECT_EQ(T1, T2);
        EXPECT_EQ(c1, c2);
        EXPECT_NEAR(V1 / referenceV(P, null.fit), 1.0, 1e-10);
    }
    // primNullModelMatches must detect a change as small as 1e-9 in one trait value, and a change
    // in one covariate entry.
    DVector y = P.y10;
    y[P.n10 - 1] += 1e-9;
    EXPECT_FALSE(primNullModelMatches(null, P.n, P.n10, P.n1, P.p, P.c10, y, P.z));
    DMatrix z = P.z;
    z[0][1] += 1;
    EXPECT_FALSE(primNullModelMatches(null, P.n, P.n10, P.n1, P.p, P.c10, P.y10, z));
}

TEST(ScoreMlePrim, StructuredNuisanceInverseAgreesWithWholeMatrix) {
    for (unsigned seed : {1u, 2u, 3u}) {
        // n1 is 90, 120 and 150, all large enough that the null model is expected to use the
        // structured form.
        TdsProblem P = makeTdsProblem(60 + 30 * int(seed), 300, 2 + seed % 2, seed, 0.4, seed == 3u ? 25.0 : 4.0);
        const PrimNullModel null = buildPrimNullModel(P.n, P.n10, P.n1, P.p, P.c10, P.y10, P.z);
        ASSERT_TRUE(null.structured);
        for (int gene = 0; gene < 3; gene++) {
            for (int i = 0; i < P.n1; i++) P.g[i] = (i * 7 + gene) % (gene + 4) == 0 ? 1.0 : 0.0;
            double U, V, T;
            int conv;
            scoreTest_MLE_Prim_fromNull(null, P.g, U, V, T, conv);
            // The tolerance is looser than in the small cases (1e-8 against 1e-10), since n1 is
            // larger here.
            EXPECT_NEAR(V / referenceV(P, null.fit), 1.0, 1e-8);
        }
    }
}

// With g all zero there is no score and no information, so T = 0 / 0 is NaN rather than an error.
TEST(ScoreMlePrim, ZeroBurdenGivesUndefinedStatistic) {
    TdsProblem P = makeTdsProblem(15, 40, 2, 6);
    for (int i = 0; i < P.n1; i++) P.g[i] = 0.0;
    double U, V, T;
    int conv;
    scoreTest_MLE_Prim(P.n, P.n10, P.n1, P.p, P.c10, P.y10, P.g, P.z, U, V, T, conv);
    EXPECT_EQ(U, 0.0);
    EXPECT_EQ(V, 0.0);
    EXPECT_TRUE(std::isnan(T));
}

TEST(ScoreMlePrim, ReusedNonConvergedFitWarnsPerGene) {
    TdsProblem P = makeTdsProblem(8, 20, 2, 3);
    testing::internal::CaptureStdout();
    // A tolerance of 0.0 keeps the null fit from converging. Building the model must print
    // nothing; the warning is printed instead by each per-gene call.
    const PrimNullModel null = buildPrimNullModel(P.n, P.n10, P.n1, P.p, P.c10, P.y10, P.z, 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (int gene = 0; gene < 2; gene++) {
        double U, V, T;
        int conv;
        testing::internal::CaptureStdout();
        scoreTest_MLE_Prim_fromNull(null, P.g, U, V, T, conv);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nEM_quan Warning: EM iteration NOT converge!\n");
        // 2000 is the iteration count the non-converged fit reports; T stays finite.
        EXPECT_EQ(conv, 2000);
        EXPECT_TRUE(std::isfinite(T));
    }
}

// The singular design does not throw while the null model is built, since that call sits outside
// the try. Each reused call must throw the same NumericalExit, and so must a direct call.
TEST(ScoreMlePrim, SingularNullDesignExitIsReplayedPerCall) {
    TdsProblem P = makeTdsProblem(8, 20, 3, 3);
    for (int i = 0; i < P.n1; i++) P.z[i][2] = 0.0;  // an all-zero covariate column
    const PrimNullModel null = buildPrimNullModel(P.n, P.n10, P.n1, P.p, P.c10, P.y10, P.z);
    double U, V, T;
    int conv;
    for (int k = 0; k < 2; k++) {
        try {
            scoreTest_MLE_Prim_fromNull(null, P.g, U, V, T, conv);
            FAIL();
        } catch (const NumericalExit& e) {
            EXPECT_EQ(e.detail(), "Sigmatrix in ludcmp");
        }
    }
    EXPECT_THROW(scoreTest_MLE_Prim(P.n, P.n10, P.n1, P.p, P.c10, P.y10, P.g, P.z, U, V, T, conv),
                 NumericalExit);
}
