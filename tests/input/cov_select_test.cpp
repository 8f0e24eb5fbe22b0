/*
 * Tests selectCovariates, which reads a covariate assignment file with one line per trait (N_SEC +
 * 1 lines) and p − 1 columns. A value above one half selects that column, giving per-trait flags
 * in uses and a count pv that is one more than the selected columns. Without a file, every trait
 * uses every column. Bad files stop the reader with a message after the section header.
 */
#include "input/cov_select.h"

#include <gtest/gtest.h>

#include "support/reader_helpers.h"
#include "support/temp_files.h"

namespace {

// Only p is set; the selection reads nothing else from the phenotype.
PhenoSeq phenoWithCovariates(int p) {
    PhenoSeq ph;
    ph.p = p;
    return ph;
}

// Writes the content to cov.txt and points whichCovOption at it, replacing the file on each call.
ReaderRun<CovSelection> selectWith(const ScratchDir& dir, const std::string& content, int nsec, int p) {
    Settings s;
    s.N_SEC = nsec;
    s.whichCovOption = dir.write("cov.txt", content);
    PhenoSeq ph = phenoWithCovariates(p);
    return captureReader<CovSelection>([&] { return selectCovariates(s, ph); });
}

}  // namespace

TEST(CovSelect, WithoutFileEveryTraitUsesEveryCovariate) {
    Settings s;
    s.N_SEC = 2;
    PhenoSeq ph = phenoWithCovariates(4);
    auto r = captureReader<CovSelection>([&] { return selectCovariates(s, ph); });
    EXPECT_EQ(r.out, "");
    // N_SEC = 2 gives three traits, indexed 0 to 2.
    for (int k = 0; k <= 2; ++k) {
        EXPECT_EQ(r.result.pv[k], 4);
        EXPECT_EQ(r.result.uses[static_cast<std::size_t>(k)], (std::vector<char>{1, 1, 1}));
    }
}

TEST(CovSelect, FileSelectsAboveOneHalf) {
    ScratchDir dir;
    // p = 3 means two file columns. Row "1\t0" selects one column, so pv = 1 + 1 = 2; row "1\t1"
    // gives pv = 3.
    auto r = selectWith(dir, "1\t0\n0\t1\n1\t1\n", 2, 3);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.out, "\nCOVARIATE SELECTION FILE..........\nsuccessful\n");
    EXPECT_EQ(r.result.pv[0], 2);
    EXPECT_EQ(r.result.pv[1], 2);
    EXPECT_EQ(r.result.pv[2], 3);
    EXPECT_EQ(r.result.uses, (std::vector<std::vector<char>>{{1, 0}, {0, 1}, {1, 1}}));

    // 0.5 is not above one half and 0.51 is, so only the second column is used.
    auto half = selectWith(dir, "0.5\t0.51\r\n", 0, 3);
    ASSERT_EQ(half.error, "");
    EXPECT_EQ(half.result.pv[0], 2);
    EXPECT_EQ(half.result.uses, (std::vector<std::vector<char>>{{0, 1}}));
    // Lines beyond one per trait are not used.
    auto extra = selectWith(dir, "1\t0\n1\t1\n", 0, 3);
    EXPECT_EQ(extra.error, "");
    EXPECT_EQ(extra.result.pv[0], 2);
}

TEST(CovSelect, BadFilesStopWithTheirMessage) {
    ScratchDir dir;
    const std::string f = dir.file("cov.txt");
    struct Case {
        const char* content;
        int nsec;
        std::string message;
    } cases[] = {
        {"1\t0\t1\n", 0, "fail\nError: number of covariates does not match between phenotype file and covariate assignment file."},
        {"1\t0\n1\n", 1, "fail\nError: line 2 of '" + f + "' has 1 fields, but its first line has 2."},
        {"1\t0\n", 1, "fail\nError: the covariate assignment file '" + f + "' needs 2 lines, one per trait."},
        {"1\tyes\n", 0, "fail\nError: line 1, column 2 of '" + f + "': 'yes' is not a number."},
        {"", 0, "fail\nError: '" + f + "' is empty."},
    };
    for (const Case& c : cases) {
        auto r = selectWith(dir, c.content, c.nsec, 3);
        EXPECT_EQ(r.error, c.message) << c.content;
        // The header is printed before the failure, and "successful" never follows it.
        EXPECT_EQ(r.out, "\nCOVARIATE SELECTION FILE..........\n") << c.content;
    }
    Settings s;
    s.whichCovOption = dir.file("none.txt");
    PhenoSeq ph = phenoWithCovariates(3);
    auto missing = captureReader<CovSelection>([&] { return selectCovariates(s, ph); });
    // The missing-file message names s.whichCov() and, unlike the content errors, ends with a
    // newline.
    EXPECT_EQ(missing.error, "fail\nError: Cannot open covariate assignment file '" + s.whichCov() + "'.\n");
}
