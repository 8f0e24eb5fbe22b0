/*
 * Checks readPhenoNonseq, which reads one primary-trait value per line for non-sequenced subjects,
 * tabulates the distinct values with their counts, and rounds them together with the sequenced
 * subjects' primary trait held in a PhenoSeq. Each test writes the file into a ScratchDir and
 * points Settings at it. It then runs the reader through captureReader and compares the captured
 * error text, the printed output and the returned NonSeq. A failing read prints only the section
 * heading, never "successful".
 */
#include "input/pheno_nonseq.h"

#include <gtest/gtest.h>

#include "support/reader_helpers.h"
#include "support/temp_files.h"

namespace {

// Builds the smallest PhenoSeq the reader uses: n1 subjects whose primary values fill seq_prim at
// indices 0 to n1-1.
PhenoSeq phenoWithPrimary(const std::vector<double>& y) {
    PhenoSeq ph;
    ph.n1 = static_cast<int>(y.size());
    ph.seq_prim = dvector(0, ph.n1 - 1);
    for (int i = 0; i < ph.n1; ++i) ph.seq_prim[i] = y[i];
    return ph;
}

}  // namespace

TEST(PhenoNonseq, TabulatesDistinctValuesWithCounts) {
    ScratchDir dir;
    Settings s;
    // Four values, one line ending in CRLF and the last with no newline; all four are read.
    s.nonseqPhenoOption = dir.write("pheno_nonseq.txt", "2\n1\r\n2\n3");
    PhenoSeq ph = phenoWithPrimary({5.0, 1.0});
    auto r = captureReader<NonSeq>([&] { return readPhenoNonseq(s, ph); });
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.out,
              "\nPHENOTYPE FILE FOR NON-SEQUENCED SUBJECTS..........\n"
              "There are 6 distinct values for the primary trait after rounding\nsuccessful\n");
    const NonSeq& ns = r.result;
    // N0 counts the subjects read and n0 the distinct values: 1, 2 and 3, with 2 seen twice, so
    // the counts are 1, 2, 1.
    EXPECT_EQ(ns.N0, 4);
    EXPECT_EQ(ns.n0, 3);
    for (int t = 0; t < 3; ++t) EXPECT_EQ(ns.nonseq_prim_unique[t], t + 1.0);
    EXPECT_EQ(ns.c0[0], 1);
    EXPECT_EQ(ns.c0[1], 2);
    EXPECT_EQ(ns.c0[2], 1);
}

TEST(PhenoNonseq, SequencedAndNonSequencedAreRoundedTogether) {
    ScratchDir dir;
    Settings s;
    // With roundingOption 3, 1.21 becomes 1.2 while 1.29 and 1.31 both become 1.3, so both groups
    // together hold three values: 1.2, 1.3 and 2.0.
    s.roundingOption = 3;
    s.nonseqPhenoOption = dir.write("pheno_nonseq.txt", "1.29\n1.31\n");
    PhenoSeq ph = phenoWithPrimary({1.21, 2.0});
    auto r = captureReader<NonSeq>([&] { return readPhenoNonseq(s, ph); });
    ASSERT_EQ(r.error, "");
    EXPECT_NE(r.out.find("There are 3 distinct values for the primary trait after rounding\n"), std::string::npos);
    // ph is passed by reference, and its seq_prim is rounded in place.
    EXPECT_EQ(ph.seq_prim[0], 1.2);
    EXPECT_EQ(ph.seq_prim[1], 2.0);
    EXPECT_EQ(r.result.nonseq_prim[0], 1.3);
    EXPECT_EQ(r.result.nonseq_prim[1], 1.3);
    // Both non-sequenced values collapse to 1.3, leaving one distinct value counted twice.
    EXPECT_EQ(r.result.n0, 1);
    EXPECT_EQ(r.result.c0[0], 2);
}

TEST(PhenoNonseq, BadFilesStopWithTheirMessage) {
    ScratchDir dir;
    const std::string f = dir.file("pheno_nonseq.txt");
    struct Case {
        const char* content;
        std::string message;
    } cases[] = {
        {"", "fail\nError: '" + f + "' is empty."},
        {"1\nNA\n", "fail\nError: line 2, column 1 of '" + f + "': the primary trait is missing; every subject needs one."},
        {"1\n-999\n", "fail\nError: line 2, column 1 of '" + f + "': the primary trait is missing; every subject needs one."},
        {"1\n\n2\n", "fail\nError: line 2, column 1 of '" + f + "': the primary trait is missing; every subject needs one."},
        {"1\n-1e60\n", "fail\nError: line 2, column 1 of '" + f + "': '-1e60' is out of range; a trait or covariate must lie between -1e50 and 1e50."},
        {"1 2\n", "fail\nError: line 1 of '" + f + "' has no tab but spaces; fields must be separated by tabs."},
        {"1\n2\t3\n", "fail\nError: line 2 of '" + f + "' has 2 fields, but its first line has 1."},
    };
    // NA, -999 and a blank line all count as a missing primary trait; these errors end without a
    // newline, unlike the open failure below.
    for (const Case& c : cases) {
        Settings s;
        s.nonseqPhenoOption = dir.write("pheno_nonseq.txt", c.content);
        PhenoSeq ph = phenoWithPrimary({1.0});
        auto r = captureReader<NonSeq>([&] { return readPhenoNonseq(s, ph); });
        EXPECT_EQ(r.error, c.message) << c.content;
        EXPECT_EQ(r.out, "\nPHENOTYPE FILE FOR NON-SEQUENCED SUBJECTS..........\n");
    }
    Settings s;
    s.nonseqPhenoOption = dir.file("none.txt");
    PhenoSeq ph = phenoWithPrimary({1.0});
    auto missing = captureReader<NonSeq>([&] { return readPhenoNonseq(s, ph); });
    EXPECT_EQ(missing.error, "fail\nError: Cannot open phenotype file for non-sequenced subjects '" + s.nonseqPheno() + "'.\n");
}
