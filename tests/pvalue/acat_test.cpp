#include "pvalue/acat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The combination in the literal forms, in long double (64-bit mantissa):
// a reference with about three more digits than double has.
long double literal(const std::vector<double>& p, const std::vector<double>& w) {
    const long double pi = 3.141592653589793238462643383279502884L;
    long double sum = 0, T = 0;
    for (const double x : w) sum += x;
    for (std::size_t i = 0; i < p.size(); ++i) T += w[i] / sum * std::tan((0.5L - p[i]) * pi);
    return 0.5L - std::atan(T) / pi;
}

// One p-value, or several equal ones, combine to themselves; at 1e-14 and
// below to full precision, where the literal double forms lose 0.3 %.
TEST(AcatPvalue, EqualPvaluesCombineToThemselves) {
    for (const double p : {0.9, 0.5, 0.04, 1e-5, 1e-14, 3e-17, 1e-250}) {
        for (const std::size_t k : {1u, 4u}) {
            const auto r = acatPvalue(std::vector<double>(k, p), std::vector<double>(k, 0.7));
            ASSERT_TRUE(r);
            EXPECT_NEAR(r->pvalue / p, 1, 1e-13) << p << " " << k;
        }
    }
}

TEST(AcatPvalue, AgainstTheLiteralFormInExtendedPrecision) {
    const std::vector<std::vector<double>> cases = {
        {0.2, 0.7, 0.05}, {1e-10, 0.5, 0.9}, {2e-14, 5e-13, 0.3}, {0.999, 0.998, 0.6}};
    const std::vector<double> w = {1.0, 2.0, 0.5};
    for (const std::vector<double>& p : cases) {
        const auto r = acatPvalue(p, w);
        ASSERT_TRUE(r);
        // The reference itself rounds 0.5 - p to about 1e-19.
        const double ref = static_cast<double>(literal(p, w));
        EXPECT_NEAR(r->pvalue / ref, 1, std::max(1e-9, 1e-19 / ref)) << p[0];
    }
    // Scaling the weights changes nothing.
    const auto a = acatPvalue(std::vector<double>{0.01, 0.3}, std::vector<double>{1, 3});
    const auto b = acatPvalue(std::vector<double>{0.01, 0.3}, std::vector<double>{0.25, 0.75});
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(a->pvalue, b->pvalue, 1e-15);
    EXPECT_NEAR(a->statistic, b->statistic, 1e-12);
}

TEST(AcatPvalue, PvaluesOfOneAndInvalidInput) {
    // A p-value of 1 is left out and the other weights rescaled.
    const auto r = acatPvalue(std::vector<double>{1.0, 0.02}, std::vector<double>{5, 1});
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->pvalue / 0.02, 1, 1e-13);
    const auto ones = acatPvalue(std::vector<double>{1.0, 1.0}, std::vector<double>{1, 1});
    ASSERT_TRUE(ones);
    EXPECT_EQ(ones->pvalue, 1.0);
    EXPECT_FALSE(acatPvalue(std::vector<double>{}, std::vector<double>{}));
    EXPECT_FALSE(acatPvalue(std::vector<double>{0.0, 0.5}, std::vector<double>{1, 1}));
    EXPECT_FALSE(acatPvalue(std::vector<double>{0.1, 1.5}, std::vector<double>{1, 1}));
    EXPECT_FALSE(acatPvalue(std::vector<double>{0.1, 0.5}, std::vector<double>{1, 0}));
    EXPECT_FALSE(acatPvalue(std::vector<double>{0.1}, std::vector<double>{1, 1}));
}

}  // namespace
