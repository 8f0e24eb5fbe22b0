// The summary statistics of one gene: a block per trait and method of the
// run, each naming its group of the summary file, with every variant's score
// and variance as the straightforward least-squares score test gives them
// and the carriers of either allele among the trait's subjects.
#include "analysis/summary_scores.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/gene_output.h"
#include "support/multi_score_study.h"

using namespace multi_score_study;

TEST(SummaryScores, OneBlockPerGroupWithReferenceScoresAndCarriers) {
    const Study study = makeStudy();
    const GeneData gene = makeGene(carrierGenotype);
    std::vector<SummaryVariant> variants(kVariants);
    for (int j = 0; j < kVariants; ++j) {
        variants[static_cast<std::size_t>(j)].id = gene.snpID[static_cast<std::size_t>(j)];
        variants[static_cast<std::size_t>(j)].frequency = gene.maf[j];
    }
    struct Case {
        Design design;
        int secondary;
        std::vector<std::string> groups;  // trait and method, in the file's order
    };
    const Case cases[] = {
        {Design::Random, 0, {"y1 LS"}},
        {Design::Random, 2, {"bmi LS-M", "ldl LS-M"}},
        {Design::CaseControl, 2, {"bmi LS-M", "bmi LS-C", "ldl LS-M", "ldl LS-C"}},
    };
    for (const Case& c : cases) {
        Settings settings = leastSquares(TestId::T1, c.design, c.secondary);
        settings.summaryFile = "study.meta";
        const RunLayout layout = makeRunLayout(settings, study);
        MultiScoreCache cache;
        const std::vector<SummaryScores> blocks = summaryScores(settings, study, gene, variants, cache);
        ASSERT_EQ(blocks.size(), c.groups.size()) << c.groups[0];
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            const std::string where = c.groups[k];
            EXPECT_EQ(blocks[k].group, k) << where;
            const SummaryGroup& group = layout.summaryGroups.at(blocks[k].group);
            EXPECT_EQ(group.trait + " " + group.method, c.groups[k]);
            const SummaryBlock& block = blocks[k].block;
            EXPECT_EQ(block.gene, "G1");
            const int trait = c.secondary == 0 ? 0 : (group.trait == "bmi" ? 1 : 2);
            expectReferenceScores(study, gene, trait, group.method == "LS-C", block.U, block.V, where);
            ASSERT_EQ(block.variants.size(), variants.size()) << where;
            const std::vector<int> rows = subjectsOf(study, trait);
            for (int j = 0; j < kVariants; ++j) {
                int counted = 0, other = 0;
                for (int i : rows) {
                    if (gene.snp[static_cast<std::size_t>(j)][i] >= 1) ++counted;
                    if (gene.snp[static_cast<std::size_t>(j)][i] <= 1) ++other;
                }
                const SummaryVariant& v = block.variants[static_cast<std::size_t>(j)];
                EXPECT_EQ(v.id, variants[static_cast<std::size_t>(j)].id) << where;
                EXPECT_EQ(v.carriers, counted) << where << " " << v.id;
                EXPECT_EQ(v.otherCarriers, other) << where << " " << v.id;
            }
        }
        // The writers name each block's trait and method from its group.
        GeneResult result;
        result.id = gene.geneID;
        result.summary = blocks;
        const std::string text = formatGene(layout, result).summary;
        for (const std::string& g : c.groups) {
            const std::string lead = "G1\t" + g.substr(0, g.find(' ')) + "\t" + g.substr(g.find(' ') + 1) + "\t";
            EXPECT_NE(text.find(lead), std::string::npos) << lead;
        }
    }
}
