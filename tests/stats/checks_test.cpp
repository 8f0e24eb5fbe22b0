#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/errors.h"
#include "stats/checks.h"

namespace {

struct CheckResult {
    int MAC = -1, MAI = -1, Low_MAI = -1, singular_score = -1, singular_covariates = -1;
};

CheckResult runCheck(int MODEL, int MAI_LB, const std::vector<int>& mac,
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
    CheckResult r;
    checkWarning2(MODEL, n, p, MAI_LB, m, s, z, r.MAC, r.MAI, r.Low_MAI, r.singular_score,
                  r.singular_covariates);
    return r;
}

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

TEST(CheckWarning2, CountsAndFlags) {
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

TEST(CheckWarning2, SingularScoreAndCovariates) {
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

TEST(GetSRecImpute, MatchesEnumeration) {
    const std::vector<std::vector<double>> cases = {{0.9}, {0.9, 0.8}, {0.99, 0.98, 0.5}, {0.7, 0.95, 0.999, 0.6}};
    for (const auto& q : cases) {
        DVector qv = dvector(0, static_cast<std::int64_t>(q.size()) - 1);
        for (std::size_t k = 0; k < q.size(); ++k) qv[static_cast<std::int64_t>(k)] = q[k];
        for (int type : {0, 1}) {
            EXPECT_NEAR(getS_REC_impute(type, static_cast<int>(q.size()), qv), bruteForceAtLeast(type, q), 1e-14)
                << "type " << type << ", " << q.size() << " missing";
        }
    }
    DVector q2 = dvector(0, 1);
    q2[0] = 0.9;
    q2[1] = 0.8;
    EXPECT_NEAR(getS_REC_impute(1, 2, q2), 1 - 0.81 * 0.64, 1e-15);  // 0.4816
    DVector q1 = dvector(0, 0);
    q1[0] = 0.9;
    EXPECT_NEAR(getS_REC_impute(0, 1, q1), 0.01, 1e-15);  // (1 - q)^2
}

TEST(GetSRecImpute, OtherTypesStopTheRun) {
    DVector q = dvector(0, 0);
    q[0] = 0.9;
    for (double type : {0.5, 2.0, -1.0}) {
        try {
            getS_REC_impute(type, 1, q);
            FAIL() << "type " << type << " accepted";
        } catch (const NumericalExit& e) {
            EXPECT_EQ(e.kind(), NumericalExit::Kind::RecessiveType);
            EXPECT_EQ(e.stream(), NumericalExit::Stream::Stdout);
            EXPECT_STREQ(e.what(), "Only type=0 or 1 is acceptable\n");
        }
    }
}
