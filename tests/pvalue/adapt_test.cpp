/*
 * Checks the adaptive cubature routine over the unit cube: how many points one rule application
 * costs, how many regions a work store holds, refusing input it cannot run, and accuracy. Each
 * call takes the dimension, a mode, a maximum number of evaluations and absolute and relative
 * tolerances. A `CubatureWork` keeps the regions between calls, so a second call with mode -1
 * resumes where the first stopped.
 */
#include "pvalue/adapt.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Adapt, RuleSizeAndStoreCapacity) {
    EXPECT_EQ(adapt_rulcls(2), 21);
    EXPECT_EQ(adapt_rulcls(11), 2335);
    EXPECT_EQ(adapt_rulcls(12), 601);
    EXPECT_EQ(adapt_rulcls(19), 1483);
    EXPECT_EQ(adapt_capacity(2, 8000), 883);
    EXPECT_EQ(adapt_capacity(19, 8000), 128);
}

TEST(Adapt, RefusedCallEvaluatesNothing) {
    int calls = 0;
    const CubatureIntegrand f = [&calls](int, const double*) {
        ++calls;
        return 1.0;
    };
    CubatureWork work;
    // A maximum of zero evaluations is below one rule application, so the call is refused with
    // inform 2 and the count it would need is reported.
    CubatureResult r = adapt({3, 1, 0, 0.0, 0.0}, f, work);
    EXPECT_EQ(r.inform, 2);
    EXPECT_EQ(r.evaluations, adapt_rulcls(3));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(work.nregions, 0);
    // For k = 3 this is 42 + 30 + 2 = 74 doubles.
    work.lenwrk = 6 * (3 + 4) + 10 * 3 + 2;  // one double short
    r = adapt({3, 0, 100000, 0.0, 0.0}, f, work);
    EXPECT_EQ(r.inform, 2);
    EXPECT_EQ(calls, 0);
}

TEST(Adapt, ConstantIsDoneInOnePass) {
    for (const int k : {2, 5, 13}) {
        int calls = 0;
        const CubatureIntegrand f = [&calls](int, const double*) {
            ++calls;
            return 2.5;
        };
        CubatureWork work;
        const CubatureResult r = adapt({k, 0, 1000000, 1e-12, 0.0}, f, work);
        EXPECT_EQ(r.inform, 0) << k;
        EXPECT_NEAR(r.value, 2.5, 1e-13) << k;
        // For k = 2 this is 9 + 21 = 30 calls.
        EXPECT_EQ(r.evaluations, 4 * k + 1 + adapt_rulcls(k)) << k;
        EXPECT_EQ(calls, r.evaluations) << k;
    }
}

// The basic rule integrates polynomials of degree up to 7 exactly in its
// first application. From 12 dimensions on its generators move at most two
// coordinates, so monomials in three or more axes are left out there.
TEST(Adapt, BasicRuleHasDegreeSeven) {
    for (const int k : {2, 3, 7, 12, 15}) {
        // At k = 2, z[n / 2] is z[1], the same axis as b, so a c * c factor would add a fourth
        // power of b rather than a third axis.
        const bool three_axes = k > 2 && k < 12;
        const CubatureIntegrand f = [three_axes](int n, const double* z) {
            const double a = z[0], b = z[n - 1], c = z[n / 2];
            return std::pow(a, 7) + 3 * a * a * b * b * (three_axes ? c * c : 1.0) +
                   std::pow(b, 4) * a * a + a * b + 0.5;
        };
        const double third = 1.0 / 3;
        // Each term integrates separately over the unit cube: a^7 gives 1/8, a²b² gives 1/9, b⁴a²
        // gives 1/15, ab gives 1/4.
        const double exact =
            1.0 / 8 + 3 * third * third * (three_axes ? third : 1.0) + third / 5 + 0.25 + 0.5;
        CubatureWork work;
        // An absolute tolerance of 1.0 is met at once, so the value comes from the basic rule
        // alone.
        const CubatureResult r = adapt({k, 0, 10000000, 1.0, 0.0}, f, work);  // one pass
        EXPECT_EQ(r.inform, 0);
        EXPECT_NEAR(r.value, exact, 1e-13) << "k = " << k;
    }
}

double smooth(int n, const double* z) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += z[i];
    return std::exp(s);
}

TEST(Adapt, ReachesToleranceAndResumes) {
    const int k = 4;
    // The exponential of a sum is a product, so the integral is (e - 1)^k.
    const double exact = std::pow(std::exp(1.0) - 1, k);
    CubatureWork work;
    const int rulcls = adapt_rulcls(k);
    // Three rule applications cannot reach 1e-10, so the call stops with inform 1 and leaves its
    // regions in `work`.
    const CubatureResult first = adapt({k, 0, 3 * rulcls, 0.0, 1e-10}, smooth, work);
    EXPECT_EQ(first.inform, 1);
    EXPECT_LE(first.evaluations, 3 * rulcls);
    const CubatureResult resumed = adapt({k, -1, 2000000, 0.0, 1e-10}, smooth, work);
    EXPECT_EQ(resumed.inform, 0);
    EXPECT_LT(resumed.error, first.error);
    EXPECT_LE(resumed.error, 1e-10 * std::fabs(resumed.value));
    EXPECT_NEAR(resumed.value, exact, 1e-8 * exact);
}

// With a tiny store the regions fill up at once and the worst region's mesh
// is refined instead; the integral must still converge.
TEST(Adapt, MeshRefinementWhenTheStoreIsFull) {
    const CubatureIntegrand peak = [](int, const double* z) {
        const double dx = z[0] - 0.3, dy = z[1] - 0.6;
        return 1 / (0.05 + dx * dx + dy * dy);
    };
    CubatureWork big;
    const CubatureResult on_big = adapt({2, 0, 5000000, 1e-9, 0.0}, peak, big);
    ASSERT_EQ(on_big.inform, 0);
    const double val_big = on_big.value;
    CubatureWork tiny;
    tiny.lenwrk = 100;
    ASSERT_EQ(adapt_capacity(2, tiny.lenwrk), 5);
    const double val = adapt({2, 0, 5000000, 1e-7, 0.0}, peak, tiny).value;
    EXPECT_EQ(tiny.nregions, 5);
    double cells = 1;
    for (int r = 0; r < tiny.nregions; ++r)
        for (int i = 0; i < 2; ++i) cells = std::max(cells, tiny.mesh[r * 2 + i]);
    EXPECT_GT(cells, 1);
    EXPECT_NEAR(val, val_big, 1e-6);
}

}  // namespace
