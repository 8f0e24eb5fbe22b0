/*
 * Tests qfc, the distribution function P(Q < c) of a weighted sum of noncentral chi-squares plus a
 * normal term. The inputs are coefficients, noncentralities, degrees of freedom and sigma, plus a
 * call limit and accuracy. Results are checked against the chi-square CDF, a saddlepoint-line
 * inversion of the upper tail, and degenerate exact values. DaviesResult carries a fault code, an
 * optional cdf, and a trace array whose entries 1, 2 and 6 are asserted on. The cdf is empty under
 * the invalid-parameter, call-limit and accuracy faults, but RoundOff still returns a value.
 */
#include "pvalue/qfc.h"

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include <vector>

#include "pvalue/reference_tails.h"

namespace {

// The defaults, a call limit of 1e9 and accuracy 1e-8, leave the limits out of play unless a test
// lowers them.
DaviesResult run_qfc(const std::vector<double>& lb, const std::vector<double>& nc,
                     const std::vector<int>& n, double sigma, double c, int lim = 1000000000,
                     double acc = 1e-8) {
    return qfc({lb, nc, n, sigma}, c, {lim, acc});
}

TEST(Qfc, OneTermIsTheChiSquareDistributionFunction) {
    for (const double c : {0.01, 0.5, 1.0, 3.84, 10.0, 25.0}) {
        // One term with coefficient 1, one degree of freedom and no noncentrality is chi2_1, so
        // the cdf must match gsl_cdf_chisq_P.
        const DaviesResult r = run_qfc({1.0}, {0.0}, {1}, 0.0, c);
        EXPECT_EQ(r.fault, DaviesFault::None) << c;
        EXPECT_NEAR(r.cdf.value(), gsl_cdf_chisq_P(c, 1), 1e-8) << c;
        EXPECT_GE(r.trace[2], 1) << c;
        EXPECT_GT(r.trace[1], 0) << c;
    }
}

// Several terms, positive and negative coefficients, non-centralities and a
// normal term, against the inversion along the saddlepoint line.
TEST(Qfc, SeveralTermsAgreeWithIndependentInversion) {
    struct Case {
        reference::ChisqMix mix;
        std::vector<int> n;
        std::vector<double> c;
    };
    const std::vector<Case> cases = {
        {{{3, 1.5, 0.7, 0.2, 0.05}, {}, {}, 0}, {1, 1, 1, 1, 1}, {1.0, 5.5, 12.0, 30.0, 55.0}},
        {{{6, 3, 1}, {1, 2, 3}, {0.2, 0.0, 1.5}, 0}, {1, 2, 3}, {2.0, 10.0, 25.0, 60.0}},
        {{{2, -1, 0.5}, {1, 1, 2}, {0, 0.5, 0}, 0.7}, {1, 1, 2}, {-3.0, 0.0, 2.0, 8.0}},
    };
    for (const Case& cs : cases) {
        // An empty delta means central terms; qfc needs explicit zeros, while the reference reads
        // empty as 0.
        const std::vector<double> nc =
            cs.mix.delta.empty() ? std::vector<double>(cs.mix.lambda.size(), 0.0) : cs.mix.delta;
        for (const double c : cs.c) {
            const DaviesResult r = run_qfc(cs.mix.lambda, nc, cs.n, cs.mix.sigma, c);
            ASSERT_EQ(r.fault, DaviesFault::None) << c;
            const double upper = reference::chisq_mix_tail_reference(cs.mix, c);
            // The reference gives the upper tail, so it is compared as 1 - upper. The 2e-8
            // tolerance allows for acc 1e-8 plus the reference's error near the bulk.
            EXPECT_NEAR(r.cdf.value(), 1 - upper, 2e-8) << "c = " << c;
        }
    }
}

TEST(Qfc, DegenerateAndInvalidInput) {
    // All coefficients 0 and no normal term: a point mass at 0.
    DaviesResult r = run_qfc({0.0, 0.0}, {0.0, 0.0}, {1, 1}, 0.0, 1.0);
    EXPECT_EQ(r.fault, DaviesFault::None);
    EXPECT_EQ(r.cdf.value(), 1.0);
    // At c = 0 the point mass at 0 is not counted: the result is 0, not 1.
    r = run_qfc({0.0, 0.0}, {0.0, 0.0}, {1, 1}, 0.0, 0.0);
    EXPECT_EQ(r.fault, DaviesFault::None);
    EXPECT_EQ(r.cdf.value(), 0.0);
    // Negative degrees of freedom or non-centrality.
    r = run_qfc({1.0, 2.0}, {0.0, 0.0}, {1, -1}, 0.0, 1.0);
    EXPECT_EQ(r.fault, DaviesFault::InvalidParameters);
    EXPECT_FALSE(r.cdf);
    r = run_qfc({1.0, 2.0}, {-0.5, 0.0}, {1, 1}, 0.0, 1.0);
    EXPECT_EQ(r.fault, DaviesFault::InvalidParameters);
    EXPECT_FALSE(r.cdf);
}

TEST(Qfc, FarOutsideTheSupportNeedsNoIntegration) {
    // With positive coefficients summing to 1.5, c = 1e4 is far above the bulk; the cdf is exactly
    // 1 and trace[2] stays 0.
    DaviesResult r = run_qfc({1.0, 0.5}, {0.0, 0.0}, {1, 1}, 0.0, 1e4);
    EXPECT_EQ(r.fault, DaviesFault::None);
    EXPECT_EQ(r.cdf.value(), 1.0);
    EXPECT_EQ(r.trace[2], 0);
    r = run_qfc({1.0, 0.5}, {0.0, 0.0}, {1, 1}, 0.0, -1e4);
    EXPECT_EQ(r.fault, DaviesFault::None);
    EXPECT_EQ(r.cdf.value(), 0.0);
}

TEST(Qfc, LimitsOnCallsAndTerms) {
    // The second counted call exceeds lim = 1.
    DaviesResult r = run_qfc({1.0}, {0.0}, {1}, 0.0, 3.0, 1);
    EXPECT_EQ(r.fault, DaviesFault::CallLimitExceeded);
    EXPECT_FALSE(r.cdf);
    // trace[6] records the call count reached when the limit stopped the computation.
    EXPECT_EQ(r.trace[6], 2);
    // Enough calls but too few integration terms allowed for acc 1e-8.
    r = run_qfc({1.0}, {0.0}, {1}, 0.0, 3.0, 1000);
    EXPECT_EQ(r.fault, DaviesFault::AccuracyNotReached);
    EXPECT_FALSE(r.cdf);
}

TEST(Qfc, RoundOffFlagWhenAccuracyIsBelowThePrecisionOfTheSum) {
    // A tail near 6e-13 asked for to 6e-16: the terms' sum cannot carry it.
    const DaviesResult r = run_qfc({-3, -1.5, -0.7, -0.2, -0.05}, std::vector<double>(5, 0.0),
                                std::vector<int>(5, 1), 0.0, -158.616, 1000000000, 6e-16);
    // Unlike the other faults, RoundOff still returns a cdf, here a small positive value below
    // 1e-12.
    EXPECT_EQ(r.fault, DaviesFault::RoundOff);
    EXPECT_GT(r.cdf.value(), 0.0);
    EXPECT_LT(r.cdf.value(), 1e-12);
}

}  // namespace
