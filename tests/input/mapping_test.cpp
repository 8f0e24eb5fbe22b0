/*
 * Tests reading of the tab-separated mapping file (gene ID, variant ID, an optional frequency, an
 * optional VT threshold flag). The rows are sorted by gene and the genes counted. Variants named
 * in the mapping but absent from the genotype file are reported, and a row is expanded when its
 * variant ID is shared by several VCF variants. readWith writes the content, sets the burden type
 * and captures the console and error text. Sorting is checked against an exchange sort on random
 * rows, and each bad file against its exact message.
 */
#include "input/mapping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>

#include "support/reader_helpers.h"
#include "support/temp_files.h"

namespace {

// Every call overwrites mapping.txt in the same directory.
ReaderRun<Mapping> readWith(const ScratchDir& dir, const std::string& content, BurdenType burden) {
    Settings s;
    s.burdenType = burden;
    s.mapFileOption = dir.write("mapping.txt", content);
    return captureReader<Mapping>([&] { return readMapping(s); });
}

// The exchange sort of the mapping rows, N full passes, swapping neighbours
// only when the first gene ID is strictly greater (strcmp).
void bubbleSortReference(Mapping& m) {
    // Equal neighbours are never swapped, so this reference keeps the file order within a gene.
    // sortMappingByGene must match that as well as the strcmp byte order.
    const int n = static_cast<int>(m.map_geneID.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n - i - 1; ++j)
            if (std::strcmp(m.map_geneID[j].c_str(), m.map_geneID[j + 1].c_str()) > 0) {
                std::swap(m.map_geneID[j], m.map_geneID[j + 1]);
                std::swap(m.map_snpID[j], m.map_snpID[j + 1]);
                std::swap(m.map_maf[j], m.map_maf[j + 1]);
                std::swap(m.map_thresh[j], m.map_thresh[j + 1]);
            }
}

}  // namespace

TEST(Mapping, SortsByGeneKeepingTheFileOrderWithinAGene) {
    ScratchDir dir;
    // Worked order: strcmp compares bytes, so digits come before uppercase and uppercase before
    // lowercase, and "10" comes before "9". The two A rows keep v1 before v3. That gives five
    // genes: 10, 9, A, B, a.
    auto r = readWith(dir, "B\tv2\t0.1\nA\tv1\t0.2\na\tv5\t0.3\nA\tv3\t0.01\r\n10\tv6\t0.5\n9\tv7\t0.6", BurdenType::T1);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.out, "\nMAPPING FILE..........\nsuccessful\n");
    const Mapping& m = r.result;
    EXPECT_EQ(m.map_NROW, 6);
    EXPECT_EQ(m.ncol, 3);
    // With three columns the frequencies come from the mapping file.
    EXPECT_EQ(m.frequencies, FrequencySource::Mapping);
    EXPECT_FALSE(m.vtFlags);
    EXPECT_EQ(m.map_geneID, (std::vector<std::string>{"10", "9", "A", "A", "B", "a"}));
    EXPECT_EQ(m.map_snpID, (std::vector<std::string>{"v6", "v7", "v1", "v3", "v2", "v5"}));
    EXPECT_EQ(m.map_maf, (std::vector<double>{0.5, 0.6, 0.2, 0.01, 0.1, 0.3}));
    EXPECT_EQ(m.N_GENE, 5);

    // With two columns the frequencies are observed, and no frequency values are kept.
    auto two = readWith(dir, "g1\tv1\ng1\tv2\n", BurdenType::VT);
    ASSERT_EQ(two.error, "");
    EXPECT_EQ(two.result.frequencies, FrequencySource::Observed);
    EXPECT_FALSE(two.result.vtFlags);
    EXPECT_EQ(two.result.N_GENE, 1);
    EXPECT_TRUE(two.result.map_maf.empty());

    // With four columns under VT the flags are kept. After sorting, g1's flag 0 comes before g2's
    // flag 1.
    auto four = readWith(dir, "g2\tv1\t0.01\t1\ng1\tv2\t0.02\t0\n", BurdenType::VT);
    ASSERT_EQ(four.error, "");
    EXPECT_EQ(four.result.frequencies, FrequencySource::Mapping);
    EXPECT_TRUE(four.result.vtFlags);
    EXPECT_EQ(four.result.map_thresh, (std::vector<char>{0, 1}));
}

