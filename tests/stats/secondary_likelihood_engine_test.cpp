/*
 * Checks multi-column secondary scoring: SecondaryLikelihoodEngine::score over SKAT, weight and VT
 * codings of genotype columns, and LeastSquaresEngine::score for marginal and conditional designs.
 * makeStudy simulates genotypes together with primary and secondary traits that share an error
 * term. singleColumn recomputes one column's likelihood score and variance from explicit normal
 * equations. Diagonal entries are compared with it directly, and off-diagonal entries by
 * polarisation. Least-squares covariances are compared with c_k'(I - H)c_l. Further checks cover
 * columns that must come out as all-zero rows, refitted against fixed variance, and a study with
 * no minor allele.
 */
#include <gtest/gtest.h>

#include <span>

#include <cmath>
#include <random>
#include <vector>

#include "numeric/linalg.h"
#include "support/least_squares_reference.h"
#include "stats/coded_columns.h"
#include "stats/em_tds.h"
#include "stats/least_squares.h"
#include "stats/least_squares_engine.h"
#include "stats/secondary_likelihood_engine.h"
#include "stats/secondary_burden_score.h"
#include "stats/score_engine.h"
#include "stats/tds_problem.h"

namespace {

// A container's elements as a span, for the coding routines.
template <class V>
auto sp(V& v) {
    return std::span(v.data(), v.size());
}

// Genotypes x are n1 x N_SNP. y10 and c10 come from groupSample over the sequenced and
// non-sequenced values; y2 and z2 cover the first n2 subjects.
struct Study {
    int n = 0, n10 = 0, n1 = 0, n2 = 0, p1 = 0, p2 = 0, N_SNP = 0;
    IVector c10;
    DVector y10, y2, q, maf;
    DMatrix x, z1, z2;
};

// The first n2 of n1 sequenced subjects carry the secondary trait.
Study makeStudy(int n1, int n2, int nNonSeq, int N_SNP, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> nd;
    std::uniform_real_distribution<double> unif;
    Study S;
    S.n1 = n1;
    S.n2 = n2;
    S.p1 = 2;
    S.p2 = 3;
    S.N_SNP = N_SNP;
    S.x = dmatrix(0, n1 - 1, 0, N_SNP - 1);
    S.z1 = dmatrix(0, n1 - 1, 0, S.p1 - 1);
    S.z2 = dmatrix(0, n2 - 1, 0, S.p2 - 1);
    S.q = dvector(0, N_SNP - 1);
    S.maf = dvector(0, N_SNP - 1);
    S.y2 = dvector(0, n2 - 1);
    // Column j has maf 0.03 + 0.04 j, so with 4 columns the values are 0.03, 0.07, 0.11 and 0.15.
    for (int j = 0; j < N_SNP; ++j) S.maf[j] = 0.03 + 0.04 * j;
    std::vector<double> y(static_cast<std::size_t>(n1));
    for (int i = 0; i < n1; ++i) {
        const double c1 = nd(rng), c2 = nd(rng);
        S.z1[i][0] = 1.0;
        S.z1[i][1] = c1;
        double g = 0.0;
        for (int j = 0; j < N_SNP; ++j) {
            // The genotype is the sum of two Bernoulli draws with probabilities 2 maf and 4 maf^2,
            // so it takes a value from 0 to 2. About 5% of column 0 is then set to
            // kMissingGenotype.
            double a = (unif(rng) < 2 * S.maf[j]) + (unif(rng) < 4 * S.maf[j] * S.maf[j]);
            if (j == 0 && unif(rng) < 0.05) a = kMissingGenotype;
            S.x[i][j] = a;
            if (a > 0) g += a;
        }
        const double e1 = nd(rng);
        // The primary and secondary traits share e1 (0.6 e1 in y2), so the secondary model has a
        // real dependence on the primary residual.
        y[static_cast<std::size_t>(i)] = 0.1 + 0.3 * g + 0.5 * c1 + e1;
        if (i < n2) {
            S.z2[i][0] = 1.0;
            S.z2[i][1] = c1;
            S.z2[i][2] = c2;
            S.y2[i] = -0.2 + 0.6 * e1 + 0.2 * g + 0.3 * c2 + nd(rng);
        }
    }
    for (int j = 0; j < N_SNP; ++j) S.q[j] = majorFrequency(S.x, n1, j);
    std::vector<double> nonSeq;
    // Values are rounded to multiples of 1/3 (for example 0.8 becomes 2/3), so non-sequenced
    // values repeat before groupSample collects them.
    for (int k = 0; k < nNonSeq; ++k) nonSeq.push_back(std::round(nd(rng) * 1.2 * 3.0) / 3.0);
    S.n = n1 + nNonSeq;
    groupSample(y, nonSeq, S.n10, S.c10, S.y10);
    return S;
}

// Single-column secondary score test with the primary fit on S0: score of
// column s on the null residuals, and the variance from the full-design
// inverse (1 / (a_bb sigma)) plus the delta-method term of the primary fit.
struct SingleColumn {
    double U, V;
};

struct PrimaryFit {
    DVector est;
    DMatrix cov;
};

PrimaryFit primaryFit(const Study& S, const DVector& S0) {
    const TdsSample sample{S.n, S.n10, S.n1, S.c10, S.y10, S.z1, S.p1};
    const PrimaryFullFit full = fitPrimaryWithBurden(sample, S0);
    EXPECT_TRUE(full.status.ok());
    return PrimaryFit{full.estimate, full.covariance};
}

// yw is the primary residual for the first n2 subjects. solve builds normal equations on (yw, s,
// z2) when full is true and on (yw, z2) otherwise, inverting with 1-based indices.
SingleColumn singleColumn(const Study& S, const PrimaryFit& fit, const DVector& S0, const DVector& s) {
    const int n2 = S.n2, p1 = S.p1, p2 = S.p2;
    const DVector& prim_est = fit.est;
    const DMatrix& prim_cov = fit.cov;
    std::vector<double> yw(static_cast<std::size_t>(n2));
    for (int i = 0; i < n2; ++i) {
        double f = prim_est[0] * S0[i];
        for (int j = 0; j < p1; ++j) f += prim_est[j + 1] * S.z1[i][j];
        yw[static_cast<std::size_t>(i)] = S.y10[i] - f;
    }
    auto solve = [&](bool full, DMatrix& inv, std::vector<double>& coef) {
        // k is p2 + 2 = 5 for the full design and 4 for the null design.
        const int k = p2 + (full ? 2 : 1);
        inv = dmatrix(0, k, 0, k);
        std::vector<double> B(static_cast<std::size_t>(k), 0.0), w(static_cast<std::size_t>(k));
        for (int i = 0; i < n2; ++i) {
            int c = 0;
            w[static_cast<std::size_t>(c++)] = yw[static_cast<std::size_t>(i)];
            if (full) w[static_cast<std::size_t>(c++)] = s[i];
            for (int d = 0; d < p2; ++d) w[static_cast<std::size_t>(c++)] = S.z2[i][d];
            for (int a = 0; a < k; ++a) {
                B[static_cast<std::size_t>(a)] += w[static_cast<std::size_t>(a)] * S.y2[i];
                for (int b = 0; b < k; ++b) inv[a + 1][b + 1] += w[static_cast<std::size_t>(a)] * w[static_cast<std::size_t>(b)];
            }
        }
        invv(inv, k);
        coef.assign(static_cast<std::size_t>(k), 0.0);
        for (int a = 0; a < k; ++a)
            for (int b = 0; b < k; ++b) coef[static_cast<std::size_t>(a)] += inv[a + 1][b + 1] * B[static_cast<std::size_t>(b)];
    };
    DMatrix invFull, invNull;
    std::vector<double> full, null;
    solve(true, invFull, full);
    solve(false, invNull, null);
    // U uses the null-fit residuals; sigma = rss / n2 is the variance estimate with divisor n2.
    double rss = 0, u = 0;
    for (int i = 0; i < n2; ++i) {
        double f = null[0] * yw[static_cast<std::size_t>(i)];
        for (int j = 0; j < p2; ++j) f += null[static_cast<std::size_t>(j + 1)] * S.z2[i][j];
        const double r = S.y2[i] - f;
        rss += r * r;
        u += s[i] * r;
    }
    const double sigma = rss / n2;
    // b = s'(S0, z1), the sensitivity of the score to the primary coefficients; multiplied through
    // prim_cov, it forms the delta-method term, weighted by the squared yw coefficient.
    std::vector<double> b(static_cast<std::size_t>(p1 + 1), 0.0);
    for (int i = 0; i < n2; ++i) {
        b[0] += s[i] * S0[i];
        for (int d = 0; d < p1; ++d) b[static_cast<std::size_t>(d + 1)] += s[i] * S.z1[i][d];
    }
    double bPb = 0;
    for (int d = 0; d <= p1; ++d)
        for (int e = 0; e <= p1; ++e) bPb += b[static_cast<std::size_t>(d)] * prim_cov[d][e] * b[static_cast<std::size_t>(e)];
    // invFull[2][2] is the s entry, since s is second in w and indices start at 1. Its reciprocal
    // equals s'(I - H)s with H the projection on (yw, z2).
    return {u / sigma, 1.0 / (invFull[2][2] * sigma) + null[0] * null[0] * bPb / (sigma * sigma)};
}

DVector allVariantCount(const Study& S) {
    DVector S0 = dvector(0, S.n1 - 1);
    for (int i = 0; i < S.n1; ++i)
        for (int j = 0; j < S.N_SNP; ++j) S0[i] += additiveGenotype(S.x[i][j], S.q[j]);
    return S0;
}

// The 1e-12 floor keeps a zero reference from dividing by zero.
double relDiff(double a, double b) { return std::fabs(a - b) / std::max(1e-12, std::fabs(b)); }

GenotypeColumns genotypesOf(const Study& S, int subjects) {
    return GenotypeColumns(S.x, S.n1, S.N_SNP, S.q, subjects);
}

// Likelihood scores of the columns, with S0 and the samples as the runner passes them.
ScoreSet likelihoodScores(const Study& S, const CodedColumns& columns, int minCarriers,
                          SecondaryVariance variance = SecondaryVariance::Fixed) {
    const GenotypeColumns g = genotypesOf(S, S.n1);
    std::optional<DVector> S0;
    // S0 is left empty when no column has a minor allele; the no-minor-allele test relies on this.
    if (anyMinorAllele(g)) S0 = allVariantCount(g);
    const TdsSample primary{S.n, S.n10, S.n1, S.c10, S.y10, S.z1, S.p1};
    const SecondaryLikelihoodEngine engine(SecondaryLikelihoodSample{primary, S.n2, S.y2, S.z2, variance}, nullptr);
    return engine.score(S0, columns, minCarriers);
}

DVector vec(std::initializer_list<double> v) {
    DVector out = dvector(0, static_cast<std::int64_t>(v.size()) - 1);
    std::int64_t j = 0;
    for (double x : v) out[j++] = x;
    return out;
}

}  // namespace

