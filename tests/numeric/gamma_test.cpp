#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/errors.h"
#include "numeric/gamma.h"

namespace {

void expectGammaExit(double a, double x, const char* text) {
    try {
        gammq(a, x);
        FAIL() << "expected NumericalExit";
    } catch (const NumericalExit& e) {
        EXPECT_EQ(e.kind(), NumericalExit::Kind::Gamma);
        EXPECT_EQ(e.stream(), NumericalExit::Stream::Stdout);
        EXPECT_STREQ(e.what(), text);
    }
}

}  // namespace

TEST(Gamma, ChiSquareOneTailAgainstErfc) {
    // P(chi2_1 > t^2) = erfc(|t| / sqrt 2), across magnitudes and both paths.
    for (double t : {0.1, 0.5, 1.0, 1.2, 1.7320508, 1.959963984540054, 3.0, 5.0, 8.0, 12.0}) {
        const double expect = std::erfc(t / std::sqrt(2.0));
        EXPECT_NEAR(gammq(0.5, 0.5 * t * t) / expect, 1.0, 1e-9) << t;
    }
    EXPECT_NEAR(gammq(0.5, 0.5 * 1.959963984540054 * 1.959963984540054), 0.05, 1e-12);
    EXPECT_NEAR(gammq(0.5, 0.5), 0.31731050786291415, 1e-12);
    EXPECT_EQ(gammq(0.5, 0.0), 1.0);
}

TEST(Gamma, OtherDegreesOfFreedom) {
    // chi2_2 tail is exp(-s/2); chi2_4 tail is exp(-s/2)(1 + s/2).
    for (double s : {0.3, 2.0, 3.0, 10.0, 40.0}) {
        EXPECT_NEAR(gammq(1.0, s / 2) / std::exp(-s / 2), 1.0, 1e-9);
        EXPECT_NEAR(gammq(2.0, s / 2) / (std::exp(-s / 2) * (1 + s / 2)), 1.0, 1e-9);
    }
}

TEST(Gamma, SwitchPointTakesContinuedFraction) {
    double gser_val, gcf_val, gln;
    gcf(gcf_val, 0.5, 1.5, gln);
    EXPECT_EQ(gammq(0.5, 1.5), gcf_val);
    gser(gser_val, 0.5, 1.5, gln);
    EXPECT_NEAR(1.0 - gser_val, gcf_val, 1e-13);
}

TEST(Gamma, LargeStatisticUnderflowsToZero) {
    EXPECT_EQ(gammq(0.5, 0.5 * 40 * 40), 0.0);
    EXPECT_GT(gammq(0.5, 0.5 * 30 * 30), 0.0);
}

TEST(Gamma, Gammln) {
    EXPECT_NEAR(gammln(0.5), 0.5 * std::log(M_PI), 1e-10);
    EXPECT_NEAR(gammln(1.0), 0.0, 1e-10);
    EXPECT_NEAR(gammln(10.0), std::log(362880.0), 1e-10);
}

TEST(Gamma, Failures) {
    expectGammaExit(0.5, -1.0, "Invalid arguments in routine gammp\n");
    expectGammaExit(0.0, 1.0, "Invalid arguments in routine gammp\n");
    expectGammaExit(0.5, std::numeric_limits<double>::quiet_NaN(), "A too large, ITMAX too small\n");
    expectGammaExit(0.5, std::numeric_limits<double>::infinity(), "A too large, ITMAX too small\n");
    double g, gln;
    try {
        gser(g, 0.5, -1.0, gln);
        FAIL();
    } catch (const NumericalExit& e) {
        EXPECT_STREQ(e.what(), "x less than 0 in routine gser\n");
    }
    // 100 series terms are not enough for a huge a near x.
    try {
        gser(g, 1e6, 1e6 - 10, gln);
        FAIL();
    } catch (const NumericalExit& e) {
        EXPECT_STREQ(e.what(), "a too large, ITMAX too small in routine gser\n");
    }
}
