#include <gtest/gtest.h>

#include <span>

#include <limits>
#include <vector>

#include "base/errors.h"
#include "stats/coded_columns.h"

namespace {

// A container's elements as a span, for the coding routines.
template <class V>
auto sp(V& v) {
    return std::span(v.data(), v.size());
}

// A missing genotype, as the readers give it.
constexpr double NA = std::numeric_limits<double>::quiet_NaN();

ColumnMatrix genotypes(const std::vector<std::vector<double>>& rows) {
    ColumnMatrix x(rows.size(), rows[0].size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j) x(i, j) = rows[i][j];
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
    const ColumnMatrix x = genotypes({
        {0, NA, 2},     // no carrier in the column, one missing (q 0.8)
        {1, NA, 0},     // heterozygote plus one missing
        {1, 1, 0},      // two heterozygotes: recessive count 2
        {NA, NA, 1},    // two missing (q 0.9, 0.8)
        {0, 0, 0},
        {1.5, 1.6, 0},  // non-integer: the count is truncated after each addition
    });
    DVector S = dvector(0, 5);
    IVector mac = ivector(0, 5);

    vtColumn(GeneticModel::Additive, genotypesOf(x, q, 6), maf, 0.025, sp(S), sp(mac));
    const double add[] = {0.4, 1.4, 2, 0.2 + 0.4, 0, 3.1};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(S[i], add[i], 1e-15) << i;
    const int counts[] = {0, 1, 2, 0, 0, 2};  // (int)(1 + 1.6) = 2
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mac[i], counts[i]) << i;

    vtColumn(GeneticModel::Dominant, genotypesOf(x, q, 6), maf, 0.025, sp(S), sp(mac));
    const double dom[] = {1 - 0.64, 1, 1, 1 - 0.81 * 0.64, 0, 1};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(S[i], dom[i], 1e-15) << i;

    vtColumn(GeneticModel::Recessive, genotypesOf(x, q, 6), maf, 0.025, sp(S), sp(mac));
    // c = 0 and one missing: (1 - q)^2; c = 1 and one missing: 1 - q^2; c >= 2: 1;
    // two missing, c = 0: P(at least two of four alleles).
    const double p1 = 0.1, p2 = 0.2;
    const double two_missing = 1 - 0.81 * 0.64 - 2 * p1 * 0.9 * 0.64 - 2 * p2 * 0.8 * 0.81;
    const double rec[] = {0.04, 1 - 0.64, 1, two_missing, 0, 1};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(S[i], rec[i], 1e-15) << i;

    // Threshold below every frequency: an empty column scores 0 everywhere.
    vtColumn(GeneticModel::Additive, genotypesOf(x, q, 6), maf, 0.005, sp(S), sp(mac));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(S[i], 0.0);
        EXPECT_EQ(mac[i], 0);
    }
}

TEST(VtColumn, RecessiveExample) {
    // Observed count 1 and two missing variants with q 0.9 and 0.8.
    const ColumnMatrix x = genotypes({{1, NA, NA}});
    DVector S = dvector(0, 0);
    IVector mac = ivector(0, 0);
    vtColumn(GeneticModel::Recessive, genotypesOf(x, vec({0.7, 0.9, 0.8}), 1), vec({0.01, 0.01, 0.01}), 0.01, sp(S), sp(mac));
    EXPECT_NEAR(S[0], 0.4816, 1e-15);
    // An observed sum that is neither 0, 1 nor >= 2 stops the run.
    const ColumnMatrix odd = genotypes({{0.6, NA}});
    EXPECT_THROW(vtColumn(GeneticModel::Recessive, genotypesOf(odd, vec({0.9, 0.9}), 1), vec({0.01, 0.01}), 0.01, sp(S), sp(mac)), NumericalExit);
}

TEST(SkatColumn, CodingsPerFamily) {
    // Genotypes 0, 1, 2, missing (q 0.9), then non-integer values.
    const ColumnMatrix x = genotypes({{0}, {1}, {2}, {NA}, {0.7}, {1.6}});
    const DVector q = vec({0.9});
    DVector S = dvector(0, 5);
    IVector mac = ivector(0, 5);
    struct Case { SkatCoding coding; GeneticModel model; double expected[6]; };
    const Case cases[] = {
        {SkatCoding::Primary, GeneticModel::Additive, {0, 1, 2, 0.2, 0.7, 1.6}},
        {SkatCoding::Primary, GeneticModel::Dominant, {0, 1, 1, 0.19, 1, 1}},
        {SkatCoding::Primary, GeneticModel::Recessive, {0, 0, 1, 0.01, 0, 1}},
        {SkatCoding::SecondaryLS, GeneticModel::Dominant, {0, 1, 1, 0.19, 1, 1}},
        {SkatCoding::SecondaryLS, GeneticModel::Recessive, {0, 0, 1, 0.01, 0, 1}},
        {SkatCoding::SecondaryEM, GeneticModel::Additive, {0, 1, 2, 0.2, 0.7, 1.6}},
        {SkatCoding::SecondaryEM, GeneticModel::Dominant, {0, 1, 1, 0.19, 0, 1}},
        {SkatCoding::SecondaryEM, GeneticModel::Recessive, {0, 0, 1, 0.01, 0, 0}},
    };
    for (const Case& c : cases) {
        skatColumn(c.coding, c.model, genotypesOf(x, q, 6), 0, sp(S), sp(mac));
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(S[i], c.expected[i], 1e-15) << "coding " << static_cast<int>(c.coding) << " model " << static_cast<int>(c.model) << " subject " << i;
        const int counts[] = {0, 1, 2, 0, 0, 1};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(mac[i], counts[i]);
    }
}

