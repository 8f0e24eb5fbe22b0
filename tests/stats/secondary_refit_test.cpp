#include "stats/secondary_refit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "numeric/linalg.h"

namespace {

// A secondary trait that depends on the primary residual, and a primary
// design (g1, z1) whose coefficients theta1 the derivative is taken in.
struct Problem {
    int n2 = 80, p1 = 2, p2 = 3;
    DVector y1, g1, y2, S;
    DMatrix z1, z2;
    std::vector<double> theta;  // (g1 coefficient, z1 coefficients)
};

Problem makeProblem(unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> nd;
    std::uniform_real_distribution<double> unif;
    Problem P;
    const int n = P.n2;
    P.y1 = dvector(0, n - 1);
    P.g1 = dvector(0, n - 1);
    P.y2 = dvector(0, n - 1);
    P.S = dvector(0, n - 1);
    P.z1 = dmatrix(0, n - 1, 0, P.p1 - 1);
    P.z2 = dmatrix(0, n - 1, 0, P.p2 - 1);
    P.theta = {0.8, 0.2, 0.5};
    for (int i = 0; i < n; ++i) {
        const double c1 = nd(rng), c2 = nd(rng);
        P.g1[i] = (unif(rng) < 0.2) + (unif(rng) < 0.1);
        P.S[i] = (unif(rng) < 0.15) + 0.5 * P.g1[i];
        P.z1[i][0] = 1.0;
        P.z1[i][1] = c1;
        P.z2[i][0] = 1.0;
        P.z2[i][1] = c1;
        P.z2[i][2] = c2;
        const double e1 = nd(rng);
        P.y1[i] = P.theta[0] * P.g1[i] + P.theta[1] + P.theta[2] * c1 + e1;
        P.y2[i] = 0.3 + 0.7 * e1 + 0.4 * P.g1[i] + 0.2 * c2 + nd(rng);
    }
    return P;
}

// The secondary null fit of y2 on W0 = (yw, z2) at primary coefficients theta.
struct NullFit {
    DVector yw, r;
    DMatrix invA;  // 1-based
    std::vector<double> coef;
    double sigma2 = 0.0;
};

NullFit nullFit(const Problem& P, const std::vector<double>& theta) {
    const int n = P.n2, k = P.p2 + 1;
    NullFit f;
    f.yw = dvector(0, n - 1);
    for (int i = 0; i < n; ++i)
        f.yw[i] = P.y1[i] - theta[0] * P.g1[i] - theta[1] * P.z1[i][0] - theta[2] * P.z1[i][1];
    f.invA = dmatrix(0, k, 0, k);
    std::vector<double> B(static_cast<std::size_t>(k), 0.0), w(static_cast<std::size_t>(k));
    for (int i = 0; i < n; ++i) {
        w[0] = f.yw[i];
        for (int d = 0; d < P.p2; ++d) w[static_cast<std::size_t>(d + 1)] = P.z2[i][d];
        for (int a = 0; a < k; ++a) {
            B[static_cast<std::size_t>(a)] += w[static_cast<std::size_t>(a)] * P.y2[i];
            for (int b = 0; b < k; ++b) f.invA[a + 1][b + 1] += w[static_cast<std::size_t>(a)] * w[static_cast<std::size_t>(b)];
        }
    }
    invv(f.invA, k);
    f.coef.assign(static_cast<std::size_t>(k), 0.0);
    for (int a = 0; a < k; ++a)
        for (int b = 0; b < k; ++b) f.coef[static_cast<std::size_t>(a)] += f.invA[a + 1][b + 1] * B[static_cast<std::size_t>(b)];
    f.r = dvector(0, n - 1);
    double rss = 0.0;
    for (int i = 0; i < n; ++i) {
        double fitted = f.coef[0] * f.yw[i];
        for (int d = 0; d < P.p2; ++d) fitted += f.coef[static_cast<std::size_t>(d + 1)] * P.z2[i][d];
        f.r[i] = P.y2[i] - fitted;
        rss += f.r[i] * f.r[i];
    }
    f.sigma2 = rss / n;
    return f;
}

// U = S'r / sigma2, with the null fit refitted at theta (refit) or its
// coefficients and variance held at those of `held` (fixed).
double score(const Problem& P, const std::vector<double>& theta, const NullFit* held) {
    const NullFit f = nullFit(P, theta);
    if (!held) {
        double u = 0.0;
        for (int i = 0; i < P.n2; ++i) u += P.S[i] * f.r[i];
        return u / f.sigma2;
    }
    double u = 0.0;
    for (int i = 0; i < P.n2; ++i) {
        double fitted = held->coef[0] * f.yw[i];
        for (int d = 0; d < P.p2; ++d) fitted += held->coef[static_cast<std::size_t>(d + 1)] * P.z2[i][d];
        u += P.S[i] * (P.y2[i] - fitted);
    }
    return u / held->sigma2;
}

std::vector<double> analyticDerivative(const Problem& P, const NullFit& f, SecondaryVariance variance) {
    const auto k = static_cast<std::size_t>(P.p2 + 1);
    Matrix invA(k, k);  // the test's 1-based inverse, zero-based
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = 0; b < k; ++b)
            invA(a, b) = f.invA[static_cast<std::int64_t>(a + 1)][static_cast<std::int64_t>(b + 1)];
    const auto n2 = static_cast<std::size_t>(P.n2);
    const SecondaryScoreDerivative derivative(
        variance,
        SecondaryNullView{P.n2, std::span<const double>(f.yw.data(), n2), P.z2, std::span<const double>(f.r.data(), n2),
                          invA, f.coef[0], f.sigma2},
        PrimaryDesignView{P.g1, P.z1});
    std::vector<double> w0S(static_cast<std::size_t>(P.p2 + 1), 0.0), uS(static_cast<std::size_t>(P.p1 + 1), 0.0);
    for (int i = 0; i < P.n2; ++i) {
        w0S[0] += P.S[i] * f.yw[i];
        for (int d = 0; d < P.p2; ++d) w0S[static_cast<std::size_t>(d + 1)] += P.S[i] * P.z2[i][d];
        uS[0] += P.S[i] * P.g1[i];
        for (int d = 0; d < P.p1; ++d) uS[static_cast<std::size_t>(d + 1)] += P.S[i] * P.z1[i][d];
    }
    return derivative.of(w0S, uS, score(P, P.theta, nullptr));
}

}  // namespace

