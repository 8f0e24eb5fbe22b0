/*
 * Tests the reader that scans a tab-separated text genotype file into per-variant summaries. For
 * each line it records the called count, the allele sum, the frequency, a flag for constant
 * genotypes and the byte offset where the line starts. Every test goes through summarise, which
 * writes the file, sets the sequenced subject count and captures both the console text and the
 * error text. The tests compare the fast path over runs of zeros with a field-by-field reference.
 * They also cover the stop message for each kind of bad file, the [0, 2] range, which fields count
 * as missing, and the note about matching subjects by position.
 */
#include "input/genotype_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "input/genotype_reader.h"
#include "support/reader_helpers.h"
#include "support/temp_files.h"

namespace {

// Every call writes geno.txt in the same directory, so it overwrites the file from the call
// before. A line must hold n1 genotype fields plus the ID: with n1 = 3, a line of 5 or 3 fields
// stops the run.
ReaderRun<GenoSummary> summarise(const ScratchDir& dir, const std::string& content, int n1) {
    Settings s;
    s.scoreFileOption = dir.write("geno.txt", content);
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
    // Worked values: rs1 "0 1 NA" has 2 calls with sum 1, so its frequency is 1 / (2 * 2) = 0.25.
    // The third line "2 0.5 1" gives 3 calls, sum 3.5 and frequency 3.5 / 6. The duplicate rs1
    // stays a separate variant, and the CRLF line and the last line without a newline both read
    // normally.
    auto r = summarise(dir, content, 3);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.out, "\nGENOTYPE FILE ..........\nsuccessful\n");
    const GenoSummary& g = r.result;
    EXPECT_EQ(g.N_SNP_ALL, 5);
    // The field count includes the ID column: 4 = ID + 3 genotypes.
    EXPECT_EQ(g.ncolFirstLine, 4);
    EXPECT_EQ(g.geno_snpID, (std::vector<std::string>{"rs1", "rs2", "rs1", "rs4", "rs5"}));
    EXPECT_EQ(g.geno_AVC, (std::vector<double>{2, 2, 3, 0, 3}));
    EXPECT_EQ(g.geno_MAC, (std::vector<double>{1, 2, 3.5, 0, 0}));
    // The frequency is the allele sum over twice the called count, and 0 when nothing is called
    // (rs4).
    EXPECT_EQ(g.geno_maf, (std::vector<double>{0.25, 0.5, 3.5 / 6, 0, 0}));
    // A line is flagged when no genotype is called (rs4) or when all called values are equal (rs2:
    // 1, 1; rs5: 0, 0 and 0).
    EXPECT_EQ(g.geno_singular, (std::vector<int>{0, 1, 0, 1, 1}));
    // Each offset starts its own line.
    ASSERT_EQ(g.lineOffset.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        // Each offset must land on the line's ID followed by a tab, at the file start or just
        // after a newline, so the CR of the rs2 line must not shift the next offset.
        std::size_t at = static_cast<std::size_t>(g.lineOffset[i]);
        EXPECT_EQ(content.compare(at, g.geno_snpID[i].size() + 1, g.geno_snpID[i] + "\t"), 0) << i;
        EXPECT_TRUE(at == 0 || content[at - 1] == '\n') << i;
    }
}