// Both parts of the single-column variance are quadratic in s, so V(s_k + s_l) = V_kk + V_ll + 2
// V_kl. This identity gives the off-diagonal reference.
TEST(EMSecSKAT, ScoresAndCovariancesMatchSingleColumnTests) {
    const Study S = makeStudy(60, 48, 300, 4, 31);
    const DVector S0 = allVariantCount(S);
    const PrimaryFit fit = primaryFit(S, S0);
    for (GeneticModel model : {GeneticModel::Additive, GeneticModel::Dominant}) {
        const int MODEL = static_cast<int>(model);
        const ScoreSet o = likelihoodScores(
            S, codeVariantColumns(SkatCoding::SecondaryEM, model, genotypesOf(S, S.n1)), 1);
        // With minCarriers 1 and these minor allele frequencies, every column is expected to be
        // usable.
        ASSERT_EQ(o.usableColumns, S.N_SNP);
        ASSERT_TRUE(o.em);
        EXPECT_GT(o.em->iterations, 0);
        std::vector<DVector> cols;
        for (int k = 0; k < S.N_SNP; ++k) {
            DVector c = dvector(0, S.n1 - 1);
            IVector mac = ivector(0, S.n1 - 1);
            skatColumn(SkatCoding::SecondaryEM, model, genotypesOf(S, S.n1), k, sp(c), sp(mac));
            cols.push_back(c);
            const SingleColumn ref = singleColumn(S, fit, S0, c);
            EXPECT_LT(relDiff(o.U[k], ref.U), 1e-9) << "MODEL " << MODEL << " column " << k;
            EXPECT_LT(relDiff(o.V[k][k], ref.V), 1e-9) << "MODEL " << MODEL << " column " << k;
        }
        // Off-diagonal entries by polarisation of the single-column variance.
        for (int k = 0; k < S.N_SNP; ++k)
            for (int l = k + 1; l < S.N_SNP; ++l) {
                DVector sum = dvector(0, S.n1 - 1);
                for (int i = 0; i < S.n1; ++i) sum[i] = cols[static_cast<std::size_t>(k)][i] + cols[static_cast<std::size_t>(l)][i];
                const double ref = 0.5 * (singleColumn(S, fit, S0, sum).V - o.V[k][k] - o.V[l][l]);
                EXPECT_NEAR(o.V[k][l], ref, 1e-8 * std::sqrt(o.V[k][k] * o.V[l][l]));
                EXPECT_EQ(o.V[k][l], o.V[l][k]);
            }
    }
}

