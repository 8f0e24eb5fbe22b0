#include "input/regions.h"

#include <gtest/gtest.h>

#include "support/reader_helpers.h"
#include "support/temp_files.h"

namespace {

// Variants in file order (not sorted by position): chromosome, position.
GenoSummary positions(const std::vector<std::pair<std::string, std::int64_t>>& at) {
    GenoSummary g;
    for (const auto& [chrom, pos] : at) {
        g.chrom.push_back(chrom);
        g.pos.push_back(pos);
        g.geno_snpID.push_back(chrom + ":" + std::to_string(pos));
    }
    g.N_SNP_ALL = static_cast<int>(at.size());
    return g;
}

ReaderRun<Mapping> regions(const ScratchDir& dir, const std::string& content, const GenoSummary& g) {
    Settings s;
    s.vcfFile = "study.vcf";
    s.regionsFile = dir.write("regions.txt", content);
    return captureReader<Mapping>([&] { return readRegions(s, g); });
}

// Gene -> its rows' variant indices, in row order.
std::vector<std::pair<std::string, int>> rows(const Mapping& m) {
    std::vector<std::pair<std::string, int>> out;
    for (int r = 0; r < m.map_NROW; ++r) out.emplace_back(m.map_geneID[r], m.map_variant[r]);
    return out;
}

}  // namespace

TEST(Regions, GenesTakeTheVariantsInTheirRegions) {
    ScratchDir dir;
    //                              0         1          2          3          4          5           6
    const GenoSummary g = positions({{"1", 500}, {"1", 100}, {"1", 200}, {"2", 150}, {"1", 200}, {"10", 150}, {"1", 300}});
    auto r = regions(dir,
                     "GZ\t1\t100\t200\n"      // ends inclusive: 1, 2 and 4
                     "GA\t2\t150\t150\n"      // one position: 3 (not chromosome 10's)
                     "GE\t3\t1\t1000000\n"    // no variant on chromosome 3
                     "GM\t1\t450\t500\r\n"    // exon 1 of GM: 0
                     "GA\t1\t250\t350\n"      // a second region of GA, on another chromosome: 6
                     "GM\t1\t201\t299\n",     // exon 2 of GM: none
                     g);
    ASSERT_EQ(r.error, "");
    // GE lies on chromosome 3, of which the VCF holds no variant.
    EXPECT_EQ(r.out, "\nREGIONS FILE..........\nsuccessful\nWarning: 1 gene(s) of '" + dir.file("regions.txt") +
                         "' have regions on a contig without any variant in 'study.vcf' (first: 3).\n");
    const Mapping& m = r.result;
    EXPECT_EQ(m.ncol, 2);
    EXPECT_EQ(m.frequencies, FrequencySource::Observed);
    EXPECT_FALSE(m.vtFlags);
    EXPECT_EQ(m.N_GENE, 4);
    // Sorted by gene; within a region the variants in file order; a gene
    // or region without a variant keeps a row naming none.
    EXPECT_EQ(rows(m), (std::vector<std::pair<std::string, int>>{
                           {"GA", 3}, {"GA", 6}, {"GE", -1}, {"GM", 0}, {"GM", -1}, {"GZ", 1}, {"GZ", 2}, {"GZ", 4}}));
    EXPECT_EQ(m.map_snpID[0], "2:150");
    ASSERT_EQ(m.geneRegion.size(), 4u);
    EXPECT_FALSE(m.geneRegion[0].has_value());  // GA spans two chromosomes
    ASSERT_TRUE(m.geneRegion[1].has_value());
    EXPECT_EQ(m.geneRegion[1]->chrom, "3");
    EXPECT_EQ(m.geneRegion[1]->start, 1);
    EXPECT_EQ(m.geneRegion[1]->end, 1000000);
    ASSERT_TRUE(m.geneRegion[2].has_value());  // GM: the span of its two exons
    EXPECT_EQ(m.geneRegion[2]->start, 201);
    EXPECT_EQ(m.geneRegion[2]->end, 500);
    EXPECT_EQ(m.geneRegion[3]->chrom, "1");
    EXPECT_EQ(m.geneRegion[3]->start, 100);
    EXPECT_EQ(m.geneRegion[3]->end, 200);
}