// Both variance terms are derivatives of the score in the primary
// coefficients: the refit term with the secondary null fit refitted at every
// theta, the fixed term with that fit held. Central differences of the score
// itself are the independent reference.
TEST(SecondaryRefit, DerivativesMatchNumericalDerivativesOfTheScore) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const Problem P = makeProblem(seed);
        const NullFit atTheta = nullFit(P, P.theta);
        for (SecondaryVariance variance : {SecondaryVariance::Refit, SecondaryVariance::Fixed}) {
            const std::vector<double> D = analyticDerivative(P, atTheta, variance);
            const NullFit* held = variance == SecondaryVariance::Fixed ? &atTheta : nullptr;
            for (std::size_t c = 0; c < P.theta.size(); ++c) {
                const double h = 1e-5;
                std::vector<double> up = P.theta, down = P.theta;
                up[c] += h;
                down[c] -= h;
                const double numeric = (score(P, up, held) - score(P, down, held)) / (2 * h);
                EXPECT_NEAR(D[c], numeric, 1e-6 * std::max(1.0, std::fabs(numeric)))
                    << "seed " << seed << " column " << c
                    << (variance == SecondaryVariance::Refit ? " refit" : " fixed");
            }
        }
        // The secondary fit absorbs part of a change in the primary residual:
        // the two derivatives differ.
        const std::vector<double> refit = analyticDerivative(P, atTheta, SecondaryVariance::Refit);
        const std::vector<double> fixed = analyticDerivative(P, atTheta, SecondaryVariance::Fixed);
        EXPECT_GT(std::fabs(refit[0] - fixed[0]), 1e-3 * std::fabs(fixed[0]));
    }
}

TEST(SecondaryRefit, DeltaTermIsTheQuadraticForm) {
    DMatrix P = dmatrix(0, 2, 0, 2);  // 3 x 3; only the leading 2 x 2 block is read
    P[0][0] = 2.0;
    P[0][1] = P[1][0] = 0.5;
    P[1][1] = 1.0;
    P[2][2] = 100.0;
    EXPECT_DOUBLE_EQ(primaryDeltaTerm({1.0, 2.0}, P, {3.0, -1.0}), 1 * 2 * 3 + 1 * 0.5 * -1 + 2 * 0.5 * 3 + 2 * 1 * -1);
}
