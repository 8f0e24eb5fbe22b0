#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/summary_walk.h"
#include "output/summary_file.h"
#include "support/temp_files.h"

namespace {

SummaryHeader header() {
    SummaryHeader h;
    h.program = "Tindleharrow v3.0";
    h.design = "random";
    h.secvar = "NA";
    h.sequenced = 50;
    h.groups = {{"bmi", "LS-M", 50, 3}};
    return h;
}

// A summary file of one-variant blocks of the genes, the score of each
// block telling the study (1, 2, 3).
std::string summaryFile(const ScratchDir& dir, const std::string& name, const std::vector<std::string>& genes,
                        double study) {
    std::string text = summaryHeaderText(header());
    for (const std::string& gene : genes) {
        SummaryBlock b;
        b.gene = gene;
        SummaryVariant v;
        v.id = gene + "_v";
        v.frequency = 0.01;
        v.carriers = 1;
        v.otherCarriers = 50;
        v.called = 50;
        b.variants = {v};
        b.U = dvector(0, 0);
        b.U[0] = study;
        b.V = dmatrix(0, 0, 0, 0);
        b.V[0][0] = 1.0;
        text += summaryRows(b, "bmi", "LS-M");
    }
    return dir.write(name, text);
}

}  // namespace

// Genes in some of the studies only: the walk meets every gene of any
// study once, in byte order, with the blocks of exactly the studies that
// have it (a study without genes has none).
TEST(SummaryWalk, MeetsEveryGeneOnceWithTheStudiesThatHaveIt) {
    ScratchDir dir;
    const std::vector<std::string> paths = {
        summaryFile(dir, "a.txt", {"GENE1", "GENE10", "GENE3", "GENE5"}, 1),
        summaryFile(dir, "b.txt", {"GENE10", "GENE2", "GENE3"}, 2),
        summaryFile(dir, "c.txt", {}, 3),
        summaryFile(dir, "d.txt", {"GENE5", "GENE6", "GENE7"}, 4),
    };
    SummaryWalk walk(paths);
    ASSERT_EQ(walk.studies(), 4u);
    EXPECT_EQ(walk.study(1).path(), paths[1]);
    std::vector<std::string> met;
    while (walk.next()) {
        std::string text = walk.gene() + ":";
        for (std::size_t s = 0; s < walk.studies(); ++s) {
            const SummaryGene* g = walk.blocks(s);
            if (!g) continue;
            EXPECT_EQ(g->gene, walk.gene());
            ASSERT_EQ(g->records.size(), 1u);
            text += " " + std::to_string(static_cast<int>(g->records[0].block.U[0]));
        }
        met.push_back(text);
    }
    EXPECT_EQ(met, (std::vector<std::string>{"GENE1: 1", "GENE10: 1 2", "GENE2: 2", "GENE3: 1 2", "GENE5: 1 4",
                                             "GENE6: 4", "GENE7: 4"}));
    EXPECT_FALSE(walk.next());
    for (std::size_t s = 0; s < walk.studies(); ++s) EXPECT_EQ(walk.blocks(s), nullptr);
}
