// The multi-score runner's gene step on a small study: the gene's result
// follows the run's layout, counts each trait's subjects, minor alleles and
// carriers, and carries score sets that match the straightforward
// least-squares score test of each column (tests/support).
#include "analysis/runner_multi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "output/gene_output.h"
#include "support/multi_score_study.h"

namespace {

using namespace multi_score_study;

// Checks one group's counts and its score set against the reference.
void expectGroup(const Study& study, const GeneData& gene, int trait, bool conditional, const GroupResult& g,
                 const std::string& where) {
    const std::vector<int> rows = subjectsOf(study, trait);
    int alleles = 0, carriers = 0;
    for (int i : rows) {
        int own = 0;
        for (int j = 0; j < kVariants; ++j) own += static_cast<int>(gene.snp[static_cast<std::size_t>(j)][i]);
        alleles += own;
        if (own > 0) ++carriers;
    }
    EXPECT_EQ(g.state, GroupState::Tested) << where;
    EXPECT_EQ(g.subjects, static_cast<int>(rows.size())) << where;
    EXPECT_EQ(g.minorAlleles, alleles) << where;
    EXPECT_EQ(g.carriers, carriers) << where;
    ASSERT_TRUE(g.test) << where;
    EXPECT_TRUE(g.test->statistic) << where;
    ASSERT_TRUE(g.scores) << where;
    expectReferenceScores(study, gene, trait, conditional, g.scores->U, g.scores->V, where);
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