TEST(GenotypeSummary, RunsOfZeroGenotypesCountAsTheirFields) {
    // Lines mostly of "0" fields, which the summary passes over eight at a
    // time, against sums field by field.
    std::mt19937 rng(5);
    // Ten of the seventeen tokens are "0", so lines are mostly zeros. The others include forms
    // such as "01" and "1e0" that std::stod reads as 1, which gives the reference its expected
    // values.
    const std::vector<std::string> tokens{"0", "0", "0", "0", "0", "0", "0", "0", "0", "0",
                                          "1", "2", "NA", "0.25", "01", "-999", "1e0"};
    std::uniform_int_distribution<std::size_t> pick(0, tokens.size() - 1);
    ScratchDir dir;
    // The counts sit just below, at and just above multiples of eight, so each run of zeros ends
    // inside an eight-field step, exactly on its boundary, or in the leftover tail.
    for (const int n1 : {1, 7, 8, 9, 16, 17, 31}) {
        std::string content;
        std::vector<double> avc, mac;
        std::vector<int> singular;
        for (int line = 0; line < 60; ++line) {
            content += "rs" + std::to_string(line);
            double called = 0, sum = 0, lo = 0, hi = 0;
            for (int i = 0; i < n1; ++i) {
                // Every fourth line is all zeros, which exercises the longest runs.
                const std::string& f = line % 4 == 0 ? tokens[0] : tokens[pick(rng)];
                content += "\t" + f;
                // Any field starting with "NA" is missing in the reference, as is any value equal
                // to -999.
                if (f.compare(0, 2, "NA") == 0) continue;
                const double g = std::stod(f);
                if (g == -999) continue;
                // The first called value seeds lo and hi, so missing fields never take part in the
                // constant check.
                if (called == 0) lo = hi = g;
                lo = std::min(lo, g);
                hi = std::max(hi, g);
                called += 1;
                sum += g;
            }
            // Every fifth line ends in CRLF, so the summary must not read the CR as part of the
            // last field.
            content += line % 5 == 0 ? "\r\n" : "\n";
            avc.push_back(called);
            mac.push_back(sum);
            singular.push_back(called == 0 || lo == hi ? 1 : 0);
        }
        auto r = summarise(dir, content, n1);
        ASSERT_EQ(r.error, "") << n1;
        EXPECT_EQ(r.result.geno_AVC, avc) << n1;
        EXPECT_EQ(r.result.geno_MAC, mac) << n1;
        EXPECT_EQ(r.result.geno_singular, singular) << n1;
    }
    // The column of a bad field after a stretch of zeros, and a field count
    // that differs inside a stretch.
    const std::string f = dir.file("geno.txt");
    const std::string zeros9 = "\t0\t0\t0\t0\t0\t0\t0\t0\t0";
    auto bad = summarise(dir, "rs1" + zeros9 + "\t1\t0\nrs2" + zeros9 + "\tx\t0\n", 11);
    EXPECT_EQ(bad.error, "fail\nError: line 2, column 11 of '" + f + "': 'x' is not a number.");
    auto count = summarise(dir, "rs1" + zeros9 + "\t1\t0\nrs2" + zeros9 + zeros9 + "\n", 11);
    EXPECT_EQ(count.error, "fail\nError: line 2 of '" + f + "' has 19 fields, but its first line has 12.");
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
        {"rs1\t0\t1\t2\nrs2\t0\t1\t\n", "fail\nError: line 2, column 4 of '" + f + "': '' is not a number.\nThe field is empty; write NA for a missing value."},
        {"rs1\t0\t1\t2\n\n", "fail\nError: line 2 of '" + f + "' has 1 fields, but its first line has 4."},
    };
    for (const Case& c : cases) {
        auto r = summarise(dir, c.content, 3);
        EXPECT_EQ(r.error, c.message) << c.content;
        // A failing run prints the header but never "successful".
        EXPECT_EQ(r.out, "\nGENOTYPE FILE ..........\n");
    }
    // A file that does not exist has its own message, naming s.scoreFile() and ending with a
    // newline.
    Settings s;
    s.scoreFileOption = dir.file("none.txt");
    PhenoSeq ph;
    auto missing = captureReader<GenoSummary>([&] { return readGenotypeSummary(s, ph); });
    EXPECT_EQ(missing.error, "fail\nError: Cannot open genotype file '" + s.scoreFile() + "'.\n");
}

