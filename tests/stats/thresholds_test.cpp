#include <gtest/gtest.h>

#include <vector>

#include "stats/thresholds.h"

namespace {

std::vector<double> thresholdsOf(const std::vector<double>& maf, const std::vector<double>& minor,
                                 int MAC_LB) {
    const int N = static_cast<int>(maf.size());
    DVector m = dvector(0, N - 1), c = dvector(0, N - 1);
    for (int j = 0; j < N; ++j) {
        m[j] = maf[static_cast<std::size_t>(j)];
        c[j] = minor[static_cast<std::size_t>(j)];
    }
    const VtThresholds thresholds = vtThresholds(N, m, c, MAC_LB);
    std::vector<double> out;
    for (int t = 0; t < thresholds.count; ++t) out.push_back(thresholds.values[t]);
    return out;
}

double rounded(double v, int dig) {
    DVector x = dvector(0, 0);
    x[0] = v;
    roundSignificantDigits(1, x, dig);
    return x[0];
}

}  // namespace

TEST(RoundSignificantDigits, TruncatesThenRoundsHalfUp) {
    struct Case { double in; int dig; double out; };
    const Case cases[] = {
        {0.0012345678, 1, 0.001}, {0.0012345678, 2, 0.0012}, {0.0012345678, 3, 0.00123},
        {0.0015, 1, 0.002},      {0.00149, 1, 0.001},      // cut to 0.0014 first: no double rounding
        {0.25, 1, 0.3},          {0.0125, 2, 0.013},       {0.3, 1, 0.3},
        {0.0000123456, 3, 0.0000123}, {0.0001995, 3, 0.0002}, {0.07, 1, 0.07},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(rounded(c.in, c.dig), c.out) << c.in << " DIG " << c.dig;

    DVector v = dvector(0, 2);
    v[0] = 0.0012345678;
    v[1] = 0.456789;
    v[2] = 0.0987654;
    roundSignificantDigits(3, v, 2);
    EXPECT_DOUBLE_EQ(v[0], 0.0012);
    EXPECT_DOUBLE_EQ(v[1], 0.46);
    EXPECT_DOUBLE_EQ(v[2], 0.099);
}

TEST(VtThresholds, TwelveFrequenciesCollapseToEight) {
    // Eight values at three significant digits: four pairs and four singletons,
    // listed out of order.
    const std::vector<double> maf = {0.00567, 0.001232, 0.00789, 0.002341, 0.001231, 0.00456,
                                     0.002344, 0.00891, 0.003452, 0.00678, 0.003451, 0.004561};
    const std::vector<double> minor(maf.size(), 1.0);
    const std::vector<double> expected = {0.00567, 0.001232, 0.00789, 0.002344,
                                          0.00891, 0.003452, 0.00678, 0.004561};
    EXPECT_EQ(thresholdsOf(maf, minor, 1), expected);
}

TEST(VtThresholds, TwentyFiveDistinctKeepTheTenLargest) {
    std::vector<double> maf = {0.0001, 0.0002};
    for (int k = 1; k <= 9; ++k) maf.push_back(0.001 * k);
    for (int k = 1; k <= 9; ++k) maf.push_back(0.01 * k);
    for (int k = 1; k <= 5; ++k) maf.push_back(0.1 * k);
    ASSERT_EQ(maf.size(), 25u);
    // Reverse the listing: the result keeps variant order.
    std::vector<double> listed(maf.rbegin(), maf.rend());
    const std::vector<double> minor(listed.size(), 2.0);
    // 0.5, 0.4, ..., 0.1, 0.09, ..., 0.05: the first ten as listed.
    const std::vector<double> expected(listed.begin(), listed.begin() + 10);
    EXPECT_EQ(thresholdsOf(listed, minor, 1), expected);
    EXPECT_DOUBLE_EQ(expected.back(), 0.05);
}

TEST(VtThresholds, TenDistinctAreKeptUnrounded) {
    // Pairs that would merge at three digits all stay: no rounding up to ten.
    const std::vector<double> maf = {0.001232, 0.001231, 0.002341, 0.002344, 0.009, 0.003451,
                                     0.003452, 0.004561, 0.00456, 0.02};
    const std::vector<double> minor(maf.size(), 1.0);
    EXPECT_EQ(thresholdsOf(maf, minor, 1), maf);
}

TEST(VtThresholds, TiesAndCumulativeCount) {
    // Equal frequencies give one threshold.
    EXPECT_EQ(thresholdsOf({0.004, 0.004}, {1, 1}, 1), std::vector<double>{0.004});
    // Cumulative count includes ties and every smaller frequency: 0.005 reaches
    // only 2 (< 3) and is dropped, 0.01 reaches 3.
    EXPECT_EQ(thresholdsOf({0.01, 0.005, 0.02, 0.005}, {1, 1, 3, 1}, 3),
              (std::vector<double>{0.01, 0.02}));
    // Bound above the gene's total: no threshold at all.
    EXPECT_TRUE(thresholdsOf({0.01, 0.02}, {1, 2}, 4).empty());
    // Eleven distinct frequencies of which one is below the bound: ten left, no rounding.
    std::vector<double> maf = {0.0005};
    std::vector<double> minor = {1};
    for (int k = 1; k <= 10; ++k) {
        maf.push_back(0.001 * k + 0.0000011);
        minor.push_back(1);
    }
    std::vector<double> expected(maf.begin() + 1, maf.end());
    EXPECT_EQ(thresholdsOf(maf, minor, 2), expected);
}

TEST(MergeThresholdsBySignificantDigits, KeepsLargestOfEachGroupInInputOrder) {
    // Sorted: 0.001231 0.001232 0.0025 ... ; input order mixed; ranks given.
    const std::vector<double> th = {0.0025, 0.001232, 0.001231};
    DVector t = dvector(0, 2);
    IVector rank = ivector(0, 2), index_vt = ivector(0, 2);
    for (int i = 0; i < 3; ++i) t[i] = th[static_cast<std::size_t>(i)];
    rank[0] = 2;
    rank[1] = 1;
    rank[2] = 0;
    const int kept = mergeThresholdsBySignificantDigits(3, t, rank, index_vt);
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(index_vt[0], 1);
    EXPECT_EQ(index_vt[1], 1);
    EXPECT_EQ(index_vt[2], 0);
}
