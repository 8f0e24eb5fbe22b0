#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "numeric/linalg.h"
#include "stats/least_squares.h"
#include "stats/primary_likelihood_engine.h"
#include "stats/tds_problem.h"
#include "support/em_tds_reference.h"
#include "support/least_squares_reference.h"

namespace {

// Straightforward efficient information: the whole K x K constrained
// information for the design (g, z), F22 cut out and inverted.
double referenceV(const TdsProblem& P, const TdsFit& nullFit) {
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
    return J[1][1] - quad;
}

// The one-column test of g with a null fitted for the call.
ScoreTestResult scoreOneAlone(const TdsSample& sample, const DVector& g) {
    return PrimaryLikelihoodEngine(sample).scoreOne(g, SampleKey{});
}

}  // namespace

TEST(ScoreMlePrim, NoNonSequencedSubjects) {
    TdsProblem P = makeTdsProblem(25, 0, 3, 4);
    const ScoreTestResult r = scoreOneAlone(tdsSampleOf(P), P.g);
    ASSERT_TRUE(r.status.ok());
    const double U = r.U, V = r.V, T = r.T;
    const LeastSquaresNullFit null = nullFitOf(P.n1, P.p, P.y10, P.z);
    double Uref = 0;
    for (int i = 0; i < P.n1; i++) Uref += null.residuals[i] * P.g[i];
    EXPECT_NEAR(U, Uref / null.errorVariance, 1e-10);
    ASSERT_TRUE(r.em);
    EXPECT_LE(r.em->iterations, 2);
    EXPECT_NEAR(T, U / std::sqrt(V), 1e-15);
    EXPECT_GT(V, 0.0);
}