TEST(EMSecMULTI, AllVariantColumnEqualsTheBurdenTestAndDroppedColumnsAreZero) {
    const Study S = makeStudy(50, 40, 200, 3, 7);
    DMatrix wt = dmatrix(0, 2, 0, S.N_SNP - 1);
    for (int j = 0; j < S.N_SNP; ++j) {
        wt[0][j] = 1.0;  // S = S0
        wt[1][j] = 0.0;  // single-valued: dropped
        wt[2][j] = 0.5 + j;
    }
    // Row 1 has only zero weights, so its column is constant and must be dropped, leaving 2 usable
    // columns; row 0 reproduces S0.
    const ScoreSet o = likelihoodScores(S, codeWeightColumns(genotypesOf(S, S.n1), wt, 3), 1);
    EXPECT_EQ(o.usableColumns, 2);
    const DVector S0 = allVariantCount(S);
    const SingleColumn ref = singleColumn(S, primaryFit(S, S0), S0, S0);
    EXPECT_LT(relDiff(o.U[0], ref.U), 1e-9);
    EXPECT_LT(relDiff(o.V[0][0], ref.V), 1e-9);
    // A dropped column keeps its place but has a zero score and zero covariance with every column.
    EXPECT_EQ(o.U[1], 0.0);
    for (int l = 0; l < 3; ++l) {
        EXPECT_EQ(o.V[1][l], 0.0);
        EXPECT_EQ(o.V[l][1], 0.0);
    }
    EXPECT_NE(o.V[0][2], 0.0);
}

