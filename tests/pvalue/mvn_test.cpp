/*
 * Tests sadmvn, a multivariate normal rectangle probability, and mvnRectangleProbability against
 * exact values: the all-unbounded case, a single interval, products of univariate CDFs for
 * independent variables, the bivariate formula, and a one-dimensional reference integral for
 * equicorrelated boxes. Each variable's limit code, as these tests use it, means -1 unbounded, 0
 * upper limit only, 1 lower limit only and 2 both. MvnEstimate carries value, error and inform: 0
 * when the tolerance was met, 1 when the point budget ran out, and 2 for a dimension of 0 or 21.
 */
#include "pvalue/mvn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pvalue/normal.h"
#include "pvalue/reference_tails.h"

namespace {

// Packs plain vectors into sadmvn's arguments, with the third option always 0.0. correl is the
// strict lower triangle row by row, n(n-1)/2 entries: for three variables the pairs (2,1), (3,1),
// (3,2).
MvnEstimate run_sadmvn(const std::vector<double>& a, const std::vector<double>& b,
                       const std::vector<int>& infin, const std::vector<double>& correl,
                       int maxpts, double abseps) {
    return sadmvn({a, b, infin, correl}, {maxpts, abseps, 0.0});
}

TEST(Sadmvn, ClosedFormCases) {
    // With every code -1 the box is the whole space, so the result is exactly 1 with zero error.
    MvnEstimate s = run_sadmvn({0, 0}, {0, 0}, {-1, -1}, {0.3}, 1000, 1e-6);
    EXPECT_EQ(s.value, 1.0);
    EXPECT_EQ(s.error, 0.0);
    EXPECT_EQ(s.inform, 0);
    s = run_sadmvn({-1.96}, {1.96}, {2}, {}, 1000, 1e-6);
    EXPECT_NEAR(s.value, 0.9500042097035591, 1e-15);
    EXPECT_EQ(s.error, 2.000000033724767e-16);
    // With zero correlation the box factors: (Phi(1) - Phi(-1))^2.
    s = run_sadmvn({-1, -1}, {1, 1}, {2, 2}, {0.0}, 1000, 1e-6);
    EXPECT_NEAR(s.value, std::pow(normalCdf(1) - normalCdf(-1), 2), 1e-14);
    EXPECT_EQ(s.inform, 0);
    // Two constrained variables and one unbounded: still the bivariate formula.
    s = run_sadmvn({0.5, 0, -1}, {0, 0, 1}, {1, -1, 2}, {0.2, 0.4, -0.3}, 1000, 1e-6);
    // Variable 2 drops out, so the pair left is variables 1 and 3, whose packed correlation (3,1)
    // is 0.4. Variable 1 has code 1, so its upper value 0 is ignored.
    EXPECT_NEAR(s.value, bivariateNormalBox(0.5, -1, 0, 1, 1, 2, 0.4), 1e-14);
}

TEST(Sadmvn, DimensionLimits) {
    const int n = 21;
    std::vector<double> a(n, -1), b(n, 1), correl(n * (n - 1) / 2, 0.0);
    std::vector<int> infin(n, 2);
    // n = 21 is rejected outright, even with a large budget: value 0, error 1, inform 2.
    MvnEstimate s = run_sadmvn(a, b, infin, correl, 1000000, 1e-3);
    EXPECT_EQ(s.value, 0.0);
    EXPECT_EQ(s.error, 1.0);
    EXPECT_EQ(s.inform, 2);
    s = run_sadmvn({}, {}, {}, {}, 1000, 1e-3);
    EXPECT_EQ(s.inform, 2);
}

TEST(Sadmvn, IndependentBoxesAreProducts) {
    const std::vector<double> a = {-1, -0.5, 0.2, -2, -1.5, -0.1};
    const std::vector<double> b = {1, 1.5, 0, 0.3, 2.5, 0.8};
    const std::vector<int> codes = {2, 2, 1, 0, 2, 2};
    for (std::size_t n = 3; n <= a.size(); ++n) {
        std::vector<double> an(a.begin(), a.begin() + n), bn(b.begin(), b.begin() + n);
        std::vector<int> cn(codes.begin(), codes.begin() + n);
        double exact = 1;
        for (std::size_t i = 0; i < n; ++i) {
            // Code 0 has no lower limit, so lo = 0; code 1 has no upper limit, so hi = 1. For
            // example, at n = 4 the factors are Phi(1) - Phi(-1), Phi(1.5) - Phi(-0.5), 1 -
            // Phi(0.2) and Phi(0.3).
            const double lo = cn[i] == 0 ? 0 : normalCdf(an[i]);
            const double hi = cn[i] == 1 ? 1 : normalCdf(bn[i]);
            exact *= hi - lo;
        }
        const MvnEstimate s =
            run_sadmvn(an, bn, cn, std::vector<double>(n * (n - 1) / 2, 0.0), 1000000, 1e-8);
        EXPECT_EQ(s.inform, 0) << n;
        EXPECT_NEAR(s.value, exact, 1e-8) << n;
    }
    // The edge case of the three independent variables on (-1, 1).
    const MvnEstimate s = run_sadmvn({-1, -1, -1}, {1, 1, 1}, {2, 2, 2}, {0, 0, 0}, 100000, 1e-4);
    // Expected value (Phi(1) - Phi(-1))^3 = 0.6827^3, about 0.3182.
    EXPECT_NEAR(s.value, 0.3182, 1e-4);
}

// The error reported after continuation calls is the last change plus the
// cubature's estimate scaled by sqrt(rulcls / evaluations), a heuristic that
// can be optimistic by a factor of ten to a hundred for this integrand (whose
// derivatives are unbounded at the faces of the cube): with the budget
// 5000 n^3 the actual error is about 1e-6 at n = 5 and 3e-5 at n = 8.
TEST(Sadmvn, EquicorrelatedBoxesAgainstOneDimensionalIntegral) {
    const struct {
        int n;
        double tolerance;
    } cases[] = {{3, 1e-8}, {5, 5e-6}, {8, 1e-4}};
    for (const auto& cs : cases) {
        const int n = cs.n;
        for (const double rho : {0.2, 0.9}) {
            const double t = 2.0;
            std::vector<double> a(n, -t), b(n, t), correl(n * (n - 1) / 2, rho);
            std::vector<int> codes(n, 2);
            // Budgets are 135000, 625000 and 2560000 points for n = 3, 5 and 8. abseps 1e-9 is
            // stricter than the tolerance checked, so the accuracy is bounded by the budget.
            const MvnEstimate s = run_sadmvn(a, b, codes, correl, 5000 * n * n * n, 1e-9);
            EXPECT_NEAR(s.value, reference::box_equicorrelated(n, rho, t), cs.tolerance)
                << n << " " << rho;
        }
    }
}

TEST(Sadmvn, BudgetExhausted) {
    const int n = 6;
    std::vector<double> a(n, -1.5), b(n, 1.5), correl(n * (n - 1) / 2, 0.5);
    std::vector<int> codes(n, 2);
    // 3000 points cannot reach 1e-14, so inform is 1 and the reported error exceeds the request.
    // The value is still expected within 1e-2.
    const MvnEstimate s = run_sadmvn(a, b, codes, correl, 3000, 1e-14);
    EXPECT_EQ(s.inform, 1);
    EXPECT_GT(s.error, 1e-14);
    EXPECT_NEAR(s.value, reference::box_equicorrelated(n, 0.5, 1.5), 1e-2);
}

// Limits at mu - 1.1 sd and mu + 0.7 sd with covariance corr * sd * sd standardise to the box
// (-1.1, 0.7)^3 with packed correlations 0.4, 0.2, -0.3, which must give sadmvn's result. Vectors
// here are 1-based.
TEST(MvnRectangleProbability, StandardisesMeanAndCovariance) {
    const int n = 3;
    DVector lower = dvector(1, n), upper = dvector(1, n), mu = dvector(1, n);
    IVector infin = ivector(1, n);
    DMatrix Sigma = dmatrix(1, n, 1, n);
    const double sd[] = {2.0, 0.5, 3.0};
    const double corr[3][3] = {{1, 0.4, 0.2}, {0.4, 1, -0.3}, {0.2, -0.3, 1}};
    for (int i = 1; i <= n; ++i) {
        mu[i] = i;
        lower[i] = mu[i] - 1.1 * sd[i - 1];
        upper[i] = mu[i] + 0.7 * sd[i - 1];
        infin[i] = 2;
        for (int j = 1; j <= n; ++j) Sigma[i][j] = corr[i - 1][j - 1] * sd[i - 1] * sd[j - 1];
    }
    const MvnEstimate p =
        mvnRectangleProbability({n, lower, upper, infin, mu, Sigma}, 100000, 1e-9);
    const MvnEstimate s = run_sadmvn({-1.1, -1.1, -1.1}, {0.7, 0.7, 0.7}, {2, 2, 2},
                                     {0.4, 0.2, -0.3}, 100000, 1e-9);
    EXPECT_EQ(p.inform, 0);
    EXPECT_NEAR(p.value, s.value, 1e-12);
    // Variable 2 unbounded leaves variables 1 and 3, whose correlation is corr[0][2] = 0.2.
    infin[2] = -1;  // unbounded variable: bivariate
    EXPECT_NEAR(mvnRectangleProbability({n, lower, upper, infin, mu, Sigma}, 100000, 1e-9).value,
                bivariateNormalBox(-1.1, -1.1, 0.7, 0.7, 2, 2, 0.2), 1e-14);
    const MvnEstimate too_many =
        mvnRectangleProbability({21, lower, upper, infin, mu, Sigma}, 1000, 1e-3);
    EXPECT_EQ(too_many.value, 0.0);
    EXPECT_EQ(too_many.inform, 2);
}

}  // namespace
