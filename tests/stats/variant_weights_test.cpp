#include "stats/variant_weights.h"

#include <gtest/gtest.h>

#include <cmath>

// The T1 and T5 limits are strict: a variant at the limit is out; the
// Madsen-Browning and Beta rules take every variant.
TEST(VariantWeights, FrequencyLimitsAtTheirBoundaries) {
    struct Case {
        double f;
        bool t1, t5;
    };
    const Case cases[] = {
        {0.0, true, true},
        {0.00999, true, true},
        {0.01, false, true},
        {0.04999, false, true},
        {0.05, false, false},
        {0.3, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inBurden(WeightRule::T1, c.f), c.t1) << c.f;
        EXPECT_EQ(inBurden(WeightRule::T5, c.f), c.t5) << c.f;
        EXPECT_TRUE(inBurden(WeightRule::MadsenBrowning, c.f)) << c.f;
        EXPECT_TRUE(inBurden(WeightRule::Beta, c.f)) << c.f;
    }
}

// The Beta(1, 25) density against its closed form 25 (1 - f)^24, and 0
// outside [0, 1].
TEST(VariantWeights, BetaWeightIsTheClosedFormDensity) {
    for (double f : {0.0, 1e-4, 0.00999, 0.01, 0.05, 0.2, 0.5, 0.9}) {
        const double expected = 25.0 * std::pow(1.0 - f, 24.0);
        EXPECT_NEAR(betaWeight(f), expected, 1e-13 * expected) << f;
    }
    EXPECT_EQ(betaWeight(1.0), 0.0);
    EXPECT_EQ(betaWeight(-0.01), 0.0);
    EXPECT_EQ(betaWeight(1.01), 0.0);
}

// Madsen-Browning: t = (mac + 1) / (2 called + 2) from the counts, weight
// 1 / sqrt(t (1 - t)); values worked by hand.
TEST(VariantWeights, MadsenBrowningFromCountsAndFromFrequencies) {
    struct Case {
        double minorAlleles, called;
        double t, weight;
    };
    const Case cases[] = {
        {0, 0, 0.5, 2.0},           // no call: t = 1/2, 1 / sqrt(1/4)
        {9, 49, 0.1, 10.0 / 3.0},   // 10 / 100; 1 / sqrt(0.09)
        {19, 49, 0.2, 2.5},         // 20 / 100; 1 / sqrt(0.16)
        {0, 99, 0.005, 14.177624100166717},  // 1 / 200; 1 / sqrt(0.004975)
    };
    for (const Case& c : cases) {
        const double t = madsenBrowningFrequency(c.minorAlleles, c.called);
        EXPECT_DOUBLE_EQ(t, c.t) << c.minorAlleles << " of " << c.called;
        EXPECT_NEAR(madsenBrowningWeight(t), c.weight, 1e-14 * c.weight) << c.minorAlleles << " of " << c.called;
        // From the frequency alone, the same weight.
        EXPECT_NEAR(madsenBrowningWeight(c.t), c.weight, 1e-14 * c.weight) << c.t;
    }
}