// With the refitted variance term the engine's all-variant column is still
// the single-score test of that burden (two separate implementations of the
// term); scores are the same as with the fixed term, variances are not.
TEST(EMSecMULTI, RefitVarianceMatchesTheSingleScoreTest) {
    const Study S = makeStudy(60, 45, 240, 3, 11);
    DMatrix wt = dmatrix(0, 1, 0, S.N_SNP - 1);
    for (int j = 0; j < S.N_SNP; ++j) {
        wt[0][j] = 1.0;  // S = S0
        wt[1][j] = 0.5 + j;
    }
    const CodedColumns columns = codeWeightColumns(genotypesOf(S, S.n1), wt, 2);
    const ScoreSet refit = likelihoodScores(S, columns, 1, SecondaryVariance::Refit);
    const ScoreSet fixed = likelihoodScores(S, columns, 1, SecondaryVariance::Fixed);
    const DVector S0 = allVariantCount(S);
    const TdsSample primary{S.n, S.n10, S.n1, S.c10, S.y10, S.z1, S.p1};
    const SecondaryLikelihoodEngine engine(
        SecondaryLikelihoodSample{primary, S.n2, S.y2, S.z2, SecondaryVariance::Refit}, nullptr);
    // The single-score path on S0 is the reference for column 0 under Refit.
    const SecondaryTestResult single = engine.scoreOne(*engine.fitGene(S0), S0, S0);
    EXPECT_LT(relDiff(refit.U[0], single.score.U), 1e-9);
    EXPECT_LT(relDiff(refit.V[0][0], single.score.V), 1e-9);
    // Refit changes only the variance term, so scores must match bit for bit while the variances
    // differ by more than 1e-6.
    for (int k = 0; k < 2; ++k) EXPECT_EQ(refit.U[k], fixed.U[k]);
    EXPECT_GT(relDiff(refit.V[0][0], fixed.V[0][0]), 1e-6);
    EXPECT_GT(relDiff(refit.V[0][1], fixed.V[0][1]), 1e-6);
    EXPECT_EQ(refit.V[0][1], refit.V[1][0]);
}

