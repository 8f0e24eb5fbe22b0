/*
 * Tests the secondary-trait routine MLE_Sec_v2 and the routines it is checked against.
 * makeSecProblem builds a primary problem with makeTdsProblem, draws a secondary trait y2 for the
 * first n2 subjects from the primary trait, the burden g and the first covariate, fits the primary
 * model with EM_quan2_time, and keeps its residual yw, estimate and covariance. The tests compare
 * MLE_Sec_v2 with least squares of y2 on (g, yw, z2) plus a numerical delta-method term, check its
 * Jacobian numerically, expect a NumericalExit when the secondary burden is all zero, and require
 * that reusing a precomputed primary fit gives bit-identical results and replays the
 * non-convergence warning.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/errors.h"
#include "numeric/linalg.h"
#include "stats/em_tds.h"
#include "stats/least_squares.h"
#include "stats/mle_sec.h"
#include "stats/tds_problem.h"

namespace {

// n2 is the number of secondary subjects and p2 the two columns of z2; yw, prim_est and prim_cov
// are filled by makeSecProblem from the EM fit.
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
    // The loops below index P.y10, P.g and P.z for i < n2, so n2 must not exceed the rows the
    // primary problem holds.
    SecProblem S{makeTdsProblem(n1, 80, 3, seed), n2, 2, dvector(0, n2 - 1), dmatrix(0, n2 - 1, 0, 1),
                 dvector(0, n2 - 1), DVector(), DMatrix()};
    std::mt19937 rng(seed + 100);
    std::normal_distribution<double> nd;
    for (int i = 0; i < n2; i++) {
        S.z2[i][0] = 1.0;
        S.z2[i][1] = S.P.z[i][1];
        S.y2[i] = 0.2 + 0.6 * S.P.y10[i] + effect * S.P.g[i] - 0.3 * S.z2[i][1] + nd(rng);
    }
    const TdsProblem& P = S.P;
    // Only est[0] (burden) and est[1..p] (covariates) are used for the residual; cov spans the
    // same inclusive 0..p+1 index range.
    DVector est = dvector(0, P.p + 1);
    DMatrix cov = dmatrix(0, P.p + 1, 0, P.p + 1);
    int conv;
    EM_quan2_time(P.n, P.n10, P.n1, P.p, P.c10, P.y10, P.g, P.z, est, cov, conv);
    for (int i = 0; i < n2; i++) {
        // Primary mean is est[0] g plus the covariate terms, and yw is the observed primary trait
        // minus it.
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
    // W has p2 + 1 columns: yw first, then the z2 columns, so column 0 is the primary residual.
    DMatrix W = dmatrix(0, S.n2 - 1, 0, S.p2);
    for (int i = 0; i < S.n2; i++) {
        W[i][0] = S.yw[i];
        for (int j = 0; j < S.p2; j++) W[i][j + 1] = S.z2[i][j];
    }
    return W;
}

struct SecOut {
    double U, V, T, b, se;
    int conv;
};

SecOut runSec(const SecProblem& S) {
    const TdsProblem& P = S.P;
    SecOut o;
    // P.g is passed twice, in the primary burden position and as the secondary burden, matching x2
    // = g in the tests.
    MLE_Sec_v2(P.n, P.n10, P.n1, S.n2, P.p, S.p2, P.c10, P.y10, P.g, P.z, S.y2, P.g, S.z2, o.U, o.V,
               o.T, o.conv, o.b, o.se);
    return o;
}

}  // namespace

TEST(MleSec, EstimateIsLeastSquaresOnPrimaryResidualWithInflatedVariance) {
    SecProblem S = makeSecProblem(30, 24, 12, 0.5);
    const SecOut o = runSec(S);
    DVector x2 = dvector(0, S.n2 - 1);
    for (int i = 0; i < S.n2; i++) x2[i] = S.P.g[i];
    double b, se;
    // Reference estimate: least squares of y2 on x2 with covariates (yw, z2); b is x2's
    // coefficient and se its plain least-squares error.
    estLinear(S.n2, S.p2 + 1, S.y2, x2, ywZ2(S), b, se);
    EXPECT_NEAR(o.b, b, 1e-12);
    // The delta-method term adds the primary fit's uncertainty.
    EXPECT_GT(o.se, se);
    EXPECT_LT(o.se, 2 * se);
    EXPECT_GE(o.conv, 1);

    // beta2_se^2 = least-squares variance + J P J', J the derivative of the
    // estimate with respect to the primary coefficients, taken numerically.
    const int np = S.P.p + 1;
    std::vector<double> J(np);
    // Central difference for each primary coefficient c: raising it by h lowers yw by h u, u being
    // column c of (g, z), so Wp subtracts and Wm adds.
    for (int c = 0; c < np; c++) {
        const double h = 1e-6;
        double bp, bm, sp, sm;
        DMatrix Wp = ywZ2(S), Wm = ywZ2(S);
        for (int i = 0; i < S.n2; i++) {
            const double u = c == 0 ? S.P.g[i] : S.P.z[i][c - 1];
            Wp[i][0] -= h * u;
            Wm[i][0] += h * u;
        }
        estLinear(S.n2, S.p2 + 1, S.y2, x2, Wp, bp, sp);
        estLinear(S.n2, S.p2 + 1, S.y2, x2, Wm, bm, sm);
        J[c] = (bp - bm) / (2 * h);
    }
    double add = 0;
    for (int a = 0; a < np; a++)
        for (int c = 0; c < np; c++) add += J[a] * S.prim_cov[a][c] * J[c];
    // Ratio tolerance is 1e-7 since J is a numerical derivative.
    EXPECT_NEAR(o.se * o.se / (se * se + add), 1.0, 1e-7);
    EXPECT_NEAR(o.T, o.U / std::sqrt(o.V), 1e-14);
}

TEST(MleSec, NoDependenceOnPrimaryResidualGivesLeastSquaresScore) {
    SecProblem S = makeSecProblem(30, 26, 4, 0.0);
    // Remove the yw component of y2 so that its null-fit coefficient is 0.
    DMatrix W = ywZ2(S);
    DVector e = dvector(0, S.n2 - 1);
    DMatrix Iz = dmatrix(0, S.p2, 0, S.p2);
    double s2;
    // score_yz_quanTrait returns Iz = (W'W)^-1; row 0 of Iz times W'y2 is yw's coefficient in the
    // fit of y2 on W.
    score_yz_quanTrait(S.n2, S.p2 + 1, S.y2, W, e, s2, Iz);
    double coefYw = 0;
    for (int b = 0; b <= S.p2; b++) {
        double wy = 0;
        for (int i = 0; i < S.n2; i++) wy += W[i][b] * S.y2[i];
        coefYw += Iz[0][b] * wy;
    }
    // Subtracting coefYw yw from y2 makes yw's coefficient in a refit zero.
    for (int i = 0; i < S.n2; i++) S.y2[i] -= coefYw * S.yw[i];

    const SecOut o = runSec(S);
    DVector x2 = dvector(0, S.n2 - 1);
    for (int i = 0; i < S.n2; i++) x2[i] = S.P.g[i];
    double U, V, T, ev;
    scoreLinear_UV(S.n2, S.p2 + 1, S.y2, x2, W, U, V, T, ev);
    EXPECT_NEAR(o.T / T, 1.0, 1e-9);
    // MLE_Sec_v2's U and V match scoreLinear_UV's divided by the error variance and its square,
    // while T agrees directly.
    EXPECT_NEAR(o.U, U / ev, 1e-9 * std::fabs(U / ev));
    EXPECT_NEAR(o.V, V / (ev * ev), 1e-9 * V / (ev * ev));
}

TEST(MleSec, JacobianMatchesNumericalDerivative) {
    SecProblem S = makeSecProblem(20, 20, 7, 0.3);
    // k = p2 + 2 columns in the order yw, x2, z2[0], z2[1], the order of w below.
    const int k = S.p2 + 2, n2 = S.n2;
    DVector x2 = dvector(0, n2 - 1);
    for (int i = 0; i < n2; i++) x2[i] = S.P.g[i];
    // sec_est(yw) by least squares on (x2, yw, z2) through estLinear-free normal equations.
    auto secEst = [&](const DVector& yw, DMatrix& invA) {
        // The normal matrix is stored at indices 1..k, the block invv(invA, k) replaces with its
        // inverse, which is then used to form the coefficients.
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
        DVector J = dvector(0, k - 1);
        // J receives the derivative of each of the k estimates with respect to primary coefficient
        // c, checked against the refit with yw shifted by -h u and +h u.
        MLE_Sec_v2_Jacobian(n2, S.p2, invA, est, S.yw, S.y2, x2, S.z2, u, J);
        const double h = 1e-6;
        DVector yp = S.yw, ym = S.yw;
        for (int i = 0; i < n2; i++) {  // d yw / d theta = -u
            yp[i] -= h * u[i];
            ym[i] += h * u[i];
        }
        const DVector ep = secEst(yp, tmp), em = secEst(ym, tmp);
        for (int d = 0; d < k; d++) EXPECT_NEAR(J[d], (ep[d] - em[d]) / (2 * h), 1e-6 * (1 + std::fabs(J[d])));
    }
}

TEST(MleSec, ZeroBurdenAmongSecondarySubjectsIsFatal) {
    SecProblem S = makeSecProblem(20, 10, 3, 0.0);
    // With x2 all zero among the secondary subjects, the run must end in NumericalExit with the
    // detail below.
    for (int i = 0; i < S.n2; i++) S.P.g[i] = 0.0;
    // Index n1 - 1 lies beyond the n2 secondary subjects (19 against 10) and keeps one non-zero
    // burden for the primary fit.
    S.P.g[S.P.n1 - 1] = 1.0;  // the primary fit still has a non-zero burden
    try {
        runSec(S);
        FAIL();
    } catch (const NumericalExit& e) {
        EXPECT_EQ(e.detail(), "Sigmatrix in ludcmp");
    }
}

TEST(MleSec, ReusedPrimaryFitIsBitIdenticalAndReplaysWarning) {
    SecProblem S = makeSecProblem(25, 20, 8, 0.2);
    const TdsProblem& P = S.P;
    // One primary fit is reused for both traits below.
    const PrimFullFit prim = fitPrimFull(P.n, P.n10, P.n1, P.p, P.c10, P.y10, P.g, P.z);
    for (int trait = 0; trait < 2; trait++) {
        // Pass 1 adds 0.1 z to y2 so the second trait differs; the change stays in S.y2 for the
        // later loop.
        for (int i = 0; i < S.n2; i++) S.y2[i] += trait * 0.1 * S.z2[i][1];
        const SecOut fresh = runSec(S);
        SecOut o;
        MLE_Sec_v2_fromPrimary(prim, P.n1, S.n2, P.p, S.p2, P.y10, P.g, P.z, S.y2, P.g, S.z2, o.U, o.V,
                               o.T, o.conv, o.b, o.se);
        // Exact equality on doubles: reuse must be bit-identical to the fresh run.
        EXPECT_EQ(o.U, fresh.U);
        EXPECT_EQ(o.V, fresh.V);
        EXPECT_EQ(o.T, fresh.T);
        EXPECT_EQ(o.b, fresh.b);
        EXPECT_EQ(o.se, fresh.se);
        EXPECT_EQ(o.conv, fresh.conv);
    }
    testing::internal::CaptureStdout();
    // As the expectations below show, this fit with the extra 0.0 argument prints nothing itself,
    // while each reuse prints the non-convergence warning and reports conv 2000.
    const PrimFullFit slow = fitPrimFull(P.n, P.n10, P.n1, P.p, P.c10, P.y10, P.g, P.z, 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (int trait = 0; trait < 2; trait++) {
        SecOut o;
        testing::internal::CaptureStdout();
        MLE_Sec_v2_fromPrimary(slow, P.n1, S.n2, P.p, S.p2, P.y10, P.g, P.z, S.y2, P.g, S.z2, o.U, o.V,
                               o.T, o.conv, o.b, o.se);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nEM_quan Warning: EM iteration NOT converge!\n");
        EXPECT_EQ(o.conv, 2000);
    }
}
