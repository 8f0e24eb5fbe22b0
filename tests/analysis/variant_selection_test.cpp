#include "analysis/variant_selection.h"

#include <gtest/gtest.h>

#include <vector>

#include "input/genotype_reader.h"

namespace {

// Genotype lines: ID, called genotypes, minor-allele count, constant flag.
struct Line {
    const char* id;
    double avc, mac;
    int singular;
};

Study makeStudy(const std::vector<Line>& lines, int ncol,
                const std::vector<std::tuple<const char*, const char*, double, int>>& rows) {
    Study s;
    s.pheno.n1 = 10;
    s.pheno.CRC_LB = 8;  // -CR 0.8
    for (const Line& l : lines) {
        s.geno.geno_snpID.push_back(l.id);
        s.geno.geno_AVC.push_back(l.avc);
        s.geno.geno_MAC.push_back(l.mac);
        s.geno.geno_maf.push_back(l.avc > 0 ? l.mac / (2 * l.avc) : 0);
        s.geno.geno_singular.push_back(l.singular);
    }
    s.geno.N_SNP_ALL = static_cast<int>(lines.size());
    s.map.ncol = ncol;
    s.map.frequencies = ncol == 2 ? FrequencySource::Observed : FrequencySource::Mapping;
    s.map.vtFlags = ncol == 4;
    for (const auto& [gene, snp, maf, flag] : rows) {
        s.map.map_geneID.push_back(gene);
        s.map.map_snpID.push_back(snp);
        if (ncol >= 3) s.map.map_maf.push_back(maf);
        if (ncol == 4) s.map.map_thresh.push_back(flag);
    }
    s.map.map_NROW = static_cast<int>(rows.size());
    return s;
}

std::vector<int> linesOf(const std::vector<SelectedVariant>& sel) {
    std::vector<int> out;
    for (const auto& v : sel) out.push_back(v.line);
    return out;
}

const std::vector<Line> kLines = {
    {"a", 10, 1, 0},  // 0
    {"b", 7, 1, 0},   // 1: below the call-rate bound
    {"b", 9, 2, 0},   // 2: same ID, passes
    {"c", 10, 0, 1},  // 3: monomorphic (all 0)
    {"d", 10, 3, 0},  // 4: observed frequency 0.15
    {"e", 10, 1, 0},  // 5
};

}  // namespace

TEST(GeneSelection, ThreeColumnRules) {
    Settings st;
    st.burdenType = BurdenType::T1;
    st.mafOption = 0.05;
    Study s = makeStudy(kLines, 3,
                        {{"G", "e", 0.01, 0}, {"G", "b", 0.02, 0}, {"G", "a", 0.06, 0},
                         {"G", "c", 0.01, 0}, {"G", "x", 0.01, 0}, {"G", "d", 0.0, 0},
                         {"G", "e", 0.03, 0}});
    VariantIndex index(s.geno.geno_snpID);
    auto sel = selectGeneVariants(st, s, index, 0, s.map.map_NROW);
    // a: above the bound; c: monomorphic; x: not in the file; d: frequency 0.
    EXPECT_EQ(linesOf(sel), (std::vector<int>{2, 5}));  // genotype-file order
    EXPECT_EQ(sel[0].genek, 0.02);
    EXPECT_EQ(sel[1].genek, 0.03);  // named twice: selected once, the later row's frequency
}

TEST(GeneSelection, TwoColumnRulesUseObservedFrequency) {
    Settings st;
    st.burdenType = BurdenType::MB;
    st.mafOption = 0.12;  // d (0.15) is above it, b's second line (2/18) below
    Study s = makeStudy(kLines, 2, {{"G", "a", 0, 0}, {"G", "c", 0, 0}, {"G", "d", 0, 0}, {"G", "b", 0, 0}});
    VariantIndex index(s.geno.geno_snpID);
    auto sel = selectGeneVariants(st, s, index, 0, s.map.map_NROW);
    ASSERT_EQ(linesOf(sel), (std::vector<int>{0, 2}));
    EXPECT_EQ(sel[0].genek, 0.05);
    EXPECT_EQ(sel[1].genek, 2.0 / 18.0);
}

