#include "pvalue/skato.h"

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/omnibus_fixtures.h"
#include "support/skato_reference.h"

namespace {

using Matrix = std::vector<std::vector<double>>;

SkatoPvalue skato(const std::vector<double>& S, const Matrix& Phi) {
    const int m = static_cast<int>(S.size());
    DVector s = dvector(0, m - 1);
    DMatrix p = dmatrix(0, m - 1, 0, m - 1);
    for (int i = 0; i < m; ++i) {
        s[i] = S[static_cast<std::size_t>(i)];
        for (int j = 0; j < m; ++j) p[i][j] = Phi[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    }
    return skatoPvalue(m, s, p);
}

// Beta(1, 25)-weighted scores of a fixture problem (variants with a positive
// score variance).
struct Weighted {
    std::vector<double> S;
    Matrix Phi;
};
Weighted weighted(const omnibus_fixtures::Problem& p) {
    std::vector<std::size_t> use;
    for (std::size_t i = 0; i < p.U.size(); ++i)
        if (p.V[i][i] > 0) use.push_back(i);
    Weighted out;
    out.Phi.assign(use.size(), std::vector<double>(use.size()));
    auto weight = [&](std::size_t i) { return 25 * std::pow(1 - p.maf[i], 24); };
    for (std::size_t a = 0; a < use.size(); ++a) {
        out.S.push_back(weight(use[a]) * p.U[use[a]]);
        for (std::size_t b = 0; b < use.size(); ++b)
            out.Phi[a][b] = weight(use[a]) * weight(use[b]) * p.V[use[a]][use[b]];
    }
    return out;
}

// Within [T, min(1, 8 T)], and within 2 % of the exact value down to 1e-8
// (5 % below): the promise.
void expect_promise(const SkatoPvalue& r, double exact, const std::string& label) {
    ASSERT_TRUE(r.pvalue && r.minimum) << label;
    EXPECT_GE(*r.pvalue, *r.minimum) << label;
    EXPECT_LE(*r.pvalue, std::min(1.0, 8 * *r.minimum)) << label;
    EXPECT_NEAR(*r.pvalue / exact, 1, exact >= 1e-8 ? 0.02 : 0.05) << label;
}

// The synthetic genes from 1e-1 down to 1e-14: exact values of an
// independent implementation. The method is exact, so the agreement is far
// inside the promise.
TEST(SkatoPvalue, ExactValuesDownTo1e14) {
    for (const omnibus_fixtures::Problem& p : omnibus_fixtures::tail_cases(TINDLE_FIXTURES "/omnibus")) {
        const Weighted w = weighted(p);
        const SkatoPvalue r = skato(w.S, w.Phi);
        const double exact = p.expected.at("p_skato");
        expect_promise(r, exact, p.label);
        EXPECT_TRUE(r.accurate) << p.label;
        EXPECT_NEAR(*r.pvalue / exact, 1, 1e-5) << p.label;
        EXPECT_EQ(*r.rho, p.expected.at("rho_min")) << p.label;
        EXPECT_NEAR(*r.perRho.front() / p.expected.at("p_skat"), 1, 1e-6) << p.label;
        EXPECT_NEAR(*r.perRho.back() / p.expected.at("p_burden"), 1, 1e-9) << p.label;
        // The moment-matched approximation (the paper's) would be off by up
        // to 65 % here; the exact value is told apart from it.
        EXPECT_GT(std::fabs(p.expected.at("p_skato_moment_approx") / exact - 1), 1e-3) << p.label;
    }
}

TEST(SkatoPvalue, ReferenceGenesOfEveryDesign) {
    const auto genes = omnibus_fixtures::reference_genes(TINDLE_FIXTURES "/omnibus",
                                                         TINDLE_FIXTURES "/reference/expected");
    ASSERT_EQ(genes.size(), 65u);
    for (const omnibus_fixtures::Problem& p : genes) {
        const Weighted w = weighted(p);
        const SkatoPvalue r = skato(w.S, w.Phi);
        expect_promise(r, p.expected.at("p_skato"), p.label);
        EXPECT_TRUE(r.accurate) << p.label;
        // expected.tsv prints 7 digits.
        EXPECT_NEAR(*r.pvalue / p.expected.at("p_skato"), 1, 1e-6) << p.label;
        EXPECT_EQ(*r.rho, p.expected.at("rho_min")) << p.label;
    }
}

// Two variants: the p-value as a one-dimensional integral over the
// direction of S, with scores of either sign and correlation, from 0.5 down
// to 1e-12.
TEST(SkatoPvalue, TwoVariantsAgainstTheIntegralOverDirections) {
    const std::vector<Matrix> covariances = {
        {{1.0, 0.3}, {0.3, 2.0}},
        {{1.0, -0.6}, {-0.6, 0.8}},
        {{4.0, 0.0}, {0.0, 0.01}},
    };
    const std::vector<std::vector<double>> directions = {{1, 1}, {1, -1}, {0.2, 1}, {1, -0.1}};
    for (const Matrix& Phi : covariances) {
        for (const std::vector<double>& d : directions) {
            for (const double scale : {0.5, 2.0, 4.0, 6.0, 7.5}) {
                const std::vector<double> S = {scale * d[0] * std::sqrt(Phi[0][0]),
                                               scale * d[1] * std::sqrt(Phi[1][1])};
                const SkatoPvalue r = skato(S, Phi);
                const skato_reference::Setup s = skato_reference::setup(S, Phi);
                const double exact = skato_reference::circle(s);
                const std::string label = "scale " + std::to_string(scale) + " Phi01 " + std::to_string(Phi[0][1]);
                expect_promise(r, exact, label);
                EXPECT_NEAR(*r.pvalue / exact, 1, 1e-5) << label << " exact " << exact;
                EXPECT_NEAR(*r.minimum / s.T, 1, 1e-8) << label;
            }
        }
    }
}

// More variants, one of them a copy of another and one nearly collinear
// (Phi singular): against the direction-conditioned Monte Carlo estimate.
TEST(SkatoPvalue, SingularCovarianceAgainstMonteCarlo) {
    std::mt19937_64 rng(20240611);
    std::normal_distribution<double> normal;
    const int n = 60, m = 6;
    Matrix G(n, std::vector<double>(m));
    for (auto& row : G) {
        for (int j = 0; j < 4; ++j) row[j] = normal(rng);
        row[4] = row[1];                          // a duplicated variant
        row[5] = 0.5 * row[0] - 0.5 * row[2];     // in the span of two others
    }
    Matrix Phi(m, std::vector<double>(m, 0.0));
    for (const auto& row : G)
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) Phi[i][j] += row[i] * row[j] / n;
    for (const std::vector<double>& S : std::vector<std::vector<double>>{
             {1.0, -0.5, 0.3, 0.8, -0.5, 0.35}, {3.0, 2.0, -1.0, 2.5, 2.0, 2.0}, {4.5, 3.5, 0.5, 3.5, 3.5, 2.0}}) {
        const SkatoPvalue r = skato(S, Phi);
        const skato_reference::Setup s = skato_reference::setup(S, Phi);
        const skato_reference::Estimate mc = skato_reference::montecarlo(s, 100000, 7);
        ASSERT_TRUE(r.pvalue);
        EXPECT_TRUE(r.accurate);
        EXPECT_NEAR(*r.pvalue, mc.value, 4 * mc.standardError + 1e-3 * mc.value) << "T " << s.T;
        EXPECT_LT(mc.standardError, 0.02 * mc.value);
    }
}

// A large gene: 80 variants, weights spanning four orders of magnitude, some
// variants collinear, scores from null to far in the tail: a p-value within
// its bounds every time, found to its tolerance.
TEST(SkatoPvalue, LargeIllConditionedGenes) {
    std::mt19937_64 rng(99);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> unif(0, 1);
    const int n = 300, m = 80;
    Matrix G(n, std::vector<double>(m));
    std::vector<double> w(m);
    for (int j = 0; j < m; ++j) w[j] = std::pow(10.0, -2 + 4 * unif(rng));
    for (auto& row : G) {
        for (int j = 0; j < m; ++j) row[j] = unif(rng) < 0.02 ? 1.0 : 0.0;
        row[7] = row[3];
        row[9] = row[3] + row[5];
    }
    Matrix Phi(m, std::vector<double>(m, 0.0));
    for (const auto& row : G)
        for (int a = 0; a < m; ++a)
            for (int b = 0; b < m; ++b) Phi[a][b] += w[a] * w[b] * row[a] * row[b];
    for (const double effect : {0.0, 0.3, 1.0, 3.0}) {
        std::vector<double> S(m, 0.0);
        for (const auto& row : G) {
            double y = normal(rng);
            for (int j = 0; j < 10; ++j) y += effect * row[j];
            for (int j = 0; j < m; ++j) S[j] += w[j] * row[j] * y;
        }
        const SkatoPvalue r = skato(S, Phi);
        ASSERT_TRUE(r.pvalue && r.minimum) << effect;
        EXPECT_TRUE(r.accurate) << effect;
        EXPECT_GT(*r.pvalue, 0) << effect;
        EXPECT_GE(*r.pvalue, *r.minimum) << effect;
        EXPECT_LE(*r.pvalue, std::min(1.0, 8 * *r.minimum)) << effect;
    }
}

TEST(SkatoPvalue, EdgeCases) {
    // One variant: every Q_rho is S^2, so p = T = the chi2_1 tail.
    for (const double z : {0.3, 2.0, 9.0}) {
        const SkatoPvalue r = skato({z * std::sqrt(2.0)}, {{2.0}});
        ASSERT_TRUE(r.pvalue);
        const double exact = std::erfc(z / std::sqrt(2.0));
        EXPECT_NEAR(*r.pvalue / exact, 1, 1e-12);
        EXPECT_NEAR(*r.minimum / *r.pvalue, 1, 1e-9);
        EXPECT_EQ(*r.rho, 0.0);  // all tie: the smallest rho
    }
    // Two copies of one variant: S and Phi of rank 1; the eight tests are one.
    {
        const SkatoPvalue r = skato({1.5, 1.5}, {{1.0, 1.0}, {1.0, 1.0}});
        ASSERT_TRUE(r.pvalue);
        EXPECT_NEAR(*r.pvalue / gsl_cdf_chisq_Q(2.25, 1), 1, 1e-9);
    }
    // No signal: p = 1.
    {
        const SkatoPvalue r = skato({0.0, 0.0}, {{1.0, 0.2}, {0.2, 1.0}});
        ASSERT_TRUE(r.pvalue);
        EXPECT_EQ(*r.pvalue, 1.0);
    }
    // Scores that cancel in the burden (1'Phi1 = 0): the burden test, hence
    // SKAT-O, is undefined.
    {
        const SkatoPvalue r = skato({1.0, -1.0}, {{1.0, -1.0}, {-1.0, 1.0}});
        EXPECT_FALSE(r.perRho.back());
        EXPECT_FALSE(r.pvalue);
        EXPECT_FALSE(r.minimum);
    }
    // A statistic far beyond double precision's tail: no p-value, never 0.
    {
        const SkatoPvalue r = skato({60.0, 60.0}, {{1.0, 0.1}, {0.1, 1.0}});
        EXPECT_FALSE(r.pvalue);
        EXPECT_FALSE(r.accurate);
    }
}

// A gene of rank one (one variant, or copies of one variant with their own
// weights) is one chi2_1 test: every rho gives the same statistic, and the
// p-value is its tail, exact and accurate. The covariance left once the
// burden direction is taken out is rounding noise only, which must not be
// kept as an eigenvalue of the conditional law (the noise made the p-value
// "may not be accurate" for these variances and weights).
TEST(SkatoPvalue, GenesOfRankOneAreExactAndAccurate) {
    for (const double v : {0.37, 2.9, 41.0, 191.1144882071965, 650.0}) {
        for (const double z : {0.3, 1.1, 2.2, 3.1, 4.4, 5.8, 7.5}) {
            const double s = z * std::sqrt(v);
            const double exact = std::erfc(z / std::sqrt(2.0));
            struct Copies {
                std::vector<double> weight;
            };
            for (const Copies& c : {Copies{{1.0}}, Copies{{1.0, 1.0}}, Copies{{3.0, 0.7}}, Copies{{24.1, 19.6, 24.1}}}) {
                const std::size_t m = c.weight.size();
                std::vector<double> S(m);
                Matrix Phi(m, std::vector<double>(m));
                for (std::size_t a = 0; a < m; ++a) {
                    S[a] = c.weight[a] * s;
                    for (std::size_t b = 0; b < m; ++b) Phi[a][b] = c.weight[a] * c.weight[b] * v;
                }
                const std::string label = "v " + std::to_string(v) + " z " + std::to_string(z) + " m " + std::to_string(m);
                const SkatoPvalue r = skato(S, Phi);
                ASSERT_TRUE(r.pvalue) << label;
                EXPECT_TRUE(r.accurate) << label;
                EXPECT_NEAR(*r.pvalue / exact, 1, 1e-8) << label;
                EXPECT_EQ(*r.rho, 0.0) << label;
            }
        }
    }
}

}  // namespace