// A genotype counts copies of an allele: a value outside [0, 2] stops with
// its line, column and text, wherever it stands (in a stretch of zeros, the
// one-digit fast path, a long field); missing codes stay missing.
TEST(GenotypeSummary, GenotypesOutsideZeroToTwoStop) {
    using namespace std::string_literals;
    ScratchDir dir;
    const std::string f = dir.file("geno.txt");
    const std::string zeros8 = "\t0\t0\t0\t0\t0\t0\t0\t0";
    struct Case {
        std::string line2;  // after "rs1" and 10 fields of line 1
        std::string message;
    } cases[] = {
        {"rs2" + zeros8 + "\t3\t0", "line 2, column 10 of '" + f + "': the genotype '3' is outside [0, 2]."},
        {"rs2\t1\t2.5" + zeros8, "line 2, column 3 of '" + f + "': the genotype '2.5' is outside [0, 2]."},
        {"rs2\t-1\t1e308" + zeros8, "line 2, column 2 of '" + f + "': the genotype '-1' is outside [0, 2]."},
        {"rs2\t0\t1e308" + zeros8, "line 2, column 3 of '" + f + "': the genotype '1e308' is outside [0, 2]."},
        {"rs2\t-998" + zeros8 + "\t0", "line 2, column 2 of '" + f + "': the genotype '-998' is outside [0, 2]."},
        {"rs2\t0\t9" + zeros8, "line 2, column 3 of '" + f + "': the genotype '9' is outside [0, 2]."},
        {"r\0s2\t0\t1"s + zeros8, "line 2, column 1 of '" + f + "': 'r\\0s2' holds a NUL byte."},
        {"rs2\t0\t1\0"s + zeros8, "line 2, column 3 of '" + f + "': '1\\0' is not a number."},
        {"rs2\t2\t0.0001\t-999\tNA\t1.99\t2.0\t0\t0\t0\t-0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line2);
        auto r = summarise(dir, "rs1\t1\t0" + zeros8 + "\n" + c.line2 + "\n", 10);
        EXPECT_EQ(r.error, c.message.empty() ? "" : "fail\nError: " + c.message);
    }
}

// A missing genotype is NaN from the readers on, and nothing else is: a field
// the summary takes reads back as NaN (the missing codes "NA..." and the
// number -999, however written) or as its value in [0, 2]; every other
// negative number, near 0 or near -999, stops the run.
TEST(GenotypeSummary, OnlyTheMissingCodesReadAsMissing) {
    ScratchDir dir;
    const std::string f = dir.file("geno.txt");
    // Missing means the field is accepted but not called, Value means it is called at its number,
    // and Refused means the run stops.
    enum class Read { Missing, Value, Refused };
    const struct Case {
        const char* field;
        Read read;
    } cases[] = {
        {"NA", Read::Missing},      {"NAN", Read::Missing},       {"-999", Read::Missing},
        {"-999.0", Read::Missing},  {"-9.99e2", Read::Missing},   {"-0", Read::Value},
        {"0.05", Read::Value},      {"-0.05", Read::Refused},     {"-0.1", Read::Refused},
        {"-0.5", Read::Refused},    {"-1", Read::Refused},        {"-9", Read::Refused},
        {"-1e-300", Read::Refused}, {"-998.9999", Read::Refused}, {"-999.001", Read::Refused},
        {"-1000", Read::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The tested field is the second genotype, so column 3. The line has three genotypes to
        // match n1 = 3.
        const std::string line = std::string("rs1\t1\t") + c.field + "\t0";
        auto r = summarise(dir, line + "\n", 3);
        if (c.read == Read::Refused) {
            EXPECT_EQ(r.error, "fail\nError: line 1, column 3 of '" + f + "': the genotype '" + c.field +
                                   "' is outside [0, 2].");
            continue;
        }
        ASSERT_EQ(r.error, "");
        // The line's other two genotypes (1 and 0) are always called, so the called count is 2
        // when the field is missing and 3 otherwise.
        EXPECT_EQ(r.result.geno_AVC[0], c.read == Read::Missing ? 2 : 3);
        std::string id;
        double g[3];
        // The same line is also parsed by itself into three values, to check what the field reads
        // back as.
        parseGenotypeLine(line, 3, id, g);
        if (c.read == Read::Missing) EXPECT_TRUE(std::isnan(g[1]));
        else EXPECT_EQ(g[1], std::stod(c.field));
    }
}

// With -id the phenotype file has IDs but the text genotype file has none:
// the console says that subjects are matched by position.
TEST(GenotypeSummary, SubjectsAreMatchedByPositionAndTheConsoleSaysSo) {
    ScratchDir dir;
    Settings s;
    s.scoreFileOption = dir.write("geno.txt", "rs1\t0\t1\n");
    s.seqPhenoOption = "pheno_seq.txt";
    PhenoSeq ph;
    // The single line "rs1\t0\t1" holds two genotypes, which matches n1 = 2.
    ph.n1 = 2;
    // With no -id set, the output has no note.
    EXPECT_EQ(captureReader<GenoSummary>([&] { return readGenotypeSummary(s, ph); }).out,
              "\nGENOTYPE FILE ..........\nsuccessful\n");
    // Setting idColumn is the only change, and it adds the note naming the genotype file and the
    // sequenced phenotype file.
    s.idColumn = "iid";
    EXPECT_EQ(captureReader<GenoSummary>([&] { return readGenotypeSummary(s, ph); }).out,
              "\nGENOTYPE FILE ..........\nsuccessful\nNote: the text genotype file '" + s.scoreFile() +
                  "' carries no subject IDs: its columns are matched to the subjects of 'pheno_seq.txt' by position "
                  "(the first genotype column is the first subject line), not by -id.\n");
}
