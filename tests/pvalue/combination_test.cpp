#include "pvalue/combination.h"

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "pvalue/reference_tails.h"

// Status names in failure messages.
void PrintTo(PvalueStatus status, std::ostream* os) { *os << pvalueStatusName(status); }

namespace {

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

GenePvalue max_score(const std::vector<double>& U, const std::vector<std::vector<double>>& V) {
    return maxScorePvalue(static_cast<int>(U.size()), vec(U), mat(V));
}

GenePvalue skat(const std::vector<double>& U, const std::vector<std::vector<double>>& V,
                std::vector<double> weight = {}) {
    if (weight.empty()) weight.assign(U.size(), 1.0);
    return skatPvalue(static_cast<int>(U.size()), vec(U), mat(V), vec(weight));
}

std::vector<std::vector<double>> equicorrelated(int k, double rho, double var = 1) {
    std::vector<std::vector<double>> V(k, std::vector<double>(k, rho * var));
    for (int i = 0; i < k; ++i) V[i][i] = var;
    return V;
}

bool valid_pvalue(std::optional<double> p) { return !p || (*p > 0 && *p <= 1); }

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
    const GenePvalue c = max_score({1.0, 5.0, -3.0}, {{4, 0, 0.5}, {0, 0, 0}, {0.5, 0, 1}});
    EXPECT_DOUBLE_EQ(c.statistic, 3.0);
    EXPECT_EQ(c.status, PvalueStatus::Accurate);
    EXPECT_GT(c.pvalue.value(), two_sided(3.0));
    EXPECT_LT(c.pvalue.value(), 2 * two_sided(3.0));
    const GenePvalue none = max_score({1.0, 2.0}, {{0, 0}, {0, -1}});
    EXPECT_EQ(none.statistic, 0.0);
    EXPECT_FALSE(none.pvalue);
    EXPECT_EQ(none.status, PvalueStatus::NoUsableScore);
}

TEST(MaximumStatistic, SingleScoreIsTheTwoSidedNormalTail) {
    for (const double t : {0.3, 1.5, 2.5, 4.0, 6.0, 8.0}) {
        const GenePvalue c = max_score({-t * 2}, {{4}});
        EXPECT_DOUBLE_EQ(c.statistic, t);
        EXPECT_NEAR(c.pvalue.value() / two_sided(t), 1, 1e-6) << t;
        EXPECT_EQ(c.status, PvalueStatus::Accurate) << t;
    }
}

