// The multi-score runner's gene step on a small study: the gene's result
// follows the run's layout, counts each trait's subjects, minor alleles and
// carriers, and carries score sets that match the straightforward
// least-squares score test of each column (tests/support).
#include "analysis/runner_multi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "output/gene_output.h"
#include "study/settings.h"
#include "study/study.h"
#include "support/least_squares_reference.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kSubjects = 16;
constexpr int kVariants = 3;

// Sixteen subjects, an intercept and one covariate, a primary trait and two
// secondary traits; trait 2 is missing for every fourth subject. Every trait
// takes the covariate.
Study makeStudy() {
    Study s;
    const int n = kSubjects, p = 2;
    s.pheno.n1 = n;
    s.pheno.p = p;
    s.pheno.traitHeader = {"y1", "bmi", "ldl"};
    s.pheno.seq_prim = dvector(0, n - 1);
    s.pheno.covariates = dmatrix(0, n - 1, 0, p - 1);
    s.pheno.sec = dmatrix(0, n - 1, 0, 1);
    for (int i = 0; i < n; ++i) {
        s.pheno.covariates[i][0] = 1.0;
        s.pheno.covariates[i][1] = 0.3 * i - 2.0 + std::sin(3.0 * i);
        s.pheno.seq_prim[i] = std::sin(i + 1.0) + 0.1 * i;
        s.pheno.sec[i][0] = std::cos(0.7 * i + 0.5) + 0.2 * s.pheno.seq_prim[i];
        s.pheno.sec[i][1] = i % 4 == 2 ? kNaN : std::sin(1.3 * i) - 0.1 * i;
    }
    s.cov.uses.assign(3, std::vector<char>(1, 1));
    return s;
}

// Three variants, the minor allele counted; `genotype(i, j)` gives subject
// i's count at variant j.
template <class Genotype>
GeneData makeGene(Genotype&& genotype) {
    GeneData g;
    g.geneID = "G1";
    g.N_SNP = kVariants;
    g.snpID = {"v1", "v2", "v3"};
    g.snp = dmatrix(0, kSubjects - 1, 0, kVariants - 1);
    g.maf = dvector(0, kVariants - 1);
    g.snp_q = dvector(0, kVariants - 1);
    g.snp_mac = dvector(0, kVariants - 1);
    for (int j = 0; j < kVariants; ++j) {
        double alleles = 0;
        for (int i = 0; i < kSubjects; ++i) {
            g.snp[i][j] = genotype(i, j);
            alleles += g.snp[i][j];
        }
        g.snp_mac[j] = alleles;
        g.maf[j] = alleles / (2.0 * kSubjects);
        g.snp_q[j] = 1.0 - g.maf[j];
    }
    return g;
}

double carrierGenotype(int i, int j) {
    if (j == 0) return i % 5 == 1 ? 1.0 : 0.0;
    if (j == 1) return i == 3 ? 2.0 : (i % 7 == 4 ? 1.0 : 0.0);
    return i % 3 == 0 ? 1.0 : 0.0;
}

Settings leastSquares(TestId test, Design design, int secondary) {
    Settings settings;
    settings.burdenType = test;
    settings.design = design;
    settings.methodOption = Method::LeastSquares;
    settings.N_SEC = secondary;
    return settings;
}

// The subjects (study rows) with trait `trait` (0: every subject).
std::vector<int> subjectsOf(const Study& study, int trait) {
    std::vector<int> rows;
    for (int i = 0; i < study.pheno.n1; ++i)
        if (trait == 0 || !std::isnan(study.pheno.sec[i][trait - 1])) rows.push_back(i);
    return rows;
}

// Checks one group's counts and each column's U and variance against the
// straightforward score test of the trait on its design (intercept and
// covariate, and the primary trait when `conditional`) over its subjects.
// The engine scales U by 1 / sigma^2 and V by s2 / sigma^4 (sigma^2 = RSS / n,
// s2 = RSS / (n - D)); the reference gives e'S and (S'S - S'z(z'z)^-1 z'S) sigma^2.
void expectGroup(const Study& study, const GeneData& gene, int trait, bool conditional, const GroupResult& g,
                 const std::string& where) {
    const std::vector<int> rows = subjectsOf(study, trait);
    const int n = static_cast<int>(rows.size());
    int alleles = 0, carriers = 0;
    for (int i : rows) {
        int own = 0;
        for (int j = 0; j < kVariants; ++j) own += static_cast<int>(gene.snp[i][j]);
        alleles += own;
        if (own > 0) ++carriers;
    }
    EXPECT_EQ(g.state, GroupState::Tested) << where;
    EXPECT_EQ(g.subjects, n) << where;
    EXPECT_EQ(g.minorAlleles, alleles) << where;
    EXPECT_EQ(g.carriers, carriers) << where;
    ASSERT_TRUE(g.test) << where;
    EXPECT_TRUE(g.test->statistic) << where;
    ASSERT_TRUE(g.scores) << where;

    const int D = conditional ? 3 : 2;
    DVector y = dvector(0, n - 1);
    DMatrix z = dmatrix(0, n - 1, 0, D - 1);
    for (int a = 0; a < n; ++a) {
        const int i = rows[static_cast<std::size_t>(a)];
        y[a] = trait == 0 ? study.pheno.seq_prim[i] : study.pheno.sec[i][trait - 1];
        z[a][0] = 1.0;
        z[a][1] = study.pheno.covariates[i][1];
        if (conditional) z[a][2] = study.pheno.seq_prim[i];
    }
    for (int j = 0; j < kVariants; ++j) {
        DVector S = dvector(0, n - 1);
        for (int a = 0; a < n; ++a) S[a] = gene.snp[rows[static_cast<std::size_t>(a)]][j];
        const LinearScore ref = linearScoreTest(n, D, y, S, z);
        const double sigma2 = ref.errorVariance;
        const double U = ref.U / sigma2;
        const double V = ref.V * n / (n - D) / (sigma2 * sigma2);
        EXPECT_NEAR(g.scores->U[j], U, 1e-9 * (1 + std::fabs(U))) << where << " column " << j;
        EXPECT_NEAR(g.scores->V[j][j], V, 1e-9 * (1 + V)) << where << " column " << j;
    }
}

}  // namespace