TEST(Mapping, SortAgreesWithTheExchangeSortOnRandomRows) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 20; ++trial) {
        Mapping m;
        const int n = 1 + static_cast<int>(rng() % 300);
        // The names differ only in case, trailing space, digit order or bytes above 0x7F, which
        // strcmp compares as unsigned char.
        const char* names[] = {"G1", "G10", "G2", "g1", "GENE_A", "GENE_a", "Z", "1", "\xC3\xA9t", "G1 "};
        for (int i = 0; i < n; ++i) {
            m.map_geneID.push_back(names[rng() % 10]);
            m.map_snpID.push_back("v" + std::to_string(i));
            // Each row's frequency and flag follow from its index, so any column moved apart from
            // its row would show up in the comparison.
            m.map_maf.push_back(i * 0.001);
            m.map_thresh.push_back(static_cast<char>(i % 2));
        }
        Mapping expected = m;
        bubbleSortReference(expected);
        sortMappingByGene(m);
        ASSERT_EQ(m.map_geneID, expected.map_geneID);
        ASSERT_EQ(m.map_snpID, expected.map_snpID);
        ASSERT_EQ(m.map_maf, expected.map_maf);
        ASSERT_EQ(m.map_thresh, expected.map_thresh);
        int genes = 1;
        // Reference gene count: one, plus one for each place where neighbouring sorted IDs differ.
        for (int i = 0; i + 1 < n; ++i) genes += expected.map_geneID[i] != expected.map_geneID[i + 1];
        EXPECT_EQ(countGenes(m), genes);
    }
}

TEST(Mapping, BadFilesStopWithTheirMessage) {
    using namespace std::string_literals;
    ScratchDir dir;
    const std::string f = dir.file("mapping.txt");
    struct Case {
        std::string content;
        BurdenType burden;
        std::string message;
    } cases[] = {
        {"", BurdenType::T1, "fail\nError: '" + f + "' is empty."},
        {"g1\ng2\n", BurdenType::T1, "fail\nError: Need at least two columns in the mapping file: first column for geneID, second column for SNPID."},
        {"g1\tv1\t0.1\t1\n", BurdenType::T1, "Error: the external threshold in the mapping file will not be used since VT test is not requested."},
        {"g1\tv1\t0.1\t1\n", BurdenType::SKAT, "Error: the external threshold in the mapping file will not be used since VT test is not requested."},
        {"g1\tv1\t0.1\t1\tx\n", BurdenType::VT, "fail\nError: the mapping file '" + f + "' has 5 columns; it may have 2, 3 or 4."},
        {"g1\tv1\t0.1\t1\ng1\tv2\t0.1\t2\n", BurdenType::VT, "fail\nError: line 2 of '" + f + "': the threshold flag must be 0 or 1."},
        {"g1\tv1\t0.1\t1\ng1\tv2\t0.1\tyes\n", BurdenType::VT, "fail\nError: line 2, column 4 of '" + f + "': 'yes' is not a number."},
        {"g1\tv1\t0.1\ng1\tv2\tNA\n", BurdenType::T1, "fail\nError: line 2, column 3 of '" + f + "': the frequency is missing; every row of a mapping file with a frequency column needs one."},
        {"g1\tv1\t0.1\ng1\tv2\t-999\n", BurdenType::T1, "fail\nError: line 2, column 3 of '" + f + "': the frequency is missing; every row of a mapping file with a frequency column needs one."},
        {"g1\tv1\t-999\t1\n", BurdenType::VT, "fail\nError: line 1, column 3 of '" + f + "': the frequency is missing; every row of a mapping file with a frequency column needs one."},
        {"g1 v1 0.1\n", BurdenType::T1, "fail\nError: line 1 of '" + f + "' has no tab but spaces; fields must be separated by tabs."},
        {"g1\tv1\ng\0x\tv2\n"s, BurdenType::T1, "fail\nError: line 2, column 1 of '" + f + "': 'g\\0x' holds a NUL byte."},
        {"g1\tv1\t0.1\ng1\tv2\n", BurdenType::T1, "fail\nError: line 2 of '" + f + "' has 2 fields, but its first line has 3."},
    };
    for (const Case& c : cases) {
        auto r = readWith(dir, c.content, c.burden);
        EXPECT_EQ(r.error, c.message) << c.content;
        // A failing read prints the header but never "successful".
        EXPECT_EQ(r.out, "\nMAPPING FILE..........\n");
    }
    Settings s;
    s.burdenType = BurdenType::T1;
    s.mapFileOption = dir.file("none.txt");
    auto missing = captureReader<Mapping>([&] { return readMapping(s); });
    EXPECT_EQ(missing.error, "fail\nError: Cannot open mapping file '" + s.mapFile() + "'.\n");
}

