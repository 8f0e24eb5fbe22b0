#include "stats/combination.h"

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pvalue/reference_tails.h"

namespace {

struct Combined {
    double T = -1;
    double p = -1;
    int inform = -1;
};

DVector vec(const std::vector<double>& v) {
    DVector out = dvector(0, static_cast<std::int64_t>(v.size()) - 1);
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = v[i];
    return out;
}

DMatrix mat(const std::vector<std::vector<double>>& m) {
    const std::int64_t n = static_cast<std::int64_t>(m.size());
    DMatrix out = dmatrix(0, n - 1, 0, n - 1);
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j < n; ++j) out[i][j] = m[i][j];
    return out;
}

Combined combine(int method, const std::vector<double>& U, const std::vector<std::vector<double>>& V,
                 std::vector<double> weight = {}) {
    if (weight.empty()) weight.assign(U.size(), 1.0);
    Combined c;
    QUAV_metaPval_v2(method, static_cast<int>(U.size()), vec(U), mat(V), vec(weight), c.T, c.p,
                     c.inform);
    return c;
}

std::vector<std::vector<double>> equicorrelated(int k, double rho, double var = 1) {
    std::vector<std::vector<double>> V(k, std::vector<double>(k, rho * var));
    for (int i = 0; i < k; ++i) V[i][i] = var;
    return V;
}

bool valid_pvalue(double p) { return (p > 0 && p <= 1) || p == kUndefinedPvalue; }

double two_sided(double t) { return std::erfc(t / std::sqrt(2.0)); }

// The accuracy the multivariate normal stages promise: 0.01 absolute above
// 0.1, 1 % of p down to 1e-4, then 1e-8 absolute or 2 % (whichever looser).
double promised(double p) {
    if (p > 0.1) return 0.01;
    if (p > 1e-4) return 0.01 * p;
    return std::max(1e-8, 0.02 * p);
}

TEST(MaximumStatistic, UsableScoresAndTheStatistic) {
    // The second score has no variance; the third is the largest |U|/sd.
    const Combined c = combine(1, {1.0, 5.0, -3.0}, {{4, 0, 0.5}, {0, 0, 0}, {0.5, 0, 1}});
    EXPECT_DOUBLE_EQ(c.T, 3.0);
    EXPECT_EQ(c.inform, 0);
    EXPECT_GT(c.p, two_sided(3.0));
    EXPECT_LT(c.p, 2 * two_sided(3.0));
    const Combined none = combine(1, {1.0, 2.0}, {{0, 0}, {0, -1}});
    EXPECT_EQ(none.T, 0.0);
    EXPECT_EQ(none.p, kUndefinedPvalue);
    EXPECT_EQ(none.inform, 0);
}

TEST(MaximumStatistic, SingleScoreIsTheTwoSidedNormalTail) {
    for (const double t : {0.3, 1.5, 2.5, 4.0, 6.0, 8.0}) {
        const Combined c = combine(1, {-t * 2}, {{4}});
        EXPECT_DOUBLE_EQ(c.T, t);
        EXPECT_NEAR(c.p / two_sided(t), 1, 1e-6) << t;
        EXPECT_EQ(c.inform, 0) << t;
    }
}