TEST(Regions, BadFilesStopWithTheirMessage) {
    using namespace std::string_literals;
    ScratchDir dir;
    const std::string f = dir.file("regions.txt");
    const GenoSummary g = positions({{"1", 100}, {"chr2", 50}});
    struct Case {
        std::string content;
        std::string message;
    } cases[] = {
        {"", "fail\nError: '" + f + "' is empty."},
        {"G\t1\t100\n", "fail\nError: the regions file '" + f + "' has 3 column(s); it needs 4: gene, chromosome, start, end."},
        {"G\t1\t100\t200\tx\n", "fail\nError: the regions file '" + f + "' has 5 column(s); it needs 4: gene, chromosome, start, end."},
        // A header line and BED's column order are told the columns.
        {"gene\tchrom\tstart\tend\nG\t1\t1\t2\n", "fail\nError: line 1, column 3 of '" + f + "': 'start' is not a position; the columns must be gene, chromosome, start, end, with no header line (not BED's chromosome, start, end, name)."},
        {"1\t99\t200\tG\n", "fail\nError: line 1, column 4 of '" + f + "': 'G' is not a position; the columns must be gene, chromosome, start, end, with no header line (not BED's chromosome, start, end, name)."},
        {"G 1 100 200\n", "fail\nError: line 1 of '" + f + "' has no tab but spaces; fields must be separated by tabs."},
        {"G\t1\t1\t2\n\t1\t100\t200\n", "fail\nError: line 2, column 1 of '" + f + "': the gene ID is empty."},
        {"G\t\t100\t200\n", "fail\nError: line 1, column 2 of '" + f + "': the chromosome is empty."},
        {"G\t1\0\t100\t200\n"s, "fail\nError: line 1, column 2 of '" + f + "': '1\\0' holds a NUL byte."},
        {"G\t1\t100\t200\nH\t1\t300\n", "fail\nError: line 2 of '" + f + "' has 3 fields, but its first line has 4."},
        {"G\t1\t200\t100\n", "fail\nError: line 1 of '" + f + "': a region needs whole-number positions with 1 <= start <= end."},
        {"G\t1\t0\t100\n", "fail\nError: line 1 of '" + f + "': a region needs whole-number positions with 1 <= start <= end."},
        {"G\t1\t1\t2\nG\t1\t1.5\t100\n", "fail\nError: line 2 of '" + f + "': a region needs whole-number positions with 1 <= start <= end."},
        {"G\t1\t1\t1e300\n", "fail\nError: line 1 of '" + f + "': a region needs whole-number positions with 1 <= start <= end."},
        // Chromosome names must be written as in the VCF.
        {"G\tchr1\t1\t1000\nH\t2\t1\t1000\n", "fail\nError: none of the regions of '" + f + "' holds a variant of 'study.vcf'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        auto r = regions(dir, c.content, g);
        EXPECT_EQ(r.error, c.message);
    }
    Settings s;
    s.vcfFile = "study.vcf";
    s.regionsFile = dir.file("absent.txt");
    auto r = captureReader<Mapping>([&] { return readRegions(s, g); });
    EXPECT_EQ(r.error, "fail\nError: Cannot open regions file '" + *s.regionsFile + "'.\n");
}

// Genes with regions on contigs the VCF lacks (chr1 against 1) are counted,
// with the first such contigs in file order; the others are read as usual.
TEST(Regions, ContigsWithoutVariantsAreWarnedOf) {
    ScratchDir dir;
    const GenoSummary g = positions({{"1", 100}, {"2", 50}, {"1", 300}});
    auto r = regions(dir,
                     "A\t1\t1\t200\nB\tchr1\t1\t200\nC\tchr2\t1\t200\nB\tchr2\t300\t400\nD\tchr3\t1\t2\n"
                     "E\tchr4\t1\t2\nF\t2\t1\t100\n",
                     g);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.out, "\nREGIONS FILE..........\nsuccessful\nWarning: 4 gene(s) of '" + dir.file("regions.txt") +
                         "' have regions on a contig without any variant in 'study.vcf' (first: chr1, chr2, chr3).\n");
    EXPECT_EQ(r.result.N_GENE, 6);
    auto all = regions(dir, "A\t1\t1\t200\nF\t2\t1\t100\n", g);
    EXPECT_EQ(all.out, "\nREGIONS FILE..........\nsuccessful\n");
}
