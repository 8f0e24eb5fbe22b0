#include "pvalue/quadrature.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The Kronrod rule is exact for polynomials up to degree 22 on one interval;
// smooth, peaked and kinked integrands converge to their closed forms.
TEST(AdaptiveIntegral, ClosedForms) {
    // One interval (the limit stops any bisection): the value is exact even
    // where the embedded Gauss rule's error estimate is not met.
    const QuadratureResult poly = adaptiveIntegral(
        [](double x) { return std::pow(x, 21) - 3 * x * x; }, {-1.0, 2.0, 0, 1e-14, 1});
    EXPECT_NEAR(poly.value, (std::pow(2.0, 22) - 1) / 22 - 9, 1e-9);
    EXPECT_EQ(poly.evaluations, 15);

    struct Case {
        double (*f)(double);
        double a, b, exact;
    };
    const Case cases[] = {
        {[](double x) { return std::exp(-x * x * 1e4); }, -1, 1, std::sqrt(M_PI) / 100},
        {[](double x) { return std::fabs(x - 0.3); }, 0, 1, 0.5 * (0.09 + 0.49)},
        {[](double x) { return 1 / std::sqrt(x); }, 0, 1, 2},
        {[](double x) { return std::cos(50 * x); }, 0, M_PI, std::sin(50 * M_PI) / 50},
    };
    for (const Case& c : cases) {
        const QuadratureResult r = adaptiveIntegral(c.f, {c.a, c.b, 1e-12, 1e-10, 400});
        EXPECT_TRUE(r.converged) << c.exact;
        EXPECT_NEAR(r.value, c.exact, 1e-8) << c.exact;
        EXPECT_LE(std::fabs(r.value - c.exact), 10 * r.error + 1e-12);
    }
}

// The interval limit bounds the work; an unmet tolerance is reported.
TEST(AdaptiveIntegral, LimitedWorkIsReported) {
    const QuadratureResult r = adaptiveIntegral([](double x) { return std::sin(1 / x) / x; },
                                                {1e-6, 1.0, 0, 1e-14, 20});
    EXPECT_FALSE(r.converged);
    EXPECT_LE(r.evaluations, 15 * (2 * 20 - 1));
    EXPECT_TRUE(std::isfinite(r.value));
}

}  // namespace
