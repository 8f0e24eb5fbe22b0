/*
 * Checks chisq_mix_upper_tail, which returns a tail value together with a DaviesFault, and
 * chisq_mix_saddlepoint_tail against exact or reference tails. One term is compared with the GSL
 * chi-square tail, equal and paired coefficients with closed forms, and general coefficients with
 * reference::chisq_mix_tail_reference. The q values come from grid, so the reference tail runs
 * from the bulk down to about 1e-12. In that range a RoundOff fault is tolerated, but above 1e-11
 * the test requires no fault.
 */
#include "pvalue/chisq_tail.h"

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pvalue/reference_tails.h"

namespace {

// Points q whose reference tails run from about 0.5 down to about `smallest`.
template <typename Tail>
std::vector<double> grid(double start, Tail tail, double smallest) {
    std::vector<double> qs;
    // q grows by a factor of 1.4 each step, for example 1, 1.4, 1.96, and stops once the reference
    // tail falls to `smallest`, so the tail function must decrease in q.
    for (double q = start; tail(q) > smallest; q *= 1.4) qs.push_back(q);
    return qs;
}

TEST(ChisqMixUpperTail, OneTermIsExact) {
    for (const double q : {0.1, 3.84, 30.0, 80.0}) {
        const ChisqMixTail tail = chisq_mix_upper_tail(std::vector<double>{2.5}, q);
        const double t = tail.tail.value();
        const DaviesFault fault = tail.fault;
        EXPECT_EQ(fault, DaviesFault::None);
        // A single coefficient of 2.5 scales a chi-square(1), so the tail at q is the
        // chi-square(1) tail at q / 2.5. For q = 3.84 that is 1.536.
        EXPECT_NEAR(t / gsl_cdf_chisq_Q(q / 2.5, 1), 1, 1e-12) << q;
    }
}

// Equal coefficients: a scaled chi-square with r degrees of freedom; pairs of
// coefficients: chi-square(2) terms with a closed-form mixture of exponentials.
TEST(ChisqMixUpperTail, ClosedFormsDownTo1e12) {
    // Three equal coefficients of 0.8 form 0.8 times a chi-square(3), which is the exact law used
    // below.
    const std::vector<double> equal(3, 0.8);
    for (const double q : grid(1.0, [](double q) { return gsl_cdf_chisq_Q(q / 0.8, 3); }, 1e-12)) {
        const ChisqMixTail tail = chisq_mix_upper_tail(equal, q);
        const double t = tail.tail.value();
        const DaviesFault fault = tail.fault;
        const double exact = gsl_cdf_chisq_Q(q / 0.8, 3);
        EXPECT_NEAR(t / exact, 1, 0.02) << "q = " << q << " exact " << exact;
        EXPECT_TRUE(fault == DaviesFault::None || fault == DaviesFault::RoundOff);
        // Between about 1e-12 and 1e-11 a RoundOff fault is accepted; above that, the result must
        // carry no fault.
        if (exact > 1e-11) {
            EXPECT_EQ(fault, DaviesFault::None) << q;
        }
    }
    const std::vector<double> distinct = {2, 1, 0.5};
    // Each distinct coefficient appears twice, so each pair is a chi-square(2) term, which is the
    // form reference::paired_chisq_tail takes from the distinct list.
    const std::vector<double> paired = {2, 2, 1, 1, 0.5, 0.5};
    auto exact_paired = [&](double q) { return reference::paired_chisq_tail(distinct, q); };
    for (const double q : grid(4.0, exact_paired, 1e-12)) {
        const ChisqMixTail tail = chisq_mix_upper_tail(paired, q);
        const double t = tail.tail.value();
        EXPECT_NEAR(t / exact_paired(q), 1, 0.02) << "q = " << q;
    }
}

TEST(ChisqMixUpperTail, GeneralCoefficientsAgainstInversionDownTo1e12) {
    const std::vector<std::vector<double>> cases = {
        {3, 1.5, 0.7, 0.2, 0.05},
        {1, 0.9},
        {5, 0.01, 0.01, 0.01},
    };
    for (const std::vector<double>& lambda : cases) {
        const reference::ChisqMix mix{lambda, {}, {}, 0};
        double mean = 0;
        for (const double l : lambda) mean += l;
        auto ref = [&](double q) { return reference::chisq_mix_tail_reference(mix, q); };
        // The sweep starts at 0.8 of the coefficient sum, for example 3.96 for the first case,
        // whose sum is 4.95.
        for (const double q : grid(0.8 * mean, ref, 1e-12)) {
            const ChisqMixTail tail = chisq_mix_upper_tail(lambda, q);
            const double t = tail.tail.value();
            const DaviesFault fault = tail.fault;
            const double r = ref(q);
            EXPECT_NEAR(t / r, 1, 0.02) << "q = " << q << " reference " << r;
            EXPECT_TRUE(fault == DaviesFault::None || fault == DaviesFault::RoundOff) << q;
        }
    }
}

// The saddlepoint value only needs to be within 10 % of the reference. The coefficients sum to
// 5.45, so q = 1.0 lies below that sum.
TEST(ChisqMixUpperTail, SaddlepointIsAFirstEstimate) {
    const std::vector<double> lambda = {3, 1.5, 0.7, 0.2, 0.05};
    const reference::ChisqMix mix{lambda, {}, {}, 0};
    for (const double q : {20.0, 60.0, 150.0}) {
        const double sp = chisq_mix_saddlepoint_tail(lambda, q);
        EXPECT_NEAR(sp / reference::chisq_mix_tail_reference(mix, q), 1, 0.1) << q;
    }
    EXPECT_EQ(chisq_mix_saddlepoint_tail(lambda, 1.0), 0.0);  // below the mean
}

}  // namespace
