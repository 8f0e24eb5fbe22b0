/*
 * Checks max_abs_exceedance, the probability that the largest absolute value of k correlated
 * standard normals exceeds t. The correlations are given as a packed strict lower triangle,
 * together with absolute and relative error requests and a work cap. Each result carries a value,
 * an error, a converged flag and a work count. One and two variables are compared with closed
 * forms, and equicorrelated, Markov-chain and one-factor structures with 1-D reference
 * quadratures. Repeated calls must agree exactly, and a work cap that is too low must yield an
 * unconverged result whose error still covers the truth.
 */
#include "pvalue/mvn_exceedance.h"

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "pvalue/reference_tails.h"

namespace {

// kRel and kAbs are the error requests and kWork is the work cap; every test uses them except the
// work-cap test.
constexpr double kRel = 0.005;
constexpr double kAbs = 5e-9;
constexpr long long kWork = 20000000LL;

// The strict lower triangle of an n by n matrix has n(n - 1) / 2 entries, for example 21 for n =
// 7, and here all of them are rho.
std::vector<double> packed_equi(int n, double rho) {
    return std::vector<double>(static_cast<std::size_t>(n) * (n - 1) / 2, rho);
}

// Entries are packed row by row below the diagonal, in the order R[1][0], R[2][0], R[2][1], ...,
// which matches the layout of packed_equi.
std::vector<double> packed(const std::vector<std::vector<double>>& R) {
    std::vector<double> c;
    for (std::size_t i = 1; i < R.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) c.push_back(R[i][j]);
    return c;
}

// Threshold at which a decreasing tail function equals p.
double threshold_for(double p, const std::function<double(double)>& tail) {
    // Bisection on [0, 12] with 100 halvings. It assumes the tail decreases and that p lies
    // between tail(12) and tail(0).
    double lo = 0, hi = 12;
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2;
        (tail(mid) > p ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// The promised accuracy of a maximum-statistic p-value.
double promise(double p) { return p >= 1e-4 ? 0.01 * p : std::max(0.02 * p, 1e-8); }

TEST(MaxAbsExceedance, OneAndTwoVariablesAreClosedForm) {
    for (const double t : {0.5, 2.0, 4.0, 6.0, 7.5}) {
        // One variable has no correlations, so the packed list is empty.
        const ExceedanceEstimate one = max_abs_exceedance(1, t, {}, kAbs, kRel, kWork);
        // Hart's normal function: about 1e-8 relative in the far tail.
        EXPECT_NEAR(one.value / (2 * gsl_cdf_ugaussian_Q(t)), 1, 2e-8) << t;
        // Closed-form cases report an error of exactly zero.
        EXPECT_EQ(one.error, 0.0);
        EXPECT_TRUE(one.converged);
        for (const double rho : {-0.7, 0.0, 0.5, 0.99}) {
            const std::vector<double> c = {rho};
            const ExceedanceEstimate two = max_abs_exceedance(2, t, c, kAbs, kRel, kWork);
            // Two variables with correlation rho fit a one-factor form with loadings a and ±a,
            // where a = sqrt(|rho|), so the product of the loadings is rho. For rho = -0.7 the
            // loadings are about 0.837 and -0.837.
            const double a = std::sqrt(std::fabs(rho));
            const double exact =
                reference::max_abs_normal_tail_factor({a, rho < 0 ? -a : a}, t);
            EXPECT_NEAR(two.value / exact, 1, 1e-6) << t << " " << rho;
            EXPECT_EQ(two.error, 0.0);
        }
    }
}

// From weak to strong correlation, k up to 19 and p-values down to 1e-8:
// every estimate meets its own error request, and the truth lies within
// the promise (the 1-D integral is exact to about 1e-10 relative).
TEST(MaxAbsExceedance, EquicorrelatedAgainstOneDimensionalIntegral) {
    for (const int k : {3, 6, 12, 19}) {
        for (const double rho : {0.1, 0.6, 0.95}) {
            const auto tail = [&](double t) {
                return reference::max_abs_normal_tail_equicorrelated(k, rho, t);
            };
            for (const double p : {0.5, 1e-2, 1e-4, 1e-6, 1e-8}) {
                // For k = 19 only p at or below 1e-4 is run.
                if (k == 19 && p > 1e-4) continue;  // time
                const double t = threshold_for(p, tail);
                const double exact = tail(t);
                const ExceedanceEstimate e =
                    max_abs_exceedance(k, t, packed_equi(k, rho), kAbs, kRel, kWork);
                EXPECT_TRUE(e.converged) << k << " " << rho << " " << p;
                // The reported error must meet the looser of the two requests.
                EXPECT_LE(e.error, std::max(kAbs, kRel * e.value));
                EXPECT_NEAR(e.value, exact, promise(exact)) << k << " " << rho << " " << p;
            }
        }
    }
}

// Correlations that are not equal: nested variable-threshold burdens (a
// Markov chain, strongly correlated neighbours) and a one-factor structure
// with negative correlations.
TEST(MaxAbsExceedance, NestedThresholdsAndMixedSignsAgainstQuadrature) {
    const int k = 19;
    std::vector<double> r(k - 1);
    // The product of r[l] for l from i to j - 1 telescopes to sqrt((i + 1) / (j + 1)), the
    // correlation of nested sums. For example, R[0][1] is sqrt(1/2).
    for (int i = 0; i < k - 1; ++i) r[i] = std::sqrt((i + 1.0) / (i + 2.0));
    std::vector<std::vector<double>> R(k, std::vector<double>(k, 1.0));
    for (int i = 0; i < k; ++i)
        for (int j = i + 1; j < k; ++j) {
            double c = 1;
            for (int l = i; l < j; ++l) c *= r[l];
            R[i][j] = R[j][i] = c;
        }
    // Off-diagonal correlations are a_i a_j, and the loadings have mixed signs, so some pairs are
    // negatively correlated.
    const std::vector<double> a = {0.9, -0.8, 0.95, 0.3, -0.6, 0.85, 0.7, -0.97};
    std::vector<std::vector<double>> F(a.size(), std::vector<double>(a.size(), 1.0));
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < a.size(); ++j)
            if (i != j) F[i][j] = a[i] * a[j];
    const struct {
        std::vector<std::vector<double>> R;
        std::function<double(double)> tail;
    } cases[] = {
        {R, [&](double t) { return reference::max_abs_normal_tail_markov(r, t); }},
        {F, [&](double t) { return reference::max_abs_normal_tail_factor(a, t); }},
    };
    for (const auto& cs : cases) {
        for (const double t : {1.5, 3.5, 6.0}) {  // p from about 0.3 to 1e-8
            const double exact = cs.tail(t);
            const ExceedanceEstimate e = max_abs_exceedance(static_cast<int>(cs.R.size()), t,
                                                            packed(cs.R), kAbs, kRel, kWork);
            EXPECT_TRUE(e.converged);
            EXPECT_NEAR(e.value, exact, promise(exact)) << cs.R.size() << " " << t;
        }
    }
}

// An unrelated call with a different k and correlation runs in between, yet value, error and work
// count must match bit for bit.
TEST(MaxAbsExceedance, ReproducibleAndWithoutState) {
    const std::vector<double> c = packed_equi(7, 0.8);
    const ExceedanceEstimate first = max_abs_exceedance(7, 3.7, c, kAbs, kRel, kWork);
    max_abs_exceedance(9, 2.0, packed_equi(9, 0.3), kAbs, kRel, kWork);
    const ExceedanceEstimate again = max_abs_exceedance(7, 3.7, c, kAbs, kRel, kWork);
    EXPECT_EQ(first.value, again.value);
    EXPECT_EQ(first.error, again.error);
    EXPECT_EQ(first.work, again.work);
}

TEST(MaxAbsExceedance, WorkCapStopsWithAnHonestError) {
    const int k = 12;
    const double rho = 0.9, t = 1.5;
    // An absolute request of 0 with a relative request of 1e-7 cannot be met within 100000 units
    // of work, so the result must come back unconverged, with the work count kept under the cap.
    const ExceedanceEstimate e = max_abs_exceedance(k, t, packed_equi(k, rho), 0, 1e-7, 100000);
    EXPECT_FALSE(e.converged);
    EXPECT_LE(e.work, 100000);
    EXPECT_GT(e.error, 1e-7 * e.value);
    // Even without convergence, the value lies within twice the reported error of the reference.
    EXPECT_NEAR(e.value, reference::max_abs_normal_tail_equicorrelated(k, rho, t), 2 * e.error);
}

}  // namespace
