/*
 * Tests how selectGeneVariants turns one gene's mapping rows into genotype lines. makeStudy builds
 * a ten-person study from a list of genotype lines and mapping rows. The mapping's column count
 * decides whether each variant's frequency comes from the map or is observed from its counts, and
 * whether a threshold flag is read. Each test builds a VariantIndex over the line IDs, selects
 * over a row span, and checks the chosen line numbers with their carried frequency (genek) or flag
 * (thresh_flag).
 */
#include "driver/gene_loop.h"

#include <gtest/gtest.h>

#include "driver/genotype_reader.h"

namespace {

// Genotype lines: ID, called genotypes, minor-allele count, constant flag.
struct Line {
    const char* id;
    double avc, mac;
    int singular;
};

// Sets the call-rate lower bound to 8 of 10 genotypes, so line b with 7 called genotypes fails it
// and line b with 9 passes.
Study makeStudy(const std::vector<Line>& lines, int ncol,
                const std::vector<std::tuple<const char*, const char*, double, int>>& rows) {
    Study s;
    s.pheno.n1 = 10;
    s.pheno.CRC_LB = 8;  // -CR 0.8
    for (const Line& l : lines) {
        s.geno.geno_snpID.push_back(l.id);
        s.geno.geno_AVC.push_back(l.avc);
        s.geno.geno_MAC.push_back(l.mac);
        // Observed frequency is mac / (2·avc); for d that is 3 / (2·10) = 0.15. A line with no
        // called genotypes gets 0 rather than a division by zero.
        s.geno.geno_maf.push_back(l.avc > 0 ? l.mac / (2 * l.avc) : 0);
        s.geno.geno_singular.push_back(l.singular);
    }
    s.geno.N_SNP_ALL = static_cast<int>(lines.size());
    s.map.ncol = ncol;
    // Two columns means the map has no frequency, so the selection uses the observed one; four
    // columns adds a per-row threshold flag.
    s.map.maf_flag = ncol == 2;
    s.map.EXT_THRESH = ncol == 4;
    for (const auto& [gene, snp, maf, flag] : rows) {
        s.map.map_geneID.push_back(gene);
        s.map.map_snpID.push_back(snp);
        // map_maf is filled only when the frequency column exists, and map_thresh only with four
        // columns, so both stay empty for a two-column map.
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
    st.DO_BURDEN = 1;
    st.MAF_UB = 0.05;
    Study s = makeStudy(kLines, 3,
                        {{"G", "e", 0.01, 0}, {"G", "b", 0.02, 0}, {"G", "a", 0.06, 0},
                         {"G", "c", 0.01, 0}, {"G", "x", 0.01, 0}, {"G", "d", 0.0, 0},
                         {"G", "e", 0.03, 0}});
    VariantIndex index(s.geno.geno_snpID);
    // The last two arguments span every mapping row, so gene G covers the whole map.
    auto sel = selectGeneVariants(st, s, index, 0, s.map.map_NROW);
    // a: above the bound; c: monomorphic; x: not in the file; d: frequency 0.
    EXPECT_EQ(linesOf(sel), (std::vector<int>{2, 5}));  // genotype-file order
    // With a frequency column, genek is the mapping row's frequency (0.02), not b's observed 2/18.
    EXPECT_EQ(sel[0].genek, 0.02);
    EXPECT_EQ(sel[1].genek, 0.03);  // named twice: selected once, the later row's frequency
}

TEST(GeneSelection, TwoColumnRulesUseObservedFrequency) {
    Settings st;
    st.DO_BURDEN = 3;
    st.MAF_UB = 0.12;  // d (0.15) is above it, b's second line (2/18) below
    Study s = makeStudy(kLines, 2, {{"G", "a", 0, 0}, {"G", "c", 0, 0}, {"G", "d", 0, 0}, {"G", "b", 0, 0}});
    VariantIndex index(s.geno.geno_snpID);
    auto sel = selectGeneVariants(st, s, index, 0, s.map.map_NROW);
    ASSERT_EQ(linesOf(sel), (std::vector<int>{0, 2}));
    // Without a frequency column, genek is the observed frequency: a gives 1 / (2·10) = 0.05.
    EXPECT_EQ(sel[0].genek, 0.05);
    EXPECT_EQ(sel[1].genek, 2.0 / 18.0);
}

TEST(GeneSelection, SkatAndExternalThresholdsKeepMonomorphicVariants) {
    Settings st;
    st.DO_BURDEN = 5;
    st.MAF_UB = 0.05;
    Study s = makeStudy(kLines, 3, {{"G", "c", 0.01, 0}, {"G", "a", 0.02, 0}});
    VariantIndex index(s.geno.geno_snpID);
    // Monomorphic c is kept under SKAT (DO_BURDEN 5) with a frequency column, and the result
    // follows genotype-file order (0 before 3).
    EXPECT_EQ(linesOf(selectGeneVariants(st, s, index, 0, 2)), (std::vector<int>{0, 3}));

    // SKAT without a frequency column: the observed frequency, within the bound.
    Study s2 = makeStudy(kLines, 2, {{"G", "c", 0, 0}, {"G", "a", 0, 0}, {"G", "d", 0, 0}});
    VariantIndex index2(s2.geno.geno_snpID);
    // Only a is kept: c has observed frequency 0 and d has 0.15. a's 0.05 equals MAF_UB, so the
    // bound includes its own value.
    EXPECT_EQ(linesOf(selectGeneVariants(st, s2, index2, 0, 3)), (std::vector<int>{0}));

    st.DO_BURDEN = 4;
    Study s4 = makeStudy(kLines, 4, {{"G", "c", 0.01, 1}, {"G", "a", 0.02, 0}, {"G", "c", 0.01, 1}});
    VariantIndex index4(s4.geno.geno_snpID);
    // c is named twice but selected once; each selected line carries its row's threshold flag.
    auto sel = selectGeneVariants(st, s4, index4, 0, 3);
    ASSERT_EQ(linesOf(sel), (std::vector<int>{0, 3}));
    EXPECT_EQ(sel[0].thresh_flag, 0);
    EXPECT_EQ(sel[1].thresh_flag, 1);
}
