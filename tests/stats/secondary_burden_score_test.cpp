/*
 * Checks the secondary-trait score test of SecondaryLikelihoodEngine. The secondary trait y2 is
 * modelled on the primary residual yw, taken from fitPrimaryWithBurden, together with covariates
 * z2. The effect estimate and its standard error are checked against least squares plus a
 * delta-method term built from the primary covariance. The score is checked against a
 * least-squares score when y2 has no yw component, and the coefficient Jacobian against finite
 * differences. Further tests cover the status for a singular secondary design, and reuse of a
 * single primary fit, which must give bit-identical results and record the non-convergence warning
 * without printing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/errors.h"
#include "numeric/linalg.h"
#include "support/least_squares_reference.h"
#include "stats/em_tds.h"
#include "stats/least_squares.h"
#include "stats/secondary_burden_score.h"
#include "stats/secondary_likelihood_engine.h"
#include "stats/tds_problem.h"
#include "support/em_tds_reference.h"

namespace {

// Bundles a primary problem with a secondary trait on its first n2 subjects, along with the
// primary estimate and covariance from which yw was built.
struct SecProblem {
    TdsProblem P;
    int n2, p2;
    DVector y2;
    DMatrix z2;
    DVector yw;  // primary residual of the EM fit
    DVector prim_est;
    DMatrix prim_cov;
};

// Secondary trait for the first n2 sequenced subjects, correlated with the
// primary trait; z2 = (1, first covariate of z).
SecProblem makeSecProblem(int n1, int n2, unsigned seed, double effect) {
    // Aggregate order follows the fields: p2 = 2 columns in z2, and prim_est and prim_cov start
    // empty and are filled below.
    SecProblem S{makeTdsProblem(n1, 80, 3, seed), n2, 2, dvector(0, n2 - 1), dmatrix(0, n2 - 1, 0, 1),
                 dvector(0, n2 - 1), DVector(), DMatrix()};
    std::mt19937 rng(seed + 100);
    std::normal_distribution<double> nd;
    for (int i = 0; i < n2; i++) {
        S.z2[i][0] = 1.0;
        S.z2[i][1] = S.P.z[i][1];
        // The 0.6 * y10 term makes y2 depend on the primary trait, so yw enters the secondary
        // model with a nonzero coefficient; effect scales the burden.
        S.y2[i] = 0.2 + 0.6 * S.P.y10[i] + effect * S.P.g[i] - 0.3 * S.z2[i][1] + nd(rng);
    }
    const TdsProblem& P = S.P;
    const PrimaryFullFit full = fitPrimaryWithBurden(tdsSampleOf(P), P.g);
    const DVector& est = full.estimate;
    const DMatrix& cov = full.covariance;
    // The estimate is ordered burden first, then the p covariates. yw is formed only for the n2
    // secondary subjects.
    for (int i = 0; i < n2; i++) {
        double mu = est[0] * P.g[i];
        for (int d = 0; d < P.p; d++) mu += est[d + 1] * P.z[i][d];
        S.yw[i] = P.y10[i] - mu;
    }
    S.prim_est = est;
    S.prim_cov = cov;
    return S;
}

// Secondary design (yw, z2) as a covariate matrix for the least-squares routines.
DMatrix ywZ2(const SecProblem& S) {
    // The result is n2 x (p2 + 1): column 0 is yw and columns 1..p2 are z2, the null covariates of
    // the secondary least-squares fit.
    DMatrix W = dmatrix(0, S.n2 - 1, 0, S.p2);
    for (int i = 0; i < S.n2; i++) {
        W[i][0] = S.yw[i];
        for (int j = 0; j < S.p2; j++) W[i][j + 1] = S.z2[i][j];
    }
    return W;
}

// conv is the EM iteration count, or -1 when the result carries no EM record.
struct SecOut {
    double U, V, T, b, se;
    int conv;
    StatsStatus status;
};

// The secondary sample of S over the primary sample `primary`.
SecondaryLikelihoodSample secondaryOf(const SecProblem& S, const TdsSample& primary) {
    // The Fixed variance mode is used for every test in this file.
    return SecondaryLikelihoodSample{primary, S.n2, S.y2, S.z2, SecondaryVariance::Fixed};
}

SecOut outOf(const SecondaryTestResult& r) {
    return SecOut{r.score.U, r.score.V, r.score.T, r.effect.estimate, r.effect.standardError,
                  r.score.em ? r.score.em->iterations : -1, r.score.status};
}

SecOut runSec(const SecProblem& S) {
    const TdsProblem& P = S.P;
    const TdsSample primary = tdsSampleOf(P);
    // The gene's primary fit from fitGene is passed to scoreOne, and P.g is used as both the
    // primary burden and the tested column.
    const SecondaryLikelihoodEngine engine(secondaryOf(S, primary), nullptr);
    return outOf(engine.scoreOne(*engine.fitGene(P.g), P.g, P.g));
}

}  // namespace

// The estimate must match least squares of y2 on g with (yw, z2) as covariates. The primary-fit
// uncertainty can only widen the standard error, and it is expected to stay under twice the plain
// one.
TEST(MleSec, EstimateIsLeastSquaresOnPrimaryResidualWithInflatedVariance) {
    SecProblem S = makeSecProblem(30, 24, 12, 0.5);
    const SecOut o = runSec(S);
    DVector x2 = dvector(0, S.n2 - 1);
    for (int i = 0; i < S.n2; i++) x2[i] = S.P.g[i];
    ASSERT_TRUE(o.status.ok());
    const EffectEstimate ls = linearEffectEstimate(S.n2, S.p2 + 1, S.y2, x2, ywZ2(S));
    const double b = ls.estimate, se = ls.standardError;
    EXPECT_NEAR(o.b, b, 1e-12);
    // The delta-method term adds the primary fit's uncertainty.
    EXPECT_GT(o.se, se);
    EXPECT_LT(o.se, 2 * se);
    EXPECT_GE(o.conv, 1);

    // beta2_se^2 = least-squares variance + J P J', J the derivative of the
    // estimate with respect to the primary coefficients, taken numerically.
    const int np = S.P.p + 1;
    // J[c] is d(estimate)/d(primary coefficient c). Raising coefficient c by h lowers yw by h
    // times that coefficient's column, which is why Wp subtracts and Wm adds.
    std::vector<double> J(np);
    for (int c = 0; c < np; c++) {
        const double h = 1e-6;
        DMatrix Wp = ywZ2(S), Wm = ywZ2(S);
        for (int i = 0; i < S.n2; i++) {
            const double u = c == 0 ? S.P.g[i] : S.P.z[i][c - 1];
            Wp[i][0] -= h * u;
            Wm[i][0] += h * u;
        }
        const double bp = linearEffectEstimate(S.n2, S.p2 + 1, S.y2, x2, Wp).estimate;
        const double bm = linearEffectEstimate(S.n2, S.p2 + 1, S.y2, x2, Wm).estimate;
        J[c] = (bp - bm) / (2 * h);
    }
    double add = 0;
    for (int a = 0; a < np; a++)
        for (int c = 0; c < np; c++) add += J[a] * S.prim_cov[a][c] * J[c];
    // Delta method: se^2 = least-squares variance + J prim_cov J', matched to 1e-7.
    EXPECT_NEAR(o.se * o.se / (se * se + add), 1.0, 1e-7);
    EXPECT_NEAR(o.T, o.U / std::sqrt(o.V), 1e-14);
}

TEST(MleSec, NoDependenceOnPrimaryResidualGivesLeastSquaresScore) {
    SecProblem S = makeSecProblem(30, 26, 4, 0.0);
    // Remove the yw component of y2 so that its null-fit coefficient is 0.
    DMatrix W = ywZ2(S);
    // Iz = (W'W)^-1, so row 0 of Iz W'y2 is the least-squares coefficient of yw.
    const LeastSquaresNullFit null = nullFitOf(S.n2, S.p2 + 1, S.y2, W);
    const Matrix& Iz = null.inverseCrossProduct;
    double coefYw = 0;
    for (int b = 0; b <= S.p2; b++) {
        double wy = 0;
        for (int i = 0; i < S.n2; i++) wy += W[i][b] * S.y2[i];
        coefYw += Iz(0, b) * wy;
    }
    // After this subtraction, refitting y2 on W gives a yw coefficient of zero. The engine's U and
    // V must then reduce to the least-squares score scaled by 1 / ev and 1 / ev^2.
    for (int i = 0; i < S.n2; i++) S.y2[i] -= coefYw * S.yw[i];

    const SecOut o = runSec(S);
    DVector x2 = dvector(0, S.n2 - 1);
    for (int i = 0; i < S.n2; i++) x2[i] = S.P.g[i];
    const LinearScore ls = linearScoreTest(S.n2, S.p2 + 1, S.y2, x2, W);
    const double U = ls.U, V = ls.V, T = ls.T, ev = ls.errorVariance;
    EXPECT_NEAR(o.T / T, 1.0, 1e-9);
    EXPECT_NEAR(o.U, U / ev, 1e-9 * std::fabs(U / ev));
    EXPECT_NEAR(o.V, V / (ev * ev), 1e-9 * V / (ev * ev));
}

TEST(MleSec, JacobianMatchesNumericalDerivative) {
    SecProblem S = makeSecProblem(20, 20, 7, 0.3);
    // There are k = 4 secondary coefficients, in the order yw, x2, then the two z2 columns; the
    // fixed-size w[4] below depends on p2 = 2.
    const int k = S.p2 + 2, n2 = S.n2;
    DVector x2 = dvector(0, n2 - 1);
    for (int i = 0; i < n2; i++) x2[i] = S.P.g[i];
    // sec_est(yw) by least squares on (x2, yw, z2) through estLinear-free normal equations.
    auto secEst = [&](const DVector& yw, DMatrix& invA) {
        invA = dmatrix(0, k, 0, k);
        DVector B = dvector(0, k - 1), out = dvector(0, k - 1);
        for (int i = 0; i < n2; i++) {
            const double w[4] = {yw[i], x2[i], S.z2[i][0], S.z2[i][1]};
            for (int a = 0; a < k; a++) {
                B[a] += w[a] * S.y2[i];
                for (int b = 0; b < k; b++) invA[a + 1][b + 1] += w[a] * w[b];
            }
        }
        invv(invA, k);
        for (int a = 0; a < k; a++)
            for (int b = 0; b < k; b++) out[a] += invA[a + 1][b + 1] * B[b];
        return out;
    };
    DMatrix invA, tmp;
    const DVector est = secEst(S.yw, invA);
    for (int c = 0; c <= S.P.p; c++) {
        DVector u = dvector(0, n2 - 1);
        for (int i = 0; i < n2; i++) u[i] = c == 0 ? S.P.g[i] : S.P.z[i][c - 1];
        // The 1-based invA is copied into a 0-based Matrix of the same inverse for
        // SecondaryRegression.
        Matrix inverse(static_cast<std::size_t>(k), static_cast<std::size_t>(k));
        for (int a = 0; a < k; a++)
            for (int b = 0; b < k; b++) inverse(static_cast<std::size_t>(a), static_cast<std::size_t>(b)) = invA[a + 1][b + 1];
        const SecondaryRegression fit{std::span<const double>(S.yw.data(), static_cast<std::size_t>(n2)), inverse,
                                      std::span<const double>(est.data(), static_cast<std::size_t>(k))};
        const TdsSample primary = tdsSampleOf(S.P);
        const std::vector<double> J = secondaryCoefficientDerivative(fit, secondaryOf(S, primary), x2, u);
        const double h = 1e-6;
        DVector yp = S.yw, ym = S.yw;
        for (int i = 0; i < n2; i++) {  // d yw / d theta = -u
            yp[i] -= h * u[i];
            ym[i] += h * u[i];
        }
        const DVector ep = secEst(yp, tmp), em = secEst(ym, tmp);
        // The tolerance is relative with a floor of 1e-6, so coefficients near zero are compared
        // absolutely.
        for (int d = 0; d < k; d++) EXPECT_NEAR(J[d], (ep[d] - em[d]) / (2 * h), 1e-6 * (1 + std::fabs(J[d])));
    }
}

// x2 is all zero on the secondary subjects, which makes the secondary design singular. The engine
// must report this through status, with cause SingularMatrix, rather than throw.
TEST(MleSec, ZeroBurdenAmongSecondarySubjectsIsFatal) {
    SecProblem S = makeSecProblem(20, 10, 3, 0.0);
    for (int i = 0; i < S.n2; i++) S.P.g[i] = 0.0;
    // Only the last subject keeps a burden. With n1 = 20 and n2 = 10 that subject lies outside the
    // secondary sample, so only the secondary design is singular.
    S.P.g[S.P.n1 - 1] = 1.0;  // the primary fit still has a non-zero burden
    const SecOut o = runSec(S);
    ASSERT_FALSE(o.status.ok());
    EXPECT_EQ(o.status.failure->detail(), "Sigmatrix in ludcmp");
    EXPECT_EQ(o.status.failure->cause(), NumericalExit::Cause::SingularMatrix);
}

TEST(MleSec, ReusedPrimaryFitIsBitIdenticalAndReplaysWarning) {
    SecProblem S = makeSecProblem(25, 20, 8, 0.2);
    const TdsProblem& P = S.P;
    const PrimaryFullFit prim = fitPrimaryWithBurden(tdsSampleOf(P), P.g);
    for (int trait = 0; trait < 2; trait++) {
        // Trait 0 leaves y2 unchanged; trait 1 shifts it by 0.1 times the second z2 column.
        for (int i = 0; i < S.n2; i++) S.y2[i] += trait * 0.1 * S.z2[i][1];
        const SecOut fresh = runSec(S);
        const TdsSample primary = tdsSampleOf(P);
        const SecOut o = outOf(SecondaryLikelihoodEngine(secondaryOf(S, primary), nullptr).scoreOne(prim, P.g, P.g));
        EXPECT_EQ(o.U, fresh.U);
        EXPECT_EQ(o.V, fresh.V);
        EXPECT_EQ(o.T, fresh.T);
        EXPECT_EQ(o.b, fresh.b);
        EXPECT_EQ(o.se, fresh.se);
        EXPECT_EQ(o.conv, fresh.conv);
    }
    testing::internal::CaptureStdout();
    // Tolerance 0.0 keeps the primary EM from converging. Reusing that fit must record
    // EmNotConverged once in status with 2000 iterations, and nothing may be printed.
    const PrimaryFullFit slow = fitPrimaryWithBurden(tdsSampleOf(P), P.g, 0.0);
    for (int trait = 0; trait < 2; trait++) {
        const TdsSample primary = tdsSampleOf(P);
        const SecOut o = outOf(SecondaryLikelihoodEngine(secondaryOf(S, primary), nullptr).scoreOne(slow, P.g, P.g));
        EXPECT_TRUE(o.status.ok());
        ASSERT_EQ(o.status.warnings.size(), 1u);
        EXPECT_EQ(o.status.warnings[0], StatsWarning::EmNotConverged);
        EXPECT_EQ(o.conv, 2000);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
