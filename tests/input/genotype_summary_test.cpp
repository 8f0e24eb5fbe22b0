#include "input/genotype_summary.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/reader_helpers.h"
#include "support/temp_files.h"

namespace {

ReaderRun<GenoSummary> summarise(const ScratchDir& dir, const std::string& content, int n1) {
    Settings s;
    s.scoreFile = dir.write("geno.txt", content);
    PhenoSeq ph;
    ph.n1 = n1;
    return captureReader<GenoSummary>([&] { return readGenotypeSummary(s, ph); });
}

}  // namespace

TEST(GenotypeSummary, PerVariantSummariesAndOffsets) {
    ScratchDir dir;
    const std::string content =
        "rs1\t0\t1\tNA\n"
        "rs2\t1\t1\t-999\r\n"
        "rs1\t2\t0.5\t1\n"
        "rs4\tNA\tNA\t-999\n"
        "rs5\t0\t0\t0";
    auto r = summarise(dir, content, 3);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.out, "\nGENOTYPE FILE ..........\nsuccessful\n");
    const GenoSummary& g = r.result;
    EXPECT_EQ(g.N_SNP_ALL, 5);
    EXPECT_EQ(g.ncolFirstLine, 4);
    EXPECT_EQ(g.geno_snpID, (std::vector<std::string>{"rs1", "rs2", "rs1", "rs4", "rs5"}));
    EXPECT_EQ(g.geno_AVC, (std::vector<double>{2, 2, 3, 0, 3}));
    EXPECT_EQ(g.geno_MAC, (std::vector<double>{1, 2, 3.5, 0, 0}));
    EXPECT_EQ(g.geno_maf, (std::vector<double>{0.25, 0.5, 3.5 / 6, 0, 0}));
    EXPECT_EQ(g.geno_singular, (std::vector<int>{0, 1, 0, 1, 1}));
    // Each offset starts its own line.
    ASSERT_EQ(g.lineOffset.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        std::size_t at = static_cast<std::size_t>(g.lineOffset[i]);
        EXPECT_EQ(content.compare(at, g.geno_snpID[i].size() + 1, g.geno_snpID[i] + "\t"), 0) << i;
        EXPECT_TRUE(at == 0 || content[at - 1] == '\n') << i;
    }
}

TEST(GenotypeSummary, BadFilesStopWithTheirMessage) {
    ScratchDir dir;
    const std::string f = dir.file("geno.txt");
    struct Case {
        const char* content;
        std::string message;
    } cases[] = {
        {"", "fail\nError: '" + f + "' is empty."},
        {"rs1\t0\t1\t2\t0\n", "fail\nError: subject number not match in genetic variable file and phenotype file for sequenced subjects."},
        {"rs1\t0\t1\n", "fail\nError: subject number not match in genetic variable file and phenotype file for sequenced subjects."},
        {"rs1\t0\t1\t2\nrs2\t0\t1\n", "fail\nError: line 2 of '" + f + "' has 3 fields, but its first line has 4."},
        {"rs1\t0\t1\t2\nrs2\t0\t1\t2\t1\n", "fail\nError: line 2 of '" + f + "' has 5 fields, but its first line has 4."},
        {"rs1\t0\t1\t2\nrs2\t0\t.\t1\n", "fail\nError: line 2, column 3 of '" + f + "': '.' is not a number."},
        {"rs1\t0\t1\t2\nrs2\t0\t1\t\n", "fail\nError: line 2, column 4 of '" + f + "': '' is not a number."},
        {"rs1\t0\t1\t2\n\n", "fail\nError: line 2 of '" + f + "' has 1 fields, but its first line has 4."},
    };
    for (const Case& c : cases) {
        auto r = summarise(dir, c.content, 3);
        EXPECT_EQ(r.error, c.message) << c.content;
        EXPECT_EQ(r.out, "\nGENOTYPE FILE ..........\n");
    }
    Settings s;
    s.scoreFile = dir.file("none.txt");
    PhenoSeq ph;
    auto missing = captureReader<GenoSummary>([&] { return readGenotypeSummary(s, ph); });
    EXPECT_EQ(missing.error, "fail\nError: Cannot open genotype file '" + s.scoreFile + "'.\n");
}