TEST(MaximumStatistic, IndependentScores) {
    for (const double t : {0.5, 1.5, 2.5, 3.5, 4.5}) {
        const GenePvalue c = max_score({t, 0.2, -0.1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
        const double exact = -std::expm1(3 * std::log1p(-two_sided(t)));
        EXPECT_NEAR(c.pvalue.value(), exact, promised(exact)) << t;
        EXPECT_EQ(c.status, PvalueStatus::Accurate) << t;
    }
}

// Threshold at which a decreasing tail function equals p.
template <class Tail>
double threshold_for(double p, Tail tail) {
    double lo = 0, hi = 12;
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2;
        (tail(mid) > p ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// The accuracy targets: 1 % of p down to 1e-4, then 2 % or 1e-8 absolute.
double target(double p) { return p >= 1e-4 ? 0.01 * p : std::max(1e-8, 0.02 * p); }

// Equicorrelated scores from weak to strong correlation over p-values from
// 0.5 to 1e-8, against the one-dimensional integral; every result within the
// bounds and the target, without an accuracy warning.
TEST(MaximumStatistic, EquicorrelatedAgainstOneDimensionalIntegral) {
    for (const int k : {2, 3, 5, 8, 19}) {
        for (const double rho : {0.1, 0.5, 0.9, 0.95}) {
            const auto tail = [&](double t) {
                return reference::max_abs_normal_tail_equicorrelated(k, rho, t);
            };
            for (const double p : {0.5, 0.1, 1e-2, 1e-3, 1e-4, 1e-6, 1e-8}) {
                const double t = threshold_for(p, tail);
                std::vector<double> U(k, 0.0);
                U[k - 1] = t;
                const GenePvalue c = max_score(U, equicorrelated(k, rho));
                const double exact = tail(t);
                ASSERT_TRUE(valid_pvalue(c.pvalue));
                EXPECT_GE(c.pvalue.value(), two_sided(t));
                EXPECT_LE(c.pvalue.value(), std::min(1.0, k * two_sided(t)));
                EXPECT_NEAR(c.pvalue.value(), exact, target(exact)) << k << " " << rho << " " << p;
                EXPECT_EQ(c.status, PvalueStatus::Accurate) << k << " " << rho << " " << p;
            }
        }
    }
}

// Strongly correlated scores at a large threshold: the box integrand differs
// from 1 only in thin slabs, and the adaptive rule alone returned about a
// third of the true p-value with no warning.
TEST(MaximumStatistic, StronglyCorrelatedTailIsNotUnderestimated) {
    const int k = 5;
    const double rho = 0.9;
    for (const double t : {3.6, 4.5, 5.5}) {
        std::vector<double> U(k, 0.0);
        U[2] = -t * std::sqrt(2.5);  // standardised: -t
        const GenePvalue c = max_score(U, equicorrelated(k, rho, 2.5));
        const double exact = reference::max_abs_normal_tail_equicorrelated(k, rho, t);
        EXPECT_NEAR(c.pvalue.value(), exact, target(exact)) << t;
        EXPECT_EQ(c.status, PvalueStatus::Accurate);
    }
}

// Nested variable thresholds (carriers 1, 2, ..., k: neighbours correlated
// sqrt(i / (i + 1))) against the transfer quadrature of their Markov law.
TEST(MaximumStatistic, NestedThresholdsAgainstMarkovQuadrature) {
    const int k = 6;
    std::vector<double> r(k - 1);
    for (int i = 0; i < k - 1; ++i) r[i] = std::sqrt((i + 1.0) / (i + 2.0));
    std::vector<std::vector<double>> V(k, std::vector<double>(k, 0.0));
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) V[i][j] = std::min(i, j) + 1.0;  // nested sums
    for (const double t : {1.6, 3.5, 5.2}) {  // p about 0.3, 2e-3, 1e-6
        std::vector<double> U(k, 0.0);
        U[3] = t * 2;  // standardised: t
        const GenePvalue c = max_score(U, V);
        const double exact = reference::max_abs_normal_tail_markov(r, t);
        EXPECT_NEAR(c.pvalue.value(), exact, target(exact)) << t;
        EXPECT_EQ(c.status, PvalueStatus::Accurate);
    }
}

// The p-value is the same, bit for bit, on every call, whatever was
// computed in between.
TEST(MaximumStatistic, Reproducible) {
    const std::vector<std::vector<double>> V = equicorrelated(7, 0.85);
    const std::vector<double> U = {0.1, 3.9, -1, 0, 2, 3, -3.5};
    const GenePvalue first = max_score(U, V);
    max_score({0.2, -1.5, 0.7}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    const GenePvalue again = max_score(U, V);
    EXPECT_EQ(first.pvalue, again.pvalue);
    EXPECT_EQ(first.status, again.status);
}

TEST(MaximumStatistic, PerfectlyCorrelatedScoresAreDropped) {
    // Scores 1 and 2 are the same threshold twice; score 3 is its negative.
    const std::vector<std::vector<double>> V = {
        {2, 2, -2, 0.6}, {2, 2, -2, 0.6}, {-2, -2, 2, -0.6}, {0.6, 0.6, -0.6, 1}};
    const GenePvalue c = max_score({3, 3, -3, 1}, V);
    // Without the duplicate: three scores, the negated one kept.
    const GenePvalue reduced =
        max_score({3, -3, 1}, {{2, -2, 0.6}, {-2, 2, -0.6}, {0.6, -0.6, 1}});
    EXPECT_EQ(c.statistic, reduced.statistic);
    EXPECT_EQ(c.pvalue, reduced.pvalue);
    // A correlation of -1 is not a duplicate: both scores stay.
    const GenePvalue pair = max_score({3, -3}, {{2, -2}, {-2, 2}});
    const double single = two_sided(3 / std::sqrt(2.0));
    EXPECT_GE(pair.pvalue.value(), single);
    EXPECT_LE(pair.pvalue.value(), 2 * single);
}

TEST(MaximumStatistic, TwentyOneKeptScoresGetTheBonferroniBound) {
    const int k = 21;
    for (const double t : {2.0, 4.0}) {
        std::vector<double> U(k, 0.1);
        U[4] = t;
        const GenePvalue c = max_score(U, equicorrelated(k, 0.2));
        EXPECT_EQ(c.status, PvalueStatus::AccuracyUnknownLargeP);
        EXPECT_DOUBLE_EQ(c.pvalue.value(), std::min(1.0, k * two_sided(t))) << t;
    }
}

TEST(Skat, OneVariantIsTheChiSquareTail) {
    for (const double u : {0.5, 2.0, 4.0, 6.0, 8.0}) {
        const double v = 1.7, w = 0.3;
        const GenePvalue c = skat({u}, {{v}}, {w});
        EXPECT_DOUBLE_EQ(c.statistic, w * u * u);
        const double exact = gsl_cdf_chisq_Q(u * u / v, 1);
        EXPECT_NEAR(c.pvalue.value(), exact, std::max(2e-8, 1e-6 * exact)) << u;
        EXPECT_EQ(c.status, PvalueStatus::Accurate);
    }
}

// Q = sum w_i S_i^2 with K = W^1/2 C W^1/2; a diagonal C with unit weights
// gives the coefficients directly.
GenePvalue skat_with_eigenvalues(const std::vector<double>& lambda, double q) {
    const std::size_t m = lambda.size();
    std::vector<std::vector<double>> C(m, std::vector<double>(m, 0.0));
    std::vector<double> S(m, 0.0);
    for (std::size_t i = 0; i < m; ++i) C[i][i] = lambda[i];
    S[0] = std::sqrt(q);
    return skat(S, C);
}

// Pairs of equal coefficients: the closed-form tail of chi-square(2) terms.
TEST(Skat, PairedEigenvaluesFrom05To1e12) {
    const std::vector<double> distinct = {2, 1, 0.5};
    auto exact = [&](double q) { return reference::paired_chisq_tail(distinct, q); };
    for (double q = 5; exact(q) > 1e-12; q *= 1.2) {
        const GenePvalue c = skat_with_eigenvalues({2, 2, 1, 1, 0.5, 0.5}, q);
        const double p = exact(q);
        ASSERT_TRUE(valid_pvalue(c.pvalue));
        EXPECT_NEAR(c.pvalue.value(), p, p >= kSkatSmallPvalue ? 2e-8 : 0.02 * p) << "q = " << q;
        if (p > 1e-11) {
            EXPECT_EQ(c.status, PvalueStatus::Accurate) << q;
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
            const GenePvalue c = skat_with_eigenvalues(lambda, q);
            ASSERT_TRUE(valid_pvalue(c.pvalue));
            EXPECT_NEAR(c.pvalue.value(), exact, std::max(2e-8, 0.02 * exact)) << "q = " << q;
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
    const GenePvalue rotated = skat(S, C);
    const GenePvalue diagonal = skat_with_eigenvalues({2, 0.5}, rotated.statistic);
    EXPECT_NEAR(rotated.pvalue.value(), diagonal.pvalue.value(), 1e-10);
    // An eigenvalue at 1e-7 of the mean is below the cut as well.
    const GenePvalue tiny = skat_with_eigenvalues({2, 0.5, 1.25e-7}, rotated.statistic);
    EXPECT_NEAR(tiny.pvalue.value(), diagonal.pvalue.value(), 1e-12);
}

TEST(Skat, NoNonNegativeEigenvalue) {
    // Unreachable through the combination (positive variances give a positive
    // trace), so the quadratic form itself. The condition is returned, and
    // the runner prints its message; this layer prints nothing.
    testing::internal::CaptureStdout();
    const GenePvalue c =
        quadraticFormPvalue(2, vec({1.0, 2.0}), mat({{-1, 0}, {0, -2}}), vec({1.0, 1.0}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(c.pvalue);
    EXPECT_EQ(c.status, PvalueStatus::AllEigenvaluesNegative);
    EXPECT_DOUBLE_EQ(c.statistic, 5.0);
}

TEST(Skat, UnusableScoresAreLeftOut) {
    const GenePvalue full =
        skat({1.0, 9.0, -2.0}, {{1.0, 0, 0.3}, {0, 0, 0}, {0.3, 0, 2.0}}, {0.5, 4.0, 2.0});
    const GenePvalue reduced = skat({1.0, -2.0}, {{1.0, 0.3}, {0.3, 2.0}}, {0.5, 2.0});
    EXPECT_EQ(full.statistic, reduced.statistic);
    EXPECT_EQ(full.pvalue, reduced.pvalue);
    const GenePvalue none = skat({1.0}, {{0.0}});
    EXPECT_FALSE(none.pvalue);
    EXPECT_EQ(none.statistic, 0.0);
    EXPECT_EQ(none.status, PvalueStatus::NoUsableScore);
}

TEST(Skat, NullStatisticHasPvalueOne) {
    const GenePvalue c = skat({0.0, 0.0}, {{1.0, 0.2}, {0.2, 1.0}});
    EXPECT_EQ(c.statistic, 0.0);
    EXPECT_EQ(c.pvalue, 1.0);
}

// Below about 1e-12 Davies' sum no longer resolves the tail (it reports
// round-off, and returned multiples of the double's rounding, up to 25 %
// off, near 1e-14): there the p-value is the exact tail of the mixture, to
// the smallest double, and never flagged. Against closed forms: pairs of
// equal eigenvalues (sums of exponentials) and equal eigenvalues (a scaled
// chi-square with 5 degrees of freedom), from 1e-11 down to 1e-300.
TEST(Skat, ExactTailWhereDaviesCannotResolveIt) {
    struct Family {
        std::vector<double> lambda;
        std::function<double(double)> exact;
    };
    const Family families[] = {
        {{2, 2, 1, 1, 0.5, 0.5}, [](double q) { return reference::paired_chisq_tail({2, 1, 0.5}, q); }},
        {{3, 3, 0.1, 0.1}, [](double q) { return reference::paired_chisq_tail({3, 0.1}, q); }},
        {{0.7, 0.7, 0.7, 0.7, 0.7}, [](double q) { return gsl_cdf_chisq_Q(q / 0.7, 5); }},
    };
    for (const Family& f : families) {
        int deep = 0;
        for (double q = 1;; q *= 1.15) {
            const double p = f.exact(q);
            if (p < 1e-300) break;
            if (p > 1e-11) continue;  // Davies' range: the tests above
            const GenePvalue c = skat_with_eigenvalues(f.lambda, q);
            ASSERT_TRUE(c.pvalue) << "q = " << q;
            EXPECT_EQ(c.status, PvalueStatus::Accurate) << "q = " << q << ", p = " << p;
            // Davies' own upper tail (to 1e-3 of itself) above 1e-12, the
            // contour inversion (to 1e-9 of itself) below.
            EXPECT_NEAR(*c.pvalue / p, 1, p > 1e-12 ? 5e-3 : 1e-6) << "q = " << q << ", p = " << p;
            if (p < 1e-13) ++deep;
        }
        EXPECT_GT(deep, 20);
    }
}

}  // namespace
