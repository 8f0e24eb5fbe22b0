#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stats/gene_tests.h"
#include "stats/score_engine.h"

namespace {

// Score set with independent columns of the given scores and variances (a
// zero variance is a dropped column).
ScoreSet diagonalScores(const std::vector<double>& U, const std::vector<double>& V) {
    const int K = static_cast<int>(U.size());
    ScoreSet s = emptyScoreSet(K);
    for (int k = 0; k < K; ++k) {
        s.U[k] = U[static_cast<std::size_t>(k)];
        s.V[k][k] = V[static_cast<std::size_t>(k)];
        if (V[static_cast<std::size_t>(k)] > 0) ++s.usableColumns;
    }
    return s;
}

double twoSidedNormal(double t) { return std::erfc(t / std::sqrt(2.0)); }

}  // namespace

// One usable column: VT, Tmax and SKAT all reduce to the two-sided normal
// test of U / sqrt(V), across p-values from 0.6 down to 1e-9.
TEST(GeneTests, OneColumnGivesTheTwoSidedNormalPvalue) {
    for (double z : {0.5, 2.0, 4.0, 6.0}) {
        const double V = 2.5;
        const ScoreSet s = diagonalScores({0.0, -z * std::sqrt(V)}, {0.0, V});
        const double expected = twoSidedNormal(z);
        for (const GeneTestResult& r : {vtTest(s), tmaxTest(s)}) {
            ASSERT_TRUE(r.statistic);
            EXPECT_NEAR(*r.statistic, z * z, 1e-12 * z * z);
            ASSERT_TRUE(r.pvalue) << z;
            EXPECT_NEAR(*r.pvalue, expected, 0.01 * expected) << z;
            EXPECT_FALSE(r.estimate);
            EXPECT_FALSE(r.standardError);
        }
        DVector w = dvector(0, 1);
        w[0] = 7.0;
        w[1] = 3.0;
        const GeneTestResult skat = skatTest(s, w);
        ASSERT_TRUE(skat.statistic);
        EXPECT_NEAR(*skat.statistic, 3.0 * z * z * V, 1e-12 * z * z * V);
        ASSERT_TRUE(skat.pvalue) << z;
        EXPECT_NEAR(*skat.pvalue, expected, 0.01 * expected + 1e-12) << z;
        EXPECT_FALSE(skat.noPositiveEigenvalue);
    }
}

// The single score test: P(chi2_1 > T^2) is the two-sided normal tail of T,
// from 0.6 down to 1e-15, and undefined when T is not finite.
TEST(GeneTests, SingleScorePvalueIsTheTwoSidedNormalTail) {
    for (double T : {0.5, -2.0, 4.0, 8.0}) {
        const std::optional<double> p = singleScorePvalue(T);
        ASSERT_TRUE(p) << T;
        EXPECT_NEAR(*p, twoSidedNormal(std::fabs(T)), 1e-9 * twoSidedNormal(std::fabs(T))) << T;
    }
    EXPECT_FALSE(singleScorePvalue(std::nan("")));
    EXPECT_FALSE(singleScorePvalue(INFINITY));
}

// Independent columns: P(max |Z_k| > t) = 1 - (1 - 2 Phi(-t))^K.
TEST(GeneTests, VtOfIndependentColumnsIsTheMaximumOfNormals) {
    const ScoreSet s = diagonalScores({1.0, -6.0, 2.0}, {1.0, 4.0, 16.0});
    const GeneTestResult r = vtTest(s);
    ASSERT_TRUE(r.statistic);
    EXPECT_DOUBLE_EQ(*r.statistic, 9.0);  // (6 / 2)^2
    const double single = twoSidedNormal(3.0);
    const double expected = 1.0 - std::pow(1.0 - single, 3);
    ASSERT_TRUE(r.pvalue);
    EXPECT_NEAR(*r.pvalue, expected, 0.01 * expected);
    EXPECT_FALSE(r.accuracyWarning);
}

TEST(GeneTests, NoPvalueWithoutUsableColumnsOrWithTooManyForTmax) {
    const GeneTestResult none = vtTest(diagonalScores({0.0, 0.0}, {0.0, 0.0}));
    EXPECT_FALSE(none.statistic);
    EXPECT_FALSE(none.pvalue);
    EXPECT_EQ(none.noPvalue, NoPvalueReason::NoUsableColumn);
    EXPECT_FALSE(none.accuracyWarning);
    DVector w = dvector(0, 1);
    w.fill(1.0);
    EXPECT_EQ(skatTest(diagonalScores({0.0, 0.0}, {0.0, 0.0}), w).noPvalue, NoPvalueReason::NoUsableColumn);

    std::vector<double> U(kTmaxMaxColumns + 1, 0.1), V(kTmaxMaxColumns + 1, 1.0);
    const GeneTestResult many = tmaxTest(diagonalScores(U, V));
    EXPECT_FALSE(many.statistic);
    EXPECT_EQ(many.noPvalue, NoPvalueReason::TooManyColumns);
    EXPECT_FALSE(many.accuracyWarning);
    U.pop_back();
    V.pop_back();
    const GeneTestResult most = tmaxTest(diagonalScores(U, V));
    EXPECT_TRUE(most.statistic);
    EXPECT_FALSE(most.noPvalue.has_value() && *most.noPvalue == NoPvalueReason::TooManyColumns);
}