// Variants of the mapping file that the genotype file lacks: each distinct ID
// counted once, the first three named in the order of the mapping file (not
// the sorted gene order); none at all stops the run.
TEST(Mapping, VariantsMissingFromTheGenotypeFileAreNamed) {
    ScratchDir dir;
    GenoSummary geno;
    // Only these three IDs exist in the genotype file.
    geno.geno_snpID = {"1:100", "1:200", "1:300"};
    struct Case {
        const char* content;
        std::string out;
        std::string error;
    };
    // Case two: the missing distinct IDs are chr9:1, chr1:5, chr1:7 and chr1:6, four in all. The
    // first three are named as they appear in the file. The last case matches none, so it stops
    // with an error and prints no warning.
    const Case cases[] = {
        {"B\t1:100\nA\t1:200\nA\t1:300\n", "", ""},
        // chr9:1 is named twice (two genes) and counted once; B's rows come first in the file.
        {"B\tchr9:1\nB\t1:100\nA\tchr9:1\nA\tchr1:5\nC\tchr1:7\nA\tchr1:6\n",
         "Warning: 4 variant(s) named in 'mapping.txt' are not in 'geno.txt' (first: chr9:1, chr1:5, chr1:7).\n", ""},
        {"A\t1:100\nA\tchr1:200\n",
         "Warning: 1 variant(s) named in 'mapping.txt' are not in 'geno.txt' (first: chr1:200).\n", ""},
        {"A\tchr1:100\nB\tchr1:200\nB\tchr1:100\n", "",
         "Error: none of the variants named in 'mapping.txt' is in 'geno.txt'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const ReaderRun<Mapping> read = readWith(dir, c.content, BurdenType::T1);
        ASSERT_EQ(read.error, "");
        // checkMappedVariants returns nothing, so the lambda returns 0 to give captureReader a
        // result.
        const ReaderRun<int> check = captureReader<int>([&] {
            checkMappedVariants(read.result, geno, "mapping.txt", "geno.txt");
            return 0;
        });
        EXPECT_EQ(check.out, c.out);
        EXPECT_EQ(check.error, c.error);
    }
}

// A row naming an ID that several VCF variants share stands for each of
// them, in place, with the row's frequency and flag; other rows stay.
TEST(Mapping, RowsNamingASharedIdStandForEachOfItsVariants) {
    ScratchDir dir;
    auto read = readWith(dir, "B\trs2\t0.01\t1\nA\trs1\t0.02\t0\nA\trs7\t0.03\t1\n", BurdenType::VT);
    ASSERT_EQ(read.error, "");
    Mapping m = read.result;
    GenoSummary geno;
    geno.geno_snpID = {"rs1", "1:200:A:C", "rs9", "1:200:A:G", "2:5:T:TA", "2:5:T:G"};
    // Each shared ID maps to positions in geno_snpID: rs2 to 1 and 3, rs7 to 4 and 5.
    geno.sharedIDs = {{"rs2", {1, 3}}, {"rs7", {4, 5}}};
    expandSharedIDs(m, geno);
    // rs7 and rs2 each become two rows in place, which turns 3 rows into 5. Every copy keeps its
    // source row's frequency, flag and file line, and the gene count stays 2.
    EXPECT_EQ(m.map_NROW, 5);
    EXPECT_EQ(m.N_GENE, 2);
    EXPECT_EQ(m.map_geneID, (std::vector<std::string>{"A", "A", "A", "B", "B"}));
    EXPECT_EQ(m.map_snpID, (std::vector<std::string>{"rs1", "2:5:T:TA", "2:5:T:G", "1:200:A:C", "1:200:A:G"}));
    EXPECT_EQ(m.map_maf, (std::vector<double>{0.02, 0.03, 0.03, 0.01, 0.01}));
    EXPECT_EQ(m.map_thresh, (std::vector<char>{0, 1, 1, 1, 1}));
    EXPECT_EQ(m.map_line, (std::vector<int>{2, 3, 3, 1, 1}));
    // No shared ID: nothing changes.
    Mapping same = read.result;
    // An empty summary has no shared IDs, so the rows come back unchanged.
    expandSharedIDs(same, GenoSummary{});
    EXPECT_EQ(same.map_snpID, read.result.map_snpID);
}