TEST(ScoreMlePrim, ScoreAndInformationAgainstNumericalDerivatives) {
    // n1 = 12: F22 inverted whole; n1 = 30: structured (Woodbury) form.
    for (unsigned seed : {2u, 9u, 30u}) {
        TdsProblem P = makeTdsProblem(seed == 30u ? 30 : 12, 70, 2 + seed % 2, seed, 0.0);
        const PrimaryLikelihoodEngine engine(tdsSampleOf(P), 1, {}, 1e-13);
        const PrimaryNull& null = *engine.null(SampleKey{});
        ASSERT_TRUE(null.fit.em.converged);
        EXPECT_EQ(null.one.structured, seed == 30u);
        const ScoreTestResult r = engine.scoreOne(P.g, SampleKey{});
        const double U = r.U, V = r.V;

        // Parameters of the full design at the null fit: beta = 0.
        const int m = P.p + 1;
        DMatrix GZ = fullDesign(P);
        std::vector<double> theta{0.0};
        for (int d = 0; d < P.p; d++) theta.push_back(null.fit.eta[d]);
        theta.push_back(null.fit.sigma11);
        std::vector<double> q(null.fit.qm.data(), null.fit.qm.data() + P.n1);
        for (int i = 0; i < P.n1 - 1; i++) theta.push_back(q[i]);

        const double h = 1e-5;
        std::vector<double> ep(theta.begin(), theta.begin() + m), em = ep;
        ep[0] = h;
        em[0] = -h;
        const double dl = (tdsLogLik(P, GZ, m, ep, null.fit.sigma11, q) -
                           tdsLogLik(P, GZ, m, em, null.fit.sigma11, q)) / (2 * h);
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

// A null shared by the genes of a sample scores as a fresh engine, bit for
// bit; the sample is named by the subjects it leaves out, so the same key is
// the same null and another key another one.
TEST(ScoreMlePrim, ReuseIsBitIdenticalToRefit) {
    TdsProblem P = makeTdsProblem(20, 150, 3, 17);
    const PrimaryLikelihoodEngine engine(tdsSampleOf(P));
    const auto null = engine.null(SampleKey{});
    for (int gene = 0; gene < 3; gene++) {
        for (int i = 0; i < P.n1; i++) P.g[i] = (i + gene) % (gene + 3) == 0 ? 1.0 + gene % 2 : 0.0;
        const ScoreTestResult r1 = scoreOneAlone(tdsSampleOf(P), P.g);
        const ScoreTestResult r2 = engine.scoreOne(P.g, SampleKey{});
        EXPECT_EQ(r1.U, r2.U);
        EXPECT_EQ(r1.V, r2.V);
        EXPECT_EQ(r1.T, r2.T);
        ASSERT_TRUE(r1.em && r2.em);
        EXPECT_EQ(r1.em->iterations, r2.em->iterations);
        EXPECT_NEAR(r1.V / referenceV(P, null->fit), 1.0, 1e-10);
    }
    EXPECT_EQ(engine.null(SampleKey{}).get(), null.get());
    EXPECT_NE(engine.null(SampleKey{{3}}).get(), null.get());
}

TEST(ScoreMlePrim, StructuredNuisanceInverseAgreesWithWholeMatrix) {
    for (unsigned seed : {1u, 2u, 3u}) {
        TdsProblem P = makeTdsProblem(60 + 30 * int(seed), 300, 2 + seed % 2, seed, 0.4, seed == 3u ? 25.0 : 4.0);
        const PrimaryLikelihoodEngine engine(tdsSampleOf(P));
        const PrimaryNull& null = *engine.null(SampleKey{});
        ASSERT_TRUE(null.one.structured);
        for (int gene = 0; gene < 3; gene++) {
            for (int i = 0; i < P.n1; i++) P.g[i] = (i * 7 + gene) % (gene + 4) == 0 ? 1.0 : 0.0;
            const ScoreTestResult r = engine.scoreOne(P.g, SampleKey{});
            EXPECT_NEAR(r.V / referenceV(P, null.fit), 1.0, 1e-8);
        }
    }
}

TEST(ScoreMlePrim, ZeroBurdenGivesUndefinedStatistic) {
    TdsProblem P = makeTdsProblem(15, 40, 2, 6);
    for (int i = 0; i < P.n1; i++) P.g[i] = 0.0;
    const ScoreTestResult r = scoreOneAlone(tdsSampleOf(P), P.g);
    EXPECT_TRUE(r.status.ok());
    EXPECT_EQ(r.U, 0.0);
    EXPECT_EQ(r.V, 0.0);
    EXPECT_TRUE(std::isnan(r.T));
}

// Every gene scored from a reused null model carries the null fit's warning,
// as a refit would; nothing is printed here (the runner prints it).
TEST(ScoreMlePrim, ReusedNonConvergedFitWarnsPerGene) {
    TdsProblem P = makeTdsProblem(8, 20, 2, 3);
    testing::internal::CaptureStdout();
    const PrimaryLikelihoodEngine engine(tdsSampleOf(P), 1, {}, 0.0);
    for (int gene = 0; gene < 2; gene++) {
        const ScoreTestResult r = engine.scoreOne(P.g, SampleKey{});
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
    for (int i = 0; i < P.n1; i++) P.z[i][2] = 0.0;  // an all-zero covariate column
    const PrimaryLikelihoodEngine engine(tdsSampleOf(P));
    for (int k = 0; k < 2; k++) {
        const ScoreTestResult r = engine.scoreOne(P.g, SampleKey{});
        ASSERT_FALSE(r.status.ok());
        EXPECT_EQ(r.status.failure->detail(), "Sigmatrix in ludcmp");
        EXPECT_EQ(r.status.failure->cause(), NumericalExit::Cause::SingularMatrix);
    }
    EXPECT_FALSE(scoreOneAlone(tdsSampleOf(P), P.g).status.ok());
}

namespace {

// g as a one-column block (minor alleles: the integer part of g >= 1).
CodedColumns oneColumn(const DVector& g, int n1) {
    CodedColumns columns(1, n1);
    for (int i = 0; i < n1; i++) {
        columns.scores.column(0)[static_cast<std::size_t>(i)] = g[i];
        columns.minorAlleles.column(0)[static_cast<std::size_t>(i)] = g[i] >= 1.0 ? static_cast<int>(g[i]) : 0;
    }
    return columns;
}

// P without the sequenced subjects `out` (ascending).
TdsProblem without(const TdsProblem& P, const std::vector<int>& out) {
    TdsProblem Q = P;
    const int k = static_cast<int>(out.size());
    Q.n1 = P.n1 - k;
    Q.n = P.n - k;
    Q.n10 = P.n10 - k;
    Q.c10 = ivector(0, Q.n10 - 1);
    Q.y10 = dvector(0, Q.n10 - 1);
    Q.g = dvector(0, Q.n1 - 1);
    Q.z = dmatrix(0, Q.n1 - 1, 0, P.p - 1);
    int a = 0;
    for (int j = 0; j < P.n10; j++) {
        if (j < P.n1 && std::find(out.begin(), out.end(), j) != out.end()) continue;
        Q.c10[a] = P.c10[j];
        Q.y10[a] = P.y10[j];
        if (j < P.n1) {
            Q.g[a] = P.g[j];
            for (int d = 0; d < P.p; d++) Q.z[a][d] = P.z[j][d];
        }
        a++;
    }
    return Q;
}

}  // namespace

// A key's sample is the frame without the subjects it leaves out: every call
// with the key gives the numbers of an engine built on that sample alone, bit
// for bit (whole and structured nuisance block); the effect estimate too.
TEST(PrimaryLikelihoodEngine, AKeyScoresTheFrameWithoutItsSubjects) {
    for (const int n1 : {14, 40}) {
        const TdsProblem P = makeTdsProblem(n1, 120, 3, 5);
        const std::vector<int> out{0, 5, n1 - 1};
        const TdsProblem Q = without(P, out);
        const PrimaryLikelihoodEngine frame(tdsSampleOf(P));
        const PrimaryLikelihoodEngine alone(tdsSampleOf(Q));
        const SampleKey key{out};
        EXPECT_EQ(frame.null(key)->one.structured, n1 == 40);

        const ScoreTestResult a = frame.scoreOne(Q.g, key), b = alone.scoreOne(Q.g, SampleKey{});
        ASSERT_TRUE(a.status.ok() && b.status.ok());
        EXPECT_EQ(a.U, b.U);
        EXPECT_EQ(a.V, b.V);
        EXPECT_EQ(a.em->iterations, b.em->iterations);
        EXPECT_NE(a.U, frame.scoreOne(P.g, SampleKey{}).U);

        const ScoreSet c = frame.score(oneColumn(Q.g, Q.n1), key, 1), d = alone.score(oneColumn(Q.g, Q.n1), {}, 1);
        ASSERT_EQ(c.usableColumns, 1);
        EXPECT_EQ(c.U[0], d.U[0]);
        EXPECT_EQ(c.V[0][0], d.V[0][0]);

        const PrimaryFullFit e = frame.fullFit(Q.g, key), f = fitPrimaryWithBurden(tdsSampleOf(Q), Q.g);
        ASSERT_TRUE(e.status.ok());
        EXPECT_EQ(e.burdenEffect().estimate, f.burdenEffect().estimate);
        EXPECT_EQ(e.burdenEffect().standardError, f.burdenEffect().standardError);
    }
}

// One null per sample serves both forms: the one-column test and the
// K-column scores of an engine that builds both are those of engines that
// build one each, bit for bit (the K-column form takes over the one-column
// form's support solver), and they agree with each other to rounding and
// with the whole-matrix reference.
TEST(PrimaryLikelihoodEngine, BothFormsFromOneNullAsEachAlone) {
    for (const int n1 : {12, 60}) {
        TdsProblem P = makeTdsProblem(n1, 200, 2, 29);
        const PrimaryLikelihoodEngine both(tdsSampleOf(P));
        const PrimaryLikelihoodEngine one(tdsSampleOf(P), 1, PrimaryScoreForms{true, false});
        const PrimaryLikelihoodEngine columns(tdsSampleOf(P), 1, PrimaryScoreForms{false, true});
        EXPECT_FALSE(one.null({})->info);
        EXPECT_FALSE(columns.null({})->one.built);
        for (int gene = 0; gene < 2; gene++) {
            for (int i = 0; i < P.n1; i++) P.g[i] = (i * 5 + gene) % (gene + 3) == 0 ? 1.0 : 0.0;
            const ScoreTestResult a = both.scoreOne(P.g, {}), b = one.scoreOne(P.g, {});
            EXPECT_EQ(a.U, b.U);
            EXPECT_EQ(a.V, b.V);
            const ScoreSet c = both.score(oneColumn(P.g, P.n1), {}, 1), d = columns.score(oneColumn(P.g, P.n1), {}, 1);
            ASSERT_EQ(c.usableColumns, 1);
            EXPECT_EQ(c.U[0], d.U[0]);
            EXPECT_EQ(c.V[0][0], d.V[0][0]);
            EXPECT_NEAR(c.U[0] / a.U, 1.0, 1e-10);
            EXPECT_NEAR(c.V[0][0] / a.V, 1.0, 1e-8);
            EXPECT_NEAR(c.V[0][0] / referenceV(P, both.null({})->fit), 1.0, 1e-8);
        }
    }
}

// Workers scoring through one engine at once share one null per key: the
// numbers of each are those of an engine used alone.
TEST(PrimaryLikelihoodEngine, WorkersShareItsNulls) {
    const TdsProblem P = makeTdsProblem(30, 100, 2, 8);
    const TdsProblem Q = without(P, {4});
    const PrimaryLikelihoodEngine engine(tdsSampleOf(P), 2);
    std::vector<ScoreTestResult> got(4);
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            got[static_cast<std::size_t>(w)] = w % 2 ? engine.scoreOne(Q.g, SampleKey{{4}}) : engine.scoreOne(P.g, {});
        });
    for (std::thread& t : workers) t.join();
    const ScoreTestResult all = scoreOneAlone(tdsSampleOf(P), P.g), some = scoreOneAlone(tdsSampleOf(Q), Q.g);
    for (int w = 0; w < 4; ++w) {
        const ScoreTestResult& r = got[static_cast<std::size_t>(w)];
        EXPECT_EQ(r.U, w % 2 ? some.U : all.U);
        EXPECT_EQ(r.V, w % 2 ? some.V : all.V);
    }
    EXPECT_EQ(engine.null({}).get(), engine.null({}).get());
}