// Every trait and method of a least-squares run in the layout's order: the
// primary trait alone, the secondary traits by the marginal test only
// (random sampling) or marginal and conditional (a selected sample).
TEST(MultiScoreGene, GroupsCountsAndScoresOfEachTraitAndMethod) {
    const Study study = makeStudy();
    const GeneData gene = makeGene(carrierGenotype);
    struct Case {
        Design design;
        int secondary;
    };
    for (const Case c : {Case{Design::Random, 0}, Case{Design::Random, 2}, Case{Design::CaseControl, 2}}) {
        const std::string where = "design " + std::to_string(static_cast<int>(c.design)) + ", " +
                                  std::to_string(c.secondary) + " secondary";
        const Settings settings = leastSquares(TestId::SKAT, c.design, c.secondary);
        MultiScoreCache cache;
        const RunLayout layout = makeRunLayout(settings, study);
        const GeneResult result = multiScoreGene(settings, study, layout, gene, cache);

        EXPECT_TRUE(result.written) << where;
        EXPECT_EQ(result.id, "G1");
        EXPECT_EQ(result.variantsUsed, kVariants) << where;
        EXPECT_TRUE(result.notices.empty()) << where;
        ASSERT_EQ(result.columns.size(), static_cast<std::size_t>(kVariants)) << where;
        for (int j = 0; j < kVariants; ++j) {
            EXPECT_EQ(result.columns[static_cast<std::size_t>(j)].variant, gene.snpID[static_cast<std::size_t>(j)]);
            EXPECT_EQ(result.columns[static_cast<std::size_t>(j)].frequency, gene.maf[j]);
        }
        ASSERT_EQ(result.rows.size(), 1u) << where;
        const std::vector<GroupResult>& groups = result.rows[0].groups;
        std::size_t next = 0;
        for (const TraitLayout& trait : layout.traits)
            for (const GroupLayout& group : trait.groups) {
                ASSERT_LT(next, groups.size()) << where;
                expectGroup(study, gene, trait.trait, group.method == TableMethod::LSConditional, groups[next++],
                            where + ", trait " + trait.name);
            }
        EXPECT_EQ(next, groups.size()) << where;
        // The writers take the result as it is.
        EXPECT_NO_THROW(formatGene(layout, result)) << where;
    }
}

// VT columns are the frequency thresholds; a gene without a threshold (no
// minor allele) is not written, and its run leaves no row.
TEST(MultiScoreGene, VtThresholdColumnsAndGeneWithoutThreshold) {
    const Study study = makeStudy();
    const Settings settings = leastSquares(TestId::VT, Design::Random, 0);
    const RunLayout layout = makeRunLayout(settings, study);

    MultiScoreCache cache;
    const GeneResult result = multiScoreGene(settings, study, layout, makeGene(carrierGenotype), cache);
    ASSERT_TRUE(result.written);
    // One threshold per distinct frequency (3, 4 and 6 minor alleles of 32).
    std::vector<double> thresholds;
    for (const ColumnLabel& column : result.columns) {
        EXPECT_TRUE(column.variant.empty());
        thresholds.push_back(column.frequency);
    }
    const GeneData gene = makeGene(carrierGenotype);
    std::vector<double> distinct = {gene.maf[0], gene.maf[1], gene.maf[2]};
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(thresholds, distinct);
    ASSERT_EQ(result.rows.size(), 1u);
    ASSERT_EQ(result.rows[0].groups.size(), 1u);
    ASSERT_TRUE(result.rows[0].groups[0].scores);
    EXPECT_EQ(result.rows[0].groups[0].scores->U.size(), distinct.size());

    const GeneData empty = makeGene([](int, int) { return 0.0; });
    const GeneResult none = multiScoreGene(settings, study, layout, empty, cache);
    EXPECT_FALSE(none.written);
    EXPECT_TRUE(none.rows.empty());
    GeneRows rows;
    EXPECT_FALSE(runMultiScore(settings, study, empty, cache, rows));
    EXPECT_EQ(rows.results, "");
    EXPECT_TRUE(rows.details.empty());
    EXPECT_TRUE(rows.tests.empty());
}
