#include "stats/score_set_ops.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Four variants' scores and covariance; variant 3 has no variance.
struct Variants {
    DVector U = dvector(0, 3);
    DMatrix V = dmatrix(0, 3, 0, 3);
    Variants() {
        const double u[] = {1.5, -2.0, 0.5, 0.0};
        const double v[4][4] = {{2.0, 0.5, -0.2, 0.0}, {0.5, 3.0, 0.4, 0.0}, {-0.2, 0.4, 1.0, 0.0}, {0.0, 0.0, 0.0, 0.0}};
        for (int j = 0; j < 4; ++j) {
            U[j] = u[j];
            for (int k = 0; k < 4; ++k) V[j][k] = v[j][k];
        }
    }
};

}  // namespace

// The columns in the order asked for; a column without variance is not usable.
TEST(ScoreSetOps, SelectColumnsKeepsTheOrderAskedFor) {
    const Variants x;
    const std::vector<std::size_t> columns = {2, 0, 3};
    const ScoreSet s = selectColumns(x.U, x.V, columns);
    ASSERT_EQ(s.U.size(), 3u);
    EXPECT_EQ(s.U[0], 0.5);
    EXPECT_EQ(s.U[1], 1.5);
    EXPECT_EQ(s.V[0][1], -0.2);
    EXPECT_EQ(s.V[1][0], -0.2);
    EXPECT_EQ(s.V[0][0], 1.0);
    EXPECT_EQ(s.V[2][2], 0.0);
    EXPECT_EQ(s.usableColumns, 2);
}

// Weighted sums over variants 0, 1 and 3 against their values worked by hand;
// a column whose weights meet only the variant without variance is dropped.
TEST(ScoreSetOps, WeightedSumsAgainstHandValues) {
    const Variants x;
    const std::vector<std::size_t> used = {0, 1, 3};
    const ScoreSet s = weightedSums(x.U, x.V, used, {{1, 1, 1}, {2, 0, 0}, {0, 0, 5}});
    ASSERT_EQ(s.U.size(), 3u);
    EXPECT_DOUBLE_EQ(s.U[0], -0.5);            // 1.5 - 2
    EXPECT_DOUBLE_EQ(s.V[0][0], 6.0);          // 2 + 3 + 2 (0.5)
    EXPECT_DOUBLE_EQ(s.U[1], 3.0);             // 2 (1.5)
    EXPECT_DOUBLE_EQ(s.V[1][1], 8.0);          // 4 (2)
    EXPECT_DOUBLE_EQ(s.V[0][1], 5.0);          // 2 (2 + 0.5)
    EXPECT_DOUBLE_EQ(s.V[1][0], 5.0);
    EXPECT_EQ(s.U[2], 0.0);
    EXPECT_EQ(s.V[2][2], 0.0);
    EXPECT_EQ(s.usableColumns, 2);
}

// (n - coefficients) / n for a least-squares group; 1 without a coefficient
// count (a likelihood group) or without subjects.
TEST(ScoreSetOps, DivisorNFactor) {
    EXPECT_DOUBLE_EQ(divisorNFactor(200, 3), 197.0 / 200.0);
    EXPECT_DOUBLE_EQ(divisorNFactor(10, 10), 0.0);
    EXPECT_EQ(divisorNFactor(200, std::nullopt), 1.0);
    EXPECT_EQ(divisorNFactor(0, 3), 1.0);
}
