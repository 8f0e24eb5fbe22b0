#include "pvalue/mixture_tail.h"

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>
#include <gsl/gsl_sf_gamma.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pvalue/reference_tails.h"

namespace {

// Tails from about 0.9 down to about `smallest`, for points q of a law whose
// upper tail is `tail`.
template <typename Tail>
std::vector<double> tail_grid(double start, Tail tail, double smallest) {
    std::vector<double> qs;
    for (double q = start; tail(q) > smallest; q *= 1.5) qs.push_back(q);
    return qs;
}

double upper_normal(double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); }

// Non-central chi-square with r degrees of freedom as a Poisson mixture of
// central ones: the exact tail of r equal terms.
double noncentral_chisq_tail(int r, double delta, double x) {
    double sum = 0;
    for (int j = 0; j < 5000; ++j) {
        const double weight = std::exp(-delta / 2 + j * std::log(delta / 2) - std::lgamma(j + 1.0));
        const double term = weight * gsl_cdf_chisq_Q(x, r + 2.0 * j);
        sum += term;
        if (j > delta && j > x && term < 1e-17 * sum) break;
    }
    return sum;
}

// P(l1 X1 + l2 X2 > q) for central X: a one-dimensional integral over X1 = y^2.
double two_term_tail(double l1, double l2, double q) {
    struct Args {
        double l1, l2, q;
    } args{l1, l2, q};
    gsl_function f{[](double y, void* p) {
                       const Args& a = *static_cast<Args*>(p);
                       const double rest = (a.q - a.l1 * y * y) / a.l2;
                       return 2 * std::exp(-y * y / 2) / std::sqrt(2 * M_PI) * gsl_cdf_chisq_Q(rest, 1);
                   },
                   &args};
    gsl_set_error_handler_off();
    gsl_integration_workspace* w = gsl_integration_workspace_alloc(2000);
    double inner = 0, err = 0;
    const double edge = std::sqrt(q / l1);
    gsl_integration_qag(&f, 0, edge, 0, 1e-13, 2000, GSL_INTEG_GAUSS61, w, &inner, &err);
    gsl_integration_workspace_free(w);
    return inner + std::erfc(edge / std::sqrt(2.0));
}

// One term, equal terms and one non-central term have exact laws; the tail
// keeps 1e-9 of its value from the bulk down to 1e-300.
TEST(MixtureUpperTail, ExactLawsFromTheBulkTo1e300) {
    for (const int r : {1, 2, 5, 30}) {
        const std::vector<double> lambda(static_cast<std::size_t>(r), 1.7);
        auto exact = [&](double q) { return gsl_cdf_chisq_Q(q / 1.7, r); };
        for (const double q : tail_grid(0.02, exact, 1e-300)) {
            const MixtureTail t = mixtureUpperTail(lambda, {}, q);
            EXPECT_TRUE(t.accurate) << r << " " << q;
            EXPECT_NEAR(t.tail / exact(q), 1, 1e-9) << "r = " << r << ", q = " << q;
            EXPECT_NEAR(t.logTail, std::log(exact(q)), 1e-9) << q;
        }
    }
    for (const double delta : {0.3, 4.0, 60.0, 900.0}) {
        const std::vector<double> lambda = {2.5}, nc = {delta};
        auto exact = [&](double q) {
            const double z = std::sqrt(q / 2.5), d = std::sqrt(delta);
            return upper_normal(z - d) + upper_normal(z + d);
        };
        for (const double q : tail_grid(0.01, exact, 1e-280)) {
            const MixtureTail t = mixtureUpperTail(lambda, nc, q);
            EXPECT_TRUE(t.accurate) << delta << " " << q;
            EXPECT_NEAR(t.tail / exact(q), 1, 1e-9) << "delta = " << delta << ", q = " << q;
        }
    }
    // Three equal terms sharing a non-centrality of 12.
    const std::vector<double> lambda(3, 0.4), nc = {2.0, 4.0, 6.0};
    auto exact = [&](double q) { return noncentral_chisq_tail(3, 12.0, q / 0.4); };
    for (const double q : tail_grid(0.5, exact, 1e-100)) {
        EXPECT_NEAR(mixtureUpperTail(lambda, nc, q).tail / exact(q), 1, 1e-8) << q;
    }
}

// Distinct coefficients: against a direct integral (two terms) and against
// the vertical-line inversion (general case, where that is accurate).
TEST(MixtureUpperTail, DistinctCoefficients) {
    for (const double q : {0.05, 1.0, 6.0, 30.0, 90.0, 250.0, 600.0}) {
        const double exact = two_term_tail(1.0, 0.9, q);
        EXPECT_NEAR(mixtureUpperTail(std::vector<double>{1.0, 0.9}, {}, q).tail / exact, 1, 1e-9) << q;
    }
    const std::vector<double> lambda = {3, 1.5, 0.7, 0.2, 0.05, 1e-4};
    const std::vector<double> nc = {0.5, 0, 7, 0, 1, 3};
    const reference::ChisqMix mix{lambda, {}, nc, 0};
    for (const double q : {1.0, 5.0, 12.0, 30.0, 60.0, 100.0}) {
        const double ref = reference::chisq_mix_tail_reference(mix, q);
        const MixtureTail t = mixtureUpperTail(lambda, nc, q);
        EXPECT_TRUE(t.accurate);
        EXPECT_NEAR(t.tail / ref, 1, 1e-5) << q;
    }
}

TEST(MixtureUpperTail, EdgeCases) {
    EXPECT_EQ(mixtureUpperTail({}, {}, 1.0).tail, 0.0);  // Q = 0
    EXPECT_EQ(mixtureUpperTail({}, {}, -1.0).tail, 1.0);
    EXPECT_EQ(mixtureUpperTail(std::vector<double>{1.0, 2.0}, {}, 0.0).tail, 1.0);
    // Coefficients ten orders of magnitude apart.
    for (const double q : {1e3, 3e4, 3e5}) {
        const MixtureTail t = mixtureUpperTail(std::vector<double>{1e4, 1e-6}, {}, q);
        EXPECT_TRUE(t.accurate);
        EXPECT_NEAR(t.tail / two_term_tail(1e4, 1e-6, q), 1, 1e-9) << q;
    }
}

// The quantile inverts the tail, from the bulk to 1e-200.
TEST(MixtureUpperQuantile, InvertsTheTail) {
    for (const double p : {0.9, 0.5, 0.05, 1e-4, 1e-9, 1e-15, 1e-200}) {
        const MixtureQuantile one = mixtureUpperQuantile(std::vector<double>{2.0}, p);
        EXPECT_TRUE(one.accurate);
        EXPECT_NEAR(one.q / (2 * 2 * std::pow(gsl_cdf_ugaussian_Qinv(p / 2), 2) / 2), 1, 1e-9) << p;
        const std::vector<double> lambda = {3, 1.5, 0.7, 0.2, 0.05};
        const MixtureQuantile q = mixtureUpperQuantile(lambda, p);
        EXPECT_TRUE(q.accurate);
        EXPECT_NEAR(mixtureUpperTail(lambda, {}, q.q).tail / p, 1, 1e-8) << p;
        if (p > 1e-12) {
            const double ref = reference::chisq_mix_tail_reference({lambda, {}, {}, 0}, q.q);
            EXPECT_NEAR(ref / p, 1, 1e-5) << p;
        }
    }
}

}  // namespace
