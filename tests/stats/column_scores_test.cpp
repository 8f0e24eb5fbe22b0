#include <gtest/gtest.h>

#include <vector>

#include "base/errors.h"
#include "stats/column_scores.h"

namespace {

DMatrix genotypes(const std::vector<std::vector<double>>& rows) {
    DMatrix x = dmatrix(0, static_cast<std::int64_t>(rows.size()) - 1, 0,
                        static_cast<std::int64_t>(rows[0].size()) - 1);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j)
            x[static_cast<std::int64_t>(i)][static_cast<std::int64_t>(j)] = rows[i][j];
    return x;
}

DVector vec(const std::vector<double>& v) {
    DVector out = dvector(0, static_cast<std::int64_t>(v.size()) - 1);
    for (std::size_t j = 0; j < v.size(); ++j) out[static_cast<std::int64_t>(j)] = v[j];
    return out;
}

}  // namespace

TEST(VtColumn, CodingsWithMissingGenotypes) {
    // Variants: maf_hat 0.01, 0.02, 0.03 (the last outside a 0.025 threshold).
    const DVector maf = vec({0.01, 0.02, 0.03});
    const DVector q = vec({0.9, 0.8, 0.95});
    const DMatrix x = genotypes({
        {0, -999, 2},   // no carrier in the column, one missing (q 0.8)
        {1, -999, 0},   // heterozygote plus one missing
        {1, 1, 0},      // two heterozygotes: recessive count 2
        {-999, -999, 1},// two missing (q 0.9, 0.8)
        {0, 0, 0},
        {1.5, 1.6, 0},  // non-integer: the count is truncated after each addition
    });
    DVector S = dvector(0, 5);
    IVector mac = ivector(0, 5);

    vtColumn(1, 6, 3, x, maf, 0.025, q, S, mac);
    const double add[] = {0.4, 1.4, 2, 0.2 + 0.4, 0, 3.1};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(S[i], add[i], 1e-15) << i;
    const int counts[] = {0, 1, 2, 0, 0, 2};  // (int)(1 + 1.6) = 2
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mac[i], counts[i]) << i;

    vtColumn(2, 6, 3, x, maf, 0.025, q, S, mac);
    const double dom[] = {1 - 0.64, 1, 1, 1 - 0.81 * 0.64, 0, 1};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(S[i], dom[i], 1e-15) << i;

    vtColumn(3, 6, 3, x, maf, 0.025, q, S, mac);
    // c = 0 and one missing: (1 - q)^2; c = 1 and one missing: 1 - q^2; c >= 2: 1;
    // two missing, c = 0: P(at least two of four alleles).
    const double p1 = 0.1, p2 = 0.2;
    const double two_missing = 1 - 0.81 * 0.64 - 2 * p1 * 0.9 * 0.64 - 2 * p2 * 0.8 * 0.81;
    const double rec[] = {0.04, 1 - 0.64, 1, two_missing, 0, 1};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(S[i], rec[i], 1e-15) << i;

    // Threshold below every frequency: an empty column scores 0 everywhere.
    vtColumn(1, 6, 3, x, maf, 0.005, q, S, mac);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(S[i], 0.0);
        EXPECT_EQ(mac[i], 0);
    }
}

TEST(VtColumn, RecessiveExample) {
    // Observed count 1 and two missing variants with q 0.9 and 0.8.
    const DMatrix x = genotypes({{1, -999, -999}});
    DVector S = dvector(0, 0);
    IVector mac = ivector(0, 0);
    vtColumn(3, 1, 3, x, vec({0.01, 0.01, 0.01}), 0.01, vec({0.7, 0.9, 0.8}), S, mac);
    EXPECT_NEAR(S[0], 0.4816, 1e-15);
    // An observed sum that is neither 0, 1 nor >= 2 stops the run.
    const DMatrix odd = genotypes({{0.6, -999}});
    EXPECT_THROW(vtColumn(3, 1, 2, odd, vec({0.01, 0.01}), 0.01, vec({0.9, 0.9}), S, mac), NumericalExit);
}

TEST(SkatColumn, CodingsPerFamily) {
    // Genotypes 0, 1, 2, missing (q 0.9), then non-integer values.
    const DMatrix x = genotypes({{0}, {1}, {2}, {-999}, {0.7}, {1.6}});
    const DVector q = vec({0.9});
    DVector S = dvector(0, 5);
    IVector mac = ivector(0, 5);
    struct Case { SkatCoding coding; int MODEL; double expected[6]; };
    const Case cases[] = {
        {SkatCoding::Primary, 1, {0, 1, 2, 0.2, 0.7, 1.6}},
        {SkatCoding::Primary, 2, {0, 1, 1, 0.19, 1, 1}},
        {SkatCoding::Primary, 3, {0, 0, 1, 0.01, 0, 1}},
        {SkatCoding::SecondaryLS, 2, {0, 1, 1, 0.19, 1, 1}},
        {SkatCoding::SecondaryLS, 3, {0, 0, 1, 0.01, 0, 1}},
        {SkatCoding::SecondaryEM, 1, {0, 1, 2, 0.2, 0.7, 1.6}},
        {SkatCoding::SecondaryEM, 2, {0, 1, 1, 0.19, 0, 1}},
        {SkatCoding::SecondaryEM, 3, {0, 0, 1, 0.01, 0, 0}},
    };
    for (const Case& c : cases) {
        skatColumn(c.coding, c.MODEL, 6, 0, x, q, S, mac);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(S[i], c.expected[i], 1e-15) << "coding " << static_cast<int>(c.coding) << " MODEL " << c.MODEL << " subject " << i;
        const int counts[] = {0, 1, 2, 0, 0, 1};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(mac[i], counts[i]);
    }
}

TEST(WeightColumn, WeightedSumAndCountsOverWeightedVariants) {
    const DMatrix x = genotypes({{1, 2, -999}, {0, 1, 1}});
    DMatrix wt = dmatrix(0, 1, 0, 2);
    wt[0][0] = 0.5; wt[0][1] = 0.0;   wt[0][2] = 2.0;
    wt[1][0] = 1e-11; wt[1][1] = -1.0; wt[1][2] = 0.0;
    const DVector q = vec({0.9, 0.9, 0.95});
    DVector S = dvector(0, 1);
    IVector mac = ivector(0, 1);
    weightColumn(2, 3, 0, x, wt, q, S, mac);
    EXPECT_NEAR(S[0], 0.5 + 2 * 0.1, 1e-15);
    EXPECT_NEAR(S[1], 2.0, 1e-15);
    EXPECT_EQ(mac[0], 1);  // the second variant has weight 0
    EXPECT_EQ(mac[1], 1);
    weightColumn(2, 3, 1, x, wt, q, S, mac);
    EXPECT_NEAR(S[0], 1e-11 - 2.0, 1e-15);
    EXPECT_EQ(mac[0], 2);  // 1e-11 is below the weight bound
    EXPECT_EQ(mac[1], 1);
}
