/*
 * Checks gammq as a chi-square upper tail against closed forms, its choice of the continued
 * fraction gcf over the series gser at the switch point, gammln at known values, and the failure
 * reports each routine returns in place of a value. A failed call carries an empty value and a
 * GammaFailure whose text comes from gammaFailureText. The value tests unwrap results through q,
 * while the failure table checks both the kind and the exact text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "numeric/gamma.h"

namespace {

// With a = k/2 and x = s/2, q gives the chi-square tail P(chi2_k > s), so q(0.5, 0.5 t^2) is the
// two-sided normal tail at t.
double q(double a, double x) { return gammq(a, x).value.value(); }

}  // namespace

TEST(Gamma, ChiSquareOneTailAgainstErfc) {
    // P(chi2_1 > t^2) = erfc(|t| / sqrt 2), across magnitudes and both paths.
    for (double t : {0.1, 0.5, 1.0, 1.2, 1.7320508, 1.959963984540054, 3.0, 5.0, 8.0, 12.0}) {
        const double expect = std::erfc(t / std::sqrt(2.0));
        // Comparing the ratio keeps the tolerance relative as the tail shrinks toward zero near t
        // = 12, where an absolute 1e-9 would accept any small value.
        EXPECT_NEAR(q(0.5, 0.5 * t * t) / expect, 1.0, 1e-9) << t;
    }
    EXPECT_NEAR(q(0.5, 0.5 * 1.959963984540054 * 1.959963984540054), 0.05, 1e-12);
    EXPECT_NEAR(q(0.5, 0.5), 0.31731050786291415, 1e-12);
    EXPECT_EQ(q(0.5, 0.0), 1.0);
}

TEST(Gamma, OtherDegreesOfFreedom) {
    // chi2_2 tail is exp(-s/2); chi2_4 tail is exp(-s/2)(1 + s/2).
    for (double s : {0.3, 2.0, 3.0, 10.0, 40.0}) {
        EXPECT_NEAR(q(1.0, s / 2) / std::exp(-s / 2), 1.0, 1e-9);
        EXPECT_NEAR(q(2.0, s / 2) / (std::exp(-s / 2) * (1 + s / 2)), 1.0, 1e-9);
    }
}

TEST(Gamma, SwitchPointTakesContinuedFraction) {
    // Here x = a + 1 = 1.5; the exact equality says gammq returns the gcf result itself at that
    // point, and gser still agrees to 1e-13.
    const double gcf_val = gcf(0.5, 1.5).value.value();
    EXPECT_EQ(q(0.5, 1.5), gcf_val);
    EXPECT_NEAR(1.0 - gser(0.5, 1.5).value.value(), gcf_val, 1e-13);
}

TEST(Gamma, LargeStatisticUnderflowsToZero) {
    // x = 800 gives exactly 0.0, while x = 450 still gives a positive double.
    EXPECT_EQ(q(0.5, 0.5 * 40 * 40), 0.0);
    EXPECT_GT(q(0.5, 0.5 * 30 * 30), 0.0);
}

TEST(Gamma, Gammln) {
    EXPECT_NEAR(gammln(0.5), 0.5 * std::log(M_PI), 1e-10);
    EXPECT_NEAR(gammln(1.0), 0.0, 1e-10);
    EXPECT_NEAR(gammln(10.0), std::log(362880.0), 1e-10);
}

// Each failure comes back with no value and the routine's report.
TEST(Gamma, Failures) {
    // NaN and infinite x are not reported as InvalidArguments; both come back as FractionTooShort.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        GammaResult result;
        GammaFailure failure;
        const char* text;
    };
    const Case cases[] = {
        {gammq(0.5, -1.0), GammaFailure::InvalidArguments, "Invalid arguments in routine gammp"},
        {gammq(0.0, 1.0), GammaFailure::InvalidArguments, "Invalid arguments in routine gammp"},
        {gammq(0.5, kNaN), GammaFailure::FractionTooShort, "A too large, ITMAX too small"},
        {gammq(0.5, kInf), GammaFailure::FractionTooShort, "A too large, ITMAX too small"},
        {gser(0.5, -1.0), GammaFailure::NegativeX, "x less than 0 in routine gser"},
        // 100 series terms are not enough for a huge a near x.
        {gser(1e6, 1e6 - 10), GammaFailure::SeriesTooShort,
         "a too large, ITMAX too small in routine gser"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.result.value) << c.text;
        EXPECT_EQ(c.result.failure, c.failure) << c.text;
        EXPECT_EQ(gammaFailureText(c.result.failure), c.text);
    }
    EXPECT_EQ(gammq(0.5, 1.0).failure, GammaFailure::None);
    EXPECT_EQ(gammaFailureText(GammaFailure::None), "");
}
