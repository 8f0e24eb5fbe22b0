/*
 * Tests rounding values to the most significant digits that keep the distinct count within a
 * bound, ranks that follow a stable exchange sort, and the collection of sorted distinct values
 * with each input's position among them. Helpers copy between std::vector and DVector so that
 * whole results compare with ==. The rounding cases trace the digit count case by case: the bound
 * reached exactly, never exceeded at nine digits, and a floor of one significant digit.
 */
#include "stats/rounding.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

DVector toDVector(const std::vector<double>& v) {
    DVector d = dvector(0, static_cast<std::int64_t>(v.size()) - 1);
    for (std::size_t i = 0; i < v.size(); ++i) d[static_cast<std::int64_t>(i)] = v[i];
    return d;
}

std::vector<double> toStd(const DVector& d, std::int64_t n) {
    // Copies the first n entries from contiguous storage.
    return std::vector<double>(d.data(), d.data() + n);
}

// The exchange sort of pointers to the values, n - 1 passes over a shrinking
// range, swapping only when the first is strictly greater.
std::vector<double> bubbleRankReference(const std::vector<double>& a) {
    const int n = static_cast<int>(a.size());
    std::vector<int> p(a.size());
    for (int i = 0; i < n; ++i) p[i] = i;
    // Swapping only on strictly greater keeps tied values in input order, so the reference ranks
    // ties by position.
    for (int i = 0; i < n - 1; ++i)
        for (int j = 0; j < n - 1 - i; ++j)
            if (a[p[j]] > a[p[j + 1]]) std::swap(p[j], p[j + 1]);
    std::vector<double> rank(a.size());
    // Ranks are 1-based positions in sorted order, e.g. {2, 1, 2} sorts to indices {1, 0, 2} and
    // ranks {2, 1, 3}.
    for (int k = 0; k < n; ++k) rank[p[k]] = k + 1;
    return rank;
}

struct Rounded {
    std::vector<double> values;
    long distinct;
};

Rounded round(long nq, const std::vector<double>& in) {
    const long n = static_cast<long>(in.size());
    DVector input = toDVector(in);
    const RoundedValues r = roundToDistinctLimit(nq, n, input);
    return {toStd(r.values, n), r.distinct};
}

}  // namespace

TEST(RoundToDistinctLimit, RoundsToTheMostDigitsWithinTheBound) {
    // Two significant digits give 1.2, 1.3, 1.3, 2.0, three distinct; three digits would keep
    // four, above the bound.
    Rounded r = round(3, {1.21, 1.29, 1.31, 2.0});
    EXPECT_EQ(r.values, (std::vector<double>{1.2, 1.3, 1.3, 2.0}));
    EXPECT_EQ(r.distinct, 3);

    // Enough room: nothing changes and the number of values is reported,
    // equal values or not.
    Rounded same = round(5, {1.0, 1.0, 2.123456});
    EXPECT_EQ(same.values, (std::vector<double>{1.0, 1.0, 2.123456}));
    EXPECT_EQ(same.distinct, 3);

    // Even nine significant digits stay within the bound: no rounding, the
    // count at nine digits.
    Rounded fine = round(3, {0.1234567891234, 0.1234567891234, 5.0, -2.5});
    EXPECT_EQ(fine.values, (std::vector<double>{0.1234567891234, 0.1234567891234, 5.0, -2.5}));
    EXPECT_EQ(fine.distinct, 3);

    // Magnitudes differ: significant digits, not decimals.
    Rounded mixed = round(3, {123456.0, 0.00123456, 0.00123999, 123999.0, 124001.0});
    // Two digits give 120000 and 0.0012, two distinct; three digits would give 123000, 124000,
    // 0.00123 and 0.00124, four.
    EXPECT_EQ(mixed.values, (std::vector<double>{120000.0, 0.0012, 0.0012, 120000.0, 120000.0}));
    EXPECT_EQ(mixed.distinct, 2);
}

TEST(RoundToDistinctLimit, KeepsOneSignificantDigitWhenEvenThatLeavesTooMany) {
    Rounded r = round(2, {1.4, 2.6, 3.1, 3.2});  // one digit fits exactly
    EXPECT_EQ(r.values, (std::vector<double>{1.0, 3.0, 3.0, 3.0}));
    EXPECT_EQ(r.distinct, 2);
    // With bound 1, one digit still leaves two values; rounding goes no coarser and reports 2.
    Rounded tight = round(1, {1.4, 2.6, 3.1});
    EXPECT_EQ(tight.values, (std::vector<double>{1.0, 3.0, 3.0}));
    EXPECT_EQ(tight.distinct, 2);
    // A bound of 0 still rounds to one significant digit.
    Rounded none = round(0, {7.77});
    EXPECT_EQ(none.values, (std::vector<double>{8.0}));
    EXPECT_EQ(none.distinct, 1);
}

TEST(StableRanksNoTie, AgreesWithTheExchangeSortIncludingTies) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 30; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 200);
        std::vector<double> a(static_cast<std::size_t>(n));
        // Integers from -7 to 7 force many ties.
        for (double& x : a) x = static_cast<double>(static_cast<int>(rng() % 15)) - 7.0;
        if (n > 3) {
            // -0.0 and 0.0 compare equal, so the ranks must keep them in input order like the
            // reference.
            a[0] = -0.0;
            a[1] = 0.0;
        }
        const DVector rank = stableRanks(n, toDVector(a));
        ASSERT_EQ(toStd(rank, n), bubbleRankReference(a));
    }
}

TEST(DistinctValues, DistinctValuesAscendingWithPositions) {
    std::vector<double> v = {2, 1, 2, 3};
    const DistinctValues d = distinctValues(4, toDVector(v));
    const DVector& u = d.values;
    const IVector& idx = d.index;
    int nu = d.count;
    EXPECT_EQ(nu, 3);
    EXPECT_EQ(toStd(u, 3), (std::vector<double>{1, 2, 3}));
    // Positions are 0-based into the distinct values: 2 maps to 1, 1 to 0, 3 to 2.
    EXPECT_EQ((std::vector<int>{idx[0], idx[1], idx[2], idx[3]}), (std::vector<int>{1, 0, 1, 2}));

    std::mt19937 rng(3);
    const int n = 500;
    std::vector<double> w(n);
    // Multiples of 0.25 below 10 are exact in binary, so the exact comparisons below hold.
    for (double& x : w) x = static_cast<double>(rng() % 40) * 0.25;
    const DistinctValues dw = distinctValues(n, toDVector(w));
    const DVector& wu = dw.values;
    const IVector& widx = dw.index;
    nu = dw.count;
    for (int k = 1; k < nu; ++k) EXPECT_LT(wu[k - 1], wu[k]);
    for (int i = 0; i < n; ++i) EXPECT_EQ(wu[widx[i]], w[i]);
}