TEST(GeneSelection, SkatAndExternalThresholdsKeepMonomorphicVariants) {
    Settings st;
    st.burdenType = BurdenType::SKAT;
    st.mafOption = 0.05;
    Study s = makeStudy(kLines, 3, {{"G", "c", 0.01, 0}, {"G", "a", 0.02, 0}});
    VariantIndex index(s.geno.geno_snpID);
    EXPECT_EQ(linesOf(selectGeneVariants(st, s, index, 0, 2)), (std::vector<int>{0, 3}));

    // SKAT without a frequency column: the observed frequency, within the bound.
    Study s2 = makeStudy(kLines, 2, {{"G", "c", 0, 0}, {"G", "a", 0, 0}, {"G", "d", 0, 0}});
    VariantIndex index2(s2.geno.geno_snpID);
    EXPECT_EQ(linesOf(selectGeneVariants(st, s2, index2, 0, 3)), (std::vector<int>{0}));

    st.burdenType = BurdenType::VT;
    Study s4 = makeStudy(kLines, 4, {{"G", "c", 0.01, 1}, {"G", "a", 0.02, 0}, {"G", "c", 0.01, 1}});
    VariantIndex index4(s4.geno.geno_snpID);
    auto sel = selectGeneVariants(st, s4, index4, 0, 3);
    ASSERT_EQ(linesOf(sel), (std::vector<int>{0, 3}));
    EXPECT_FALSE(sel[0].thresh_flag);
    EXPECT_TRUE(sel[1].thresh_flag);
}

// The summary statistics take the selection rule without the frequency bound:
// common variants too, never a monomorphic one or one below the call rate;
// the mapping file's frequency and flag, or the observed frequency.
TEST(GeneSelection, SummaryVariantsHaveNoFrequencyBound) {
    Study s = makeStudy(kLines, 4,
                        {{"G", "e", 0.01, 1}, {"G", "b", 0.02, 0}, {"G", "a", 0.6, 1},
                         {"G", "c", 0.01, 1}, {"G", "x", 0.01, 0}, {"G", "d", 0.0, 0}});
    VariantIndex index(s.geno.geno_snpID);
    auto sel = selectSummaryVariants(s, index, 0, s.map.map_NROW);
    // c: monomorphic; x: not in the file; d: mapping frequency 0.
    ASSERT_EQ(linesOf(sel), (std::vector<int>{0, 2, 5}));
    EXPECT_EQ(sel[0].genek, 0.6);
    EXPECT_TRUE(sel[0].thresh_flag);
    EXPECT_FALSE(sel[1].thresh_flag);

    Study s2 = makeStudy(kLines, 2, {{"G", "d", 0, 0}, {"G", "c", 0, 0}, {"G", "b", 0, 0}});
    VariantIndex index2(s2.geno.geno_snpID);
    auto sel2 = selectSummaryVariants(s2, index2, 0, 3);
    ASSERT_EQ(linesOf(sel2), (std::vector<int>{2, 4}));
    EXPECT_EQ(sel2[1].genek, 0.15);
}

// Rows of a regions file name their variant by index: a repeated ID selects
// the very variant in the region, a row naming none selects nothing, and the
// two-column rules apply.
TEST(GeneSelection, RegionRowsNameTheirVariantsDirectly) {
    Settings st;
    st.burdenType = BurdenType::T1;
    st.mafOption = 0.12;
    Study s = makeStudy(kLines, 2, {{"G", "b", 0, 0}, {"G", "b", 0, 0}, {"G", "c", 0, 0}, {"G", "d", 0, 0},
                                    {"G", "a", 0, 0}, {"G", "", 0, 0}});
    s.map.map_variant = {2, 1, 3, 4, 0, -1};  // b's second line, then its first (below the call rate)
    VariantIndex index(s.geno.geno_snpID);
    auto sel = selectGeneVariants(st, s, index, 0, s.map.map_NROW);
    ASSERT_EQ(linesOf(sel), (std::vector<int>{0, 2}));  // c monomorphic, d above -MAF
    EXPECT_EQ(sel[1].genek, 2.0 / 18.0);
    s.map.map_variant = {1, 1, 3, 3, 3, -1};
    EXPECT_TRUE(selectGeneVariants(st, s, index, 0, s.map.map_NROW).empty());
}

TEST(GeneSelection, GeneRegionFromTheRegionsFileOrTheVariants) {
    Study s = makeStudy(kLines, 2, {});
    const std::vector<SelectedVariant> sel = {{1, 0, 0}, {2, 0, 0}, {4, 0, 0}};
    EXPECT_FALSE(geneRegion(s, 0, sel).has_value());  // text genotypes
    s.geno.chrom = {"1", "1", "1", "2", "1", "1"};
    s.geno.pos = {10, 500, 300, 40, 400, 900};
    const auto span = geneRegion(s, 0, sel);
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(span->chrom, "1");
    EXPECT_EQ(span->start, 300);
    EXPECT_EQ(span->end, 500);
    EXPECT_FALSE(geneRegion(s, 0, {{1, 0, 0}, {3, 0, 0}}).has_value());  // two chromosomes
    s.map.geneRegion = {GenomicRegion{"7", 1, 2}, std::nullopt};
    EXPECT_EQ(geneRegion(s, 0, sel)->chrom, "7");
    EXPECT_FALSE(geneRegion(s, 1, sel).has_value());
}
