#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stats/checks.h"

namespace {

struct CheckResult {
    int MAC = -1, MAI = -1, Low_MAI = -1, singular_score = -1, singular_covariates = -1;
};

CheckResult runCheck(int MODEL, int minCarriers, const std::vector<int>& mac,
                     const std::vector<double>& score, const std::vector<std::vector<double>>& cov) {
    const int n = static_cast<int>(mac.size());
    const int p = static_cast<int>(cov[0].size());
    IVector m = ivector(0, n - 1);
    DVector s = dvector(0, n - 1);
    DMatrix z = dmatrix(0, n - 1, 0, p - 1);
    for (int i = 0; i < n; ++i) {
        m[i] = mac[static_cast<std::size_t>(i)];
        s[i] = score[static_cast<std::size_t>(i)];
        for (int d = 0; d < p; ++d) z[i][d] = cov[static_cast<std::size_t>(i)][static_cast<std::size_t>(d)];
    }
    const ScoreChecks c =
        checkScore(MODEL == 1 ? CarrierRule::TwoOrMoreAlleles : CarrierRule::AnyAllele, n, p, minCarriers, m, s, z);
    CheckResult r;
    r.MAC = c.alleleCount;
    r.MAI = c.carriers;
    r.Low_MAI = c.tooFewCarriers;
    r.singular_score = c.singleValued;
    r.singular_covariates = c.collinear;
    EXPECT_EQ(c.passed(), !(c.tooFewCarriers || c.singleValued || c.collinear));
    return r;
}

}  // namespace

TEST(CheckScore, CountsAndFlags) {
    const std::vector<std::vector<double>> cov = {{1, 0.5}, {1, -1}, {1, 2}, {1, 0.3}, {1, 1.1}};
    const std::vector<int> mac = {0, 1, 2, 3, 0};
    const std::vector<double> score = {0, 1, 2, 3, 0};

    // Additive/dominant rule: carriers are mac > 0.
    CheckResult r = runCheck(0, 3, mac, score, cov);
    EXPECT_EQ(r.MAC, 6);
    EXPECT_EQ(r.MAI, 3);
    EXPECT_EQ(r.Low_MAI, 0);
    EXPECT_EQ(r.singular_score, 0);
    EXPECT_EQ(r.singular_covariates, 0);

    // Recessive rule: carriers are mac >= 2, so 2 < 3 is too few.
    r = runCheck(1, 3, mac, score, cov);
    EXPECT_EQ(r.MAI, 2);
    EXPECT_EQ(r.Low_MAI, 1);

    // Every carrier heterozygous under the recessive rule: no carrier at all.
    r = runCheck(1, 1, {1, 1, 0, 1, 0}, score, cov);
    EXPECT_EQ(r.MAI, 0);
    EXPECT_EQ(r.Low_MAI, 1);

    // One carrier with the default bound of 1 passes.
    r = runCheck(0, 1, {0, 0, 1, 0, 0}, {0, 0, 1, 0, 0}, cov);
    EXPECT_EQ(r.Low_MAI, 0);
    EXPECT_EQ(r.singular_score, 0);
}

TEST(CheckScore, SingularScoreAndCovariates) {
    const std::vector<int> mac = {1, 1, 1, 1};
    // Constant score: single-valued and collinear with the intercept.
    CheckResult r = runCheck(0, 1, mac, {0.4, 0.4, 0.4, 0.4}, {{1, 3}, {1, 1}, {1, 4}, {1, 1}});
    EXPECT_EQ(r.singular_score, 1);
    EXPECT_EQ(r.singular_covariates, 1);

    // A covariate equal to the score.
    r = runCheck(0, 1, mac, {0, 1, 2, 0}, {{1, 0}, {1, 1}, {1, 2}, {1, 0}});
    EXPECT_EQ(r.singular_score, 0);
    EXPECT_EQ(r.singular_covariates, 1);

    // A covariate that is zero everywhere (a zero row of X'X).
    r = runCheck(0, 1, mac, {0, 1, 2, 0}, {{1, 0}, {1, 0}, {1, 0}, {1, 0}});
    EXPECT_EQ(r.singular_covariates, 1);

    // A score varying only in the last subject is not single-valued.
    r = runCheck(0, 1, mac, {1, 1, 1, 1.0000001}, {{1, 3}, {1, 1}, {1, 4}, {1, 1}});
    EXPECT_EQ(r.singular_score, 0);
}