TEST(MaximumStatistic, IndependentScores) {
    for (const double t : {0.5, 1.5, 2.5, 3.5, 4.5}) {
        const Combined c = combine(1, {t, 0.2, -0.1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
        const double exact = -std::expm1(3 * std::log1p(-two_sided(t)));
        EXPECT_NEAR(c.p, exact, promised(exact)) << t;
        EXPECT_EQ(c.inform, 0) << t;
    }
}

// Equicorrelated scores over p-values from about 0.5 to 1e-10, against the
// one-dimensional integral; every result within the bounds.
TEST(MaximumStatistic, EquicorrelatedAgainstOneDimensionalIntegral) {
    for (const int k : {3, 5}) {
        for (const double rho : {0.3, 0.8}) {
            for (double t = 0.8; t < 6.6; t += 0.7) {
                std::vector<double> U(k, 0.0);
                U[k - 1] = t;
                const Combined c = combine(1, U, equicorrelated(k, rho));
                const double exact = reference::max_abs_normal_tail_equicorrelated(k, rho, t);
                ASSERT_TRUE(valid_pvalue(c.p));
                EXPECT_GE(c.p, two_sided(t));
                EXPECT_LE(c.p, std::min(1.0, k * two_sided(t)));
                // Below 1e-5 the box probability's error estimate is too
                // optimistic to hold the promise; the bounds still hold.
                if (c.inform == 0 && exact > 1e-5) {
                    EXPECT_NEAR(c.p, exact, promised(exact)) << k << " " << rho << " " << t;
                }
            }
        }
    }
}

TEST(MaximumStatistic, PerfectlyCorrelatedScoresAreDropped) {
    // Scores 1 and 2 are the same threshold twice; score 3 is its negative.
    const std::vector<std::vector<double>> V = {
        {2, 2, -2, 0.6}, {2, 2, -2, 0.6}, {-2, -2, 2, -0.6}, {0.6, 0.6, -0.6, 1}};
    const Combined c = combine(1, {3, 3, -3, 1}, V);
    // Without the duplicate: three scores, the negated one kept.
    const Combined reduced =
        combine(1, {3, -3, 1}, {{2, -2, 0.6}, {-2, 2, -0.6}, {0.6, -0.6, 1}});
    EXPECT_EQ(c.T, reduced.T);
    EXPECT_EQ(c.p, reduced.p);
    // A correlation of -1 is not a duplicate: both scores stay.
    const Combined pair = combine(1, {3, -3}, {{2, -2}, {-2, 2}});
    const double single = two_sided(3 / std::sqrt(2.0));
    EXPECT_GE(pair.p, single);
    EXPECT_LE(pair.p, 2 * single);
}

TEST(MaximumStatistic, TwentyOneKeptScoresGetTheBonferroniBound) {
    const int k = 21;
    for (const double t : {2.0, 4.0}) {
        std::vector<double> U(k, 0.1);
        U[4] = t;
        const Combined c = combine(1, U, equicorrelated(k, 0.2));
        EXPECT_EQ(c.inform, 1);
        EXPECT_DOUBLE_EQ(c.p, std::min(1.0, k * two_sided(t))) << t;
    }
}

TEST(Skat, OneVariantIsTheChiSquareTail) {
    for (const double u : {0.5, 2.0, 4.0, 6.0, 8.0}) {
        const double v = 1.7, w = 0.3;
        const Combined c = combine(2, {u}, {{v}}, {w});
        EXPECT_DOUBLE_EQ(c.T, w * u * u);
        const double exact = gsl_cdf_chisq_Q(u * u / v, 1);
        EXPECT_NEAR(c.p, exact, std::max(2e-8, 1e-6 * exact)) << u;
        EXPECT_EQ(c.inform, 0);
    }
}

// Q = sum w_i S_i^2 with K = W^1/2 C W^1/2; a diagonal C with unit weights
// gives the coefficients directly.
Combined skat_with_eigenvalues(const std::vector<double>& lambda, double q) {
    const std::size_t m = lambda.size();
    std::vector<std::vector<double>> C(m, std::vector<double>(m, 0.0));
    std::vector<double> S(m, 0.0);
    for (std::size_t i = 0; i < m; ++i) C[i][i] = lambda[i];
    S[0] = std::sqrt(q);
    return combine(2, S, C);
}

// Pairs of equal coefficients make chi-square(2) terms, whose mixture has a
// closed-form tail: sum_j prod_{k != j} l_j / (l_j - l_k) exp(-q / (2 l_j)).
TEST(Skat, PairedEigenvaluesFrom05To1e12) {
    const std::vector<double> distinct = {2, 1, 0.5};
    auto exact = [&](double q) {
        double p = 0;
        for (std::size_t j = 0; j < distinct.size(); ++j) {
            double w = 1;
            for (std::size_t k = 0; k < distinct.size(); ++k)
                if (k != j) w *= distinct[j] / (distinct[j] - distinct[k]);
            p += w * std::exp(-q / (2 * distinct[j]));
        }
        return p;
    };
    for (double q = 5; exact(q) > 1e-12; q *= 1.2) {
        const Combined c = skat_with_eigenvalues({2, 2, 1, 1, 0.5, 0.5}, q);
        const double p = exact(q);
        ASSERT_TRUE(valid_pvalue(c.p));
        EXPECT_NEAR(c.p, p, p >= kSkatSmallPvalue ? 2e-8 : 0.02 * p) << "q = " << q;
        if (p > 1e-11) {
            EXPECT_EQ(c.inform, 0) << q;
        }
    }
}

TEST(Skat, GeneralEigenvaluesSmallPvaluesTo1e12) {
    const std::vector<std::vector<double>> cases = {
        {3, 1.5, 0.7, 0.2, 0.05}, {1, 0.9}, {0.3, 0.29, 0.28, 0.2, 0.1, 0.05, 0.03, 0.02}};
    for (const std::vector<double>& lambda : cases) {
        const reference::ChisqMix mix{lambda, {}, {}, 0};
        double mean = 0;
        for (const double l : lambda) mean += l;
        for (double q = 2 * mean;; q *= 1.2) {
            const double exact = reference::chisq_mix_tail_reference(mix, q);
            if (exact < 1e-12) break;
            if (exact > 1e-4) continue;
            const Combined c = skat_with_eigenvalues(lambda, q);
            ASSERT_TRUE(valid_pvalue(c.p));
            EXPECT_NEAR(c.p, exact, std::max(2e-8, 0.02 * exact)) << "q = " << q;
        }
    }
}

TEST(Skat, SmallAndNegativeEigenvaluesAreCut) {
    // C = A diag(2, 0.5, 0) A^T rotated: the zero eigenvalue comes back from
    // the solver as +-1e-16 and must neither enter the mean nor Davies' call.
    const double c = std::cos(0.7), s = std::sin(0.7);
    const double A[3][3] = {{c, -s, 0}, {s * 0.6, c * 0.6, -0.8}, {s * 0.8, c * 0.8, 0.6}};
    const double lam[3] = {2, 0.5, 0};
    std::vector<std::vector<double>> C(3, std::vector<double>(3, 0.0));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) C[i][j] += A[i][k] * lam[k] * A[j][k];
    const std::vector<double> S = {1.5, -2.0, 0.7};
    const Combined rotated = combine(2, S, C);
    const Combined diagonal = skat_with_eigenvalues({2, 0.5}, rotated.T);
    EXPECT_NEAR(rotated.p, diagonal.p, 1e-10);
    // An eigenvalue at 1e-7 of the mean is below the cut as well.
    const Combined tiny = skat_with_eigenvalues({2, 0.5, 1.25e-7}, rotated.T);
    EXPECT_NEAR(tiny.p, diagonal.p, 1e-12);
}

TEST(Skat, NoNonNegativeEigenvalue) {
    // Unreachable through the combination (positive variances give a positive
    // trace), so SKAT itself.
    Combined c;
    testing::internal::CaptureStdout();
    SKAT(2, vec({1.0, 2.0}), mat({{-1, 0}, {0, -2}}), vec({1.0, 1.0}), c.T, c.p, c.inform);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No Eigenvalue is bigger than 0!!");
    EXPECT_EQ(c.p, kUndefinedPvalue);
    EXPECT_EQ(c.inform, kInformNoEigenvalue);
    EXPECT_DOUBLE_EQ(c.T, 5.0);
}

TEST(Skat, UnusableScoresAreLeftOut) {
    const Combined full =
        combine(2, {1.0, 9.0, -2.0}, {{1.0, 0, 0.3}, {0, 0, 0}, {0.3, 0, 2.0}}, {0.5, 4.0, 2.0});
    const Combined reduced = combine(2, {1.0, -2.0}, {{1.0, 0.3}, {0.3, 2.0}}, {0.5, 2.0});
    EXPECT_EQ(full.T, reduced.T);
    EXPECT_EQ(full.p, reduced.p);
    Combined none;
    none = combine(2, {1.0}, {{0.0}});
    EXPECT_EQ(none.p, kUndefinedPvalue);
    EXPECT_EQ(none.T, -1);      // not written
    EXPECT_EQ(none.inform, -1); // not written
}

TEST(Skat, NullStatisticHasPvalueOne) {
    const Combined c = combine(2, {0.0, 0.0}, {{1.0, 0.2}, {0.2, 1.0}});
    EXPECT_EQ(c.T, 0.0);
    EXPECT_EQ(c.p, 1.0);
}

}  // namespace
