/*
 * Tests WeightFile, which reads a tab-separated file of gene, variant and weight lines, and its
 * geneWeights lookup. geneWeights fills a matrix with one row per weight and one column per
 * requested variant, and returns the number of weights. The cases cover variants and genes that
 * are absent, weight counts that differ, and the fatal errors with their exact messages.
 */
#include "input/weight_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/errors.h"

namespace {

std::string writeTemp(const std::string& name, const std::string& text) {
    auto path = std::filesystem::temp_directory_path() / name;
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // the path is returned.
    std::ofstream(path) << text;
    return path.string();
}

}  // namespace

TEST(WeightFile, GeneWeightsByVariant) {
    std::string path = writeTemp("tindle_wfile_b.txt",
                                 "A\tv1\t1\t2\nA\tv9\t8\t8\t8\nA\tv2\t3\t4\n"
                                 "B\tv3\t5\nA\tv1\t7\t7\n"
                                 "C\tv4\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\n");
    WeightFile wf(path);
    DMatrix w;
    // Only the requested variants are compared: v9 has three weights and the others two, yet this
    // raises no error.
    ASSERT_EQ(wf.geneWeights("A", {"v2", "v5", "v1"}, w), 2);
    EXPECT_EQ(w[0][0], 3);
    EXPECT_EQ(w[1][0], 4);
    EXPECT_EQ(w[0][1], 0);  // no line: weight 0
    EXPECT_EQ(w[1][1], 0);
    EXPECT_EQ(w[0][2], 1);  // the second block's 7 7 is never read
    EXPECT_EQ(w[1][2], 2);
    EXPECT_EQ(wf.geneWeights("B", {"v3"}, w), 1);
    EXPECT_EQ(wf.geneWeights("B", {"other"}, w), 0);
    EXPECT_EQ(wf.geneWeights("Z", {"v3"}, w), 0);
    EXPECT_EQ(wf.geneWeights("C", {"v4"}, w), 12);  // any number of weights
    EXPECT_EQ(w[11][0], 12);
    std::filesystem::remove(path);
}

TEST(WeightFile, Failures) {
    try {
        WeightFile wf("/nonexistent/wfile.txt");
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "fail\nError: Cannot open weight file '/nonexistent/wfile.txt'.\n");
    }
    std::string path = writeTemp("tindle_wfile_c.txt", "A\tv1\t1\t2\t3\nA\tv2\t1\t2\nB\tv1\nB\tv2\t1\n");
    WeightFile wf(path);
    DMatrix w;
    try {
        // v1 has three weights and v2 has two, so asking for both throws, while v2 alone below
        // returns 2.
        wf.geneWeights("A", {"v1", "v2"}, w);
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(),
                     "fail\nError: The number of weights can not be different between SNPs within one gene.");
    }
    EXPECT_EQ(wf.geneWeights("A", {"v2"}, w), 2);
    EXPECT_THROW(wf.geneWeights("B", {"v1", "v2"}, w), FatalError);  // first line without weight
    EXPECT_EQ(wf.geneWeights("B", {"v2"}, w), 1);
    std::filesystem::remove(path);
}

// A NUL byte in a gene or variant name stops with its line and column.
TEST(WeightFile, NulByteInANameStops) {
    // The explicit length 15 keeps the bytes after the NUL, which the char-pointer constructor
    // would stop at.
    const std::string path = writeTemp("tindle_wfile_nul.txt", std::string("A\tv1\t1\nA\tv\0002\t1\n", 15));
    try {
        WeightFile wf(path);
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()), "fail\nError: line 2, column 2 of '" + path + "': 'v\\02' holds a NUL byte.");
    }
    std::filesystem::remove(path);
}