// NaN is the only missing genotype: the readers refuse every other value
// outside [0, 2], so a negative number that files once used for missing
// (-999, -9, -1) is no code here and is not filled in.
TEST(SkatColumn, OnlyNaNIsFilledIn) {
    const ColumnMatrix x = genotypes({{NA}, {-999}, {-9}, {-1}, {-0.05}});
    const DVector q = vec({0.9});
    DVector S = dvector(0, 4);
    IVector mac = ivector(0, 4);
    skatColumn(SkatCoding::Primary, GeneticModel::Additive, genotypesOf(x, q, 5), 0, sp(S), sp(mac));
    EXPECT_NEAR(S[0], 0.2, 1e-15);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(S[i], x(static_cast<std::size_t>(i), 0)) << i;
    skatColumn(SkatCoding::Primary, GeneticModel::Dominant, genotypesOf(x, q, 5), 0, sp(S), sp(mac));
    EXPECT_NEAR(S[0], 0.19, 1e-15);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(S[i], 0.0) << i;
}

TEST(WeightColumn, WeightedSumAndCountsOverWeightedVariants) {
    const ColumnMatrix x = genotypes({{1, 2, NA}, {0, 1, 1}});
    DMatrix wt = dmatrix(0, 1, 0, 2);
    wt[0][0] = 0.5; wt[0][1] = 0.0;   wt[0][2] = 2.0;
    wt[1][0] = 1e-11; wt[1][1] = -1.0; wt[1][2] = 0.0;
    const DVector q = vec({0.9, 0.9, 0.95});
    DVector S = dvector(0, 1);
    IVector mac = ivector(0, 1);
    weightColumn(genotypesOf(x, q, 2), wt, 0, sp(S), sp(mac));
    EXPECT_NEAR(S[0], 0.5 + 2 * 0.1, 1e-15);
    EXPECT_NEAR(S[1], 2.0, 1e-15);
    EXPECT_EQ(mac[0], 1);  // the second variant has weight 0
    EXPECT_EQ(mac[1], 1);
    weightColumn(genotypesOf(x, q, 2), wt, 1, sp(S), sp(mac));
    EXPECT_NEAR(S[0], 1e-11 - 2.0, 1e-15);
    EXPECT_EQ(mac[0], 2);  // 1e-11 is below the weight bound
    EXPECT_EQ(mac[1], 1);
}

TEST(CodeColumns, TableOfColumnsWithCountsAndTheCodingStopKeptAsData) {
    const DVector maf = vec({0.01, 0.02, 0.03});
    const DVector q = vec({0.9, 0.8, 0.95});
    const ColumnMatrix x = genotypes({{1, 0, 2}, {0, NA, 1}, {0, 1, 0}});
    const GeneGenotypes g = genotypesOf(x, q, 3);

    // Each coded column equals the single-column coding.
    const CodedColumns vt = codeVtColumns(GeneticModel::Dominant, g, maf, vec({0.015, 0.05}), 2);
    ASSERT_EQ(vt.count, 2);
    ASSERT_EQ(vt.scores.cols(), 2u);
    ASSERT_EQ(vt.scores.rows(), 3u);
    EXPECT_FALSE(vt.failure);
    EXPECT_EQ(vt.carrierRule, CarrierRule::AnyAllele);
    DVector S = dvector(0, 2);
    IVector mac = ivector(0, 2);
    for (int k = 0; k < 2; ++k) {
        vtColumn(GeneticModel::Dominant, g, maf, k == 0 ? 0.015 : 0.05, sp(S), sp(mac));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(vt.column(k)[static_cast<std::size_t>(i)], S[i]);
            EXPECT_EQ(vt.alleles(k)[static_cast<std::size_t>(i)], mac[i]);
        }
    }
    const CodedColumns variants = codeVariantColumns(SkatCoding::Primary, GeneticModel::Recessive, g);
    EXPECT_EQ(variants.count, 3);
    EXPECT_EQ(variants.carrierRule, CarrierRule::TwoOrMoreAlleles);
    DMatrix wt = dmatrix(0, 0, 0, 2);
    wt.fill(1.0);
    const CodedColumns weighted = codeWeightColumns(g, wt, 1);
    EXPECT_EQ(weighted.carrierRule, CarrierRule::AnyAllele);
    const DVector S0 = allVariantCount(g);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(weighted.column(0)[static_cast<std::size_t>(i)], S0[i]);
    EXPECT_NEAR(S0[1], 2 * 0.2 + 1, 1e-15);
    EXPECT_TRUE(anyMinorAllele(g));
    const ColumnMatrix none = genotypes({{0, NA}, {0, 0}});
    EXPECT_FALSE(anyMinorAllele(genotypesOf(none, q, 2)));

    // A recessive count of 0.6 with a missing genotype stops the coding at
    // the second threshold: the first column is kept, the stop is recorded.
    const ColumnMatrix odd = genotypes({{0, 0.6, NA}});
    const CodedColumns stopped =
        codeVtColumns(GeneticModel::Recessive, genotypesOf(odd, q, 1), maf, vec({0.015, 0.05}), 2);
    ASSERT_TRUE(stopped.failure);
    EXPECT_EQ(stopped.failure->column, 1);
    DVector first = dvector(0, 0);
    IVector firstMac = ivector(0, 0);
    vtColumn(GeneticModel::Recessive, genotypesOf(odd, q, 1), maf, 0.015, sp(first), sp(firstMac));
    EXPECT_EQ(stopped.column(0)[0], first[0]);
    EXPECT_EQ(std::string(stopped.failure->exit.what()), "Only type=0 or 1 is acceptable\n");
}