TEST(EMSecVT, NoMinorAlleleMeansNoFit) {
    Study S = makeStudy(30, 25, 50, 2, 3);
    for (int i = 0; i < S.n1; ++i)
        for (int j = 0; j < S.N_SNP; ++j) S.x[i][j] = std::isnan(S.x[i][j]) ? kMissingGenotype : 0;
    const ScoreSet o = likelihoodScores(
        S, codeVtColumns(GeneticModel::Additive, genotypesOf(S, S.n1), S.maf, vec({0.5}), 1), 1);
    EXPECT_EQ(o.usableColumns, 0);
    // Without a minor allele, S0 is empty, no EM record is produced, no warning is raised, and the
    // column count stays at one with all-zero output.
    EXPECT_FALSE(o.em);
    EXPECT_TRUE(o.status.warnings.empty());
    EXPECT_EQ(o.U[0], 0.0);
    EXPECT_EQ(o.V[0][0], 0.0);
    EXPECT_EQ(o.carrierCounts[0], 0);
}

// Marginal (secondary covariates) and conditional (primary trait added as
// the last column) designs.
TEST(LSSec, ScoresAndCovarianceAgainstTheResidualCovariance) {
    const Study S = makeStudy(40, 36, 0, 4, 13);
    const int n2 = S.n2;
    // Column p2 of zy1 holds the primary trait, which turns the marginal design into the
    // conditional one.
    DMatrix zy1 = dmatrix(0, n2 - 1, 0, S.p2);
    for (int i = 0; i < n2; ++i) {
        for (int d = 0; d < S.p2; ++d) zy1[i][d] = S.z2[i][d];
        zy1[i][S.p2] = S.y10[i];
    }
    const DVector thresh = vec({0.05, 0.12, 0.2});
    // With three thresholds and the dominant model, there are three columns on the first n2
    // subjects.
    const CodedColumns columns = codeVtColumns(GeneticModel::Dominant, genotypesOf(S, n2), S.maf, thresh, 3);
    const LsModel models[] = {LsModel::Marginal, LsModel::Conditional};
    const LeastSquaresEngine engine(lsFrameOf(n2, S.y2, S.z2, &S.y10), models);
    for (LsModel model : models) {
        const DMatrix& z = model == LsModel::Marginal ? S.z2 : zy1;
        // p is 3 for the marginal design and 4 for the conditional one.
        const int p = static_cast<int>(z.cols());
        const ScoreSet o = engine.score(columns, model, 1);
        ASSERT_EQ(o.usableColumns, 3);
        const LeastSquaresNullFit nullFit = nullFitOf(n2, p, S.y2, z);
        const double s2hat = nullFit.errorVariance;
        const Matrix& Iz = nullFit.inverseCrossProduct;
        std::vector<DVector> cols;
        for (int k = 0; k < 3; ++k) {
            DVector c = dvector(0, n2 - 1);
            IVector mac = ivector(0, n2 - 1);
            vtColumn(GeneticModel::Dominant, genotypesOf(S, n2), S.maf, thresh[k], sp(c), sp(mac));
            cols.push_back(c);
            const LinearScore single = linearScoreTest(n2, p, S.y2, c, z);
            const double stat_U = single.U, stat_V = single.V, errVar = single.errorVariance;
            EXPECT_LT(relDiff(o.U[k], stat_U / errVar), 1e-10);
            // The variance uses the divisor n2 - p; for example, n2 = 36 and p = 3 give a factor
            // of 36 / 33.
            EXPECT_LT(relDiff(o.V[k][k], stat_V / (errVar * errVar) * n2 / (n2 - p)), 1e-10);
        }
        // s2 is the residual variance with divisor n2 - p, while s2hat uses divisor n2.
        const double s2 = n2 * s2hat / (n2 - p);
        for (int k = 0; k < 3; ++k)
            for (int l = 0; l < 3; ++l) {
                // ref = c_k'(I - Z Iz Z')c_l s2 is the covariance of the two residual scores; the
                // four nested loops are feasible because n2 is small.
                double ref = 0;
                for (int i = 0; i < n2; ++i)
                    for (int m = 0; m < n2; ++m) {
                        double h = 0;
                        for (int d = 0; d < p; ++d)
                            for (int f = 0; f < p; ++f) h += z[i][d] * Iz(d, f) * z[m][f];
                        ref += cols[static_cast<std::size_t>(k)][i] * ((i == m ? 1.0 : 0.0) - h) * s2 * cols[static_cast<std::size_t>(l)][m];
                    }
                EXPECT_NEAR(o.V[k][l], ref / (s2hat * s2hat), 1e-10 * std::sqrt(o.V[k][k] * o.V[l][l]));
            }
    }
}

