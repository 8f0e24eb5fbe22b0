/*
 * Tests the probability that a subject has at least two minor alleles once missing genotypes are
 * filled in from major-allele frequencies, and the recessive score built on it. The probability is
 * checked against an exhaustive enumeration of genotype combinations and against two hand-worked
 * values. Type counts the observed minor alleles and must be exactly 0 or 1; any other value
 * throws NumericalExit with a fixed message meant for stdout.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/errors.h"
#include "stats/recessive.h"

namespace {

// P(at least two minor alleles) by enumerating every genotype combination.
double bruteForceAtLeast(int observed, const std::vector<double>& q) {
    const std::size_t k = q.size();
    double total = 0.0;
    std::vector<int> g(k, 0);
    while (true) {
        double prob = 1.0;
        int alleles = observed;
        for (std::size_t l = 0; l < k; ++l) {
            const double p = 1.0 - q[l];
            // q[l] is the major frequency, so index g holds the chance of g minor alleles: q² for
            // none, 2pq for one, p² for two.
            const double pg[3] = {q[l] * q[l], 2 * p * q[l], p * p};
            prob *= pg[g[l]];
            alleles += g[l];
        }
        if (alleles >= 2) total += prob;
        std::size_t l = 0;
        while (l < k && ++g[l] == 3) g[l++] = 0;
        if (l == k) break;
    }
    return total;
}

}  // namespace

TEST(RecessiveImputation, MatchesEnumeration) {
    const std::vector<std::vector<double>> cases = {{0.9}, {0.9, 0.8}, {0.99, 0.98, 0.5}, {0.7, 0.95, 0.999, 0.6}};
    for (const auto& q : cases) {
        DVector qv = dvector(0, static_cast<std::int64_t>(q.size()) - 1);
        for (std::size_t k = 0; k < q.size(); ++k) qv[static_cast<std::int64_t>(k)] = q[k];
        for (int type : {0, 1}) {
            EXPECT_NEAR(probabilityAtLeastTwoRareAlleles(type, static_cast<int>(q.size()), qv), bruteForceAtLeast(type, q), 1e-14)
                << "type " << type << ", " << q.size() << " missing";
        }
    }
    DVector q2 = dvector(0, 1);
    q2[0] = 0.9;
    q2[1] = 0.8;
    // With one observed allele, only both missing variants being homozygous major falls short: 1 -
    // 0.81 * 0.64 = 0.4816.
    EXPECT_NEAR(probabilityAtLeastTwoRareAlleles(1, 2, q2), 1 - 0.81 * 0.64, 1e-15);  // 0.4816
    DVector q1 = dvector(0, 0);
    q1[0] = 0.9;
    // With none observed and one missing variant, only homozygous minor reaches two alleles.
    EXPECT_NEAR(probabilityAtLeastTwoRareAlleles(0, 1, q1), 0.01, 1e-15);  // (1 - q)^2
}

TEST(RecessiveImputation, OtherTypesStopTheRun) {
    DVector q = dvector(0, 0);
    q[0] = 0.9;
    // Passed as double so that non-integer and out-of-range types both reach the check.
    for (double type : {0.5, 2.0, -1.0}) {
        try {
            probabilityAtLeastTwoRareAlleles(type, 1, q);
            FAIL() << "type " << type << " accepted";
        } catch (const NumericalExit& e) {
            EXPECT_EQ(e.kind(), NumericalExit::Kind::RecessiveType);
            EXPECT_EQ(e.stream(), NumericalExit::Stream::Stdout);
            EXPECT_STREQ(e.what(), "Only type=0 or 1 is acceptable\n");
        }
    }
}

// The recessive score: observed homozygous carriers score 1 whatever is
// missing, fewer alleles with nothing missing score 0, else the probability.
TEST(RecessiveScore, Branches) {
    DVector q = dvector(0, 1);
    q[0] = 0.9;
    q[1] = 0.8;
    EXPECT_EQ(recessiveScore(2.0, 2, q), 1.0);
    EXPECT_EQ(recessiveScore(3.0, 0, q), 1.0);
    EXPECT_EQ(recessiveScore(0.0, 0, q), 0.0);
    EXPECT_EQ(recessiveScore(1.0, 0, q), 0.0);
    // One observed allele with two missing takes the probability branch.
    EXPECT_EQ(recessiveScore(1.0, 2, q), probabilityAtLeastTwoRareAlleles(1.0, 2, q));
    EXPECT_NEAR(recessiveScore(0.0, 1, q), 0.01, 1e-15);
    // The probability branch rejects a non-integer observed count as well.
    EXPECT_THROW(recessiveScore(0.5, 1, q), NumericalExit);
}
