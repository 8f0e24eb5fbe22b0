/*
 * Tests covariatesProcess, which rewrites each column of a matrix in place. Columns with more than
 * two observed values are standardised with the n-1 sample standard deviation, and missing entries
 * become 0, the mean. Two-valued columns get their missing entries filled with the mode, and
 * constant columns with the constant. Columns with nothing observed are left alone. The helpers
 * build a 0-based DMatrix from column vectors and read a column back for whole-vector comparison.
 */
#include "stats/covariates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// A quiet NaN marks a missing entry; checks use isnan because NaN never compares equal.
const double NA = std::numeric_limits<double>::quiet_NaN();

// The row count comes from the first column, so the list must be non-empty and every column at
// least that long.
DMatrix columnMatrix(const std::vector<std::vector<double>>& columns) {
    const std::int64_t n = static_cast<std::int64_t>(columns[0].size());
    const std::int64_t p = static_cast<std::int64_t>(columns.size());
    DMatrix m = dmatrix(0, n - 1, 0, p - 1);
    for (std::int64_t j = 0; j < p; ++j)
        for (std::int64_t i = 0; i < n; ++i) m[i][j] = columns[j][i];
    return m;
}

std::vector<double> column(const DMatrix& m, std::int64_t j) {
    std::vector<double> c;
    for (std::int64_t i = 0; i < m.rows(); ++i) c.push_back(m[i][j]);
    return c;
}

}  // namespace

TEST(CovariatesProcess, StandardisesContinuousColumnsAndFillsBinaryModes) {
    DMatrix m = columnMatrix({
        {1, 1, 1, 1, 1},           // intercept
        {1, 2, NA, 3, 2},          // continuous: mean 2, sd 0.8165
        {0, 1, NA, 1, 0},          // binary tie: value seen second (1)
        {1, NA, 0, 1, 1},          // binary, more ones: 1
        {5, NA, 5, 5, NA},         // constant
        {1, 0, 0, NA, 1e-16},      // 1e-16 counts as 0: binary, mode 0
    });
    covariatesProcess(5, 6, m);
    EXPECT_EQ(column(m, 0), (std::vector<double>{1, 1, 1, 1, 1}));
    // Observed 1,2,3,2 have mean 2 and squared deviations 1,0,1,0, so the n-1 divisor gives
    // variance 2/3.
    const double sd = std::sqrt(2.0 / 3.0);
    std::vector<double> c1 = column(m, 1);
    std::vector<double> expected1 = {-1 / sd, 0, 0, 1 / sd, 0};
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(c1[i], expected1[i]) << i;
    EXPECT_EQ(column(m, 2), (std::vector<double>{0, 1, 1, 1, 0}));
    EXPECT_EQ(column(m, 3), (std::vector<double>{1, 1, 0, 1, 1}));
    EXPECT_EQ(column(m, 4), (std::vector<double>{5, 5, 5, 5, 5}));
    // Only the missing entry changes: 1e-16 stays as given, while the fill is the mode 0.
    EXPECT_EQ(column(m, 5), (std::vector<double>{1, 0, 0, 0, 1e-16}));
}

TEST(CovariatesProcess, OneTwoThreeAndMissingBecomeMinusOneZeroOneZero) {
    // Mean 2 and variance (1+0+1)/2 = 1, so standardising maps 1,2,3 to -1,0,1 and the missing
    // entry to 0.
    DMatrix m = columnMatrix({{1, 2, 3, NA}});
    covariatesProcess(4, 1, m);
    EXPECT_EQ(column(m, 0), (std::vector<double>{-1, 0, 1, 0}));
}

TEST(CovariatesProcess, StandardisedColumnHasMeanZeroAndUnitSd) {
    std::vector<double> x = {3.2, -1.5, 7.75, NA, 0.125, 2.0, NA, 9.5, -4.25};
    DMatrix m = columnMatrix({x});
    covariatesProcess(9, 1, m);
    double sum = 0, sq = 0;
    int n = 0;
    for (int i = 0; i < 9; ++i) {
        if (std::isnan(x[i])) {
            EXPECT_EQ(m[i][0], 0.0);
            continue;
        }
        sum += m[i][0];
        sq += m[i][0] * m[i][0];
        ++n;
    }
    EXPECT_NEAR(sum, 0.0, 1e-12);
    // The n-1 divisor matches the one covariatesProcess uses, so the check holds to rounding.
    EXPECT_NEAR(sq / (n - 1), 1.0, 1e-12);
}

TEST(CovariatesProcess, ColumnWithoutObservedValueIsLeftAlone) {
    DMatrix m = columnMatrix({{NA, NA}});
    covariatesProcess(2, 1, m);
    // With no observed value there is neither a mean nor a mode to fill with, so both NaNs stay.
    EXPECT_TRUE(std::isnan(m[0][0]) && std::isnan(m[1][0]));
}