TEST(LSSec, DroppedColumnsAndNoColumnLeft) {
    // Row 0 of the weights is all zero and must be dropped; row 1 is the plain count and is kept.
    const Study S = makeStudy(30, 30, 0, 3, 17);
    DMatrix wt = dmatrix(0, 1, 0, S.N_SNP - 1);
    for (int j = 0; j < S.N_SNP; ++j) {
        wt[0][j] = 0.0;
        wt[1][j] = 1.0;
    }
    const LsModel marginal[] = {LsModel::Marginal};
    const LeastSquaresEngine engine(lsFrameOf(S.n2, S.y2, S.z2), marginal);
    const ScoreSet o = engine.score(codeWeightColumns(genotypesOf(S, S.n2), wt, 2), LsModel::Marginal, 1);
    // The dropped column keeps its place with U = 0 and zero covariance, while the kept column has
    // positive variance.
    EXPECT_EQ(o.usableColumns, 1);
    EXPECT_EQ(o.U[0], 0.0);
    EXPECT_EQ(o.V[0][1], 0.0);
    EXPECT_GT(o.V[1][1], 0.0);
    // A carrier bound no column reaches: nothing retained, all zero.
    const ScoreSet none = engine.score(
        codeVariantColumns(SkatCoding::SecondaryLS, GeneticModel::Recessive, genotypesOf(S, S.n2)),
        LsModel::Marginal, 1000);
    // When every column is excluded, each entry stays at zero, and the size still follows the
    // coded columns.
    EXPECT_EQ(none.usableColumns, 0);
    for (int k = 0; k < S.N_SNP; ++k) {
        EXPECT_EQ(none.U[k], 0.0);
        EXPECT_EQ(none.V[k][k], 0.0);
    }
}
