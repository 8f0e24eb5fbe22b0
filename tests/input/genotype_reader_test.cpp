/*
 * Tests the genotype reader. parseGenotypeLine splits a tab-separated line into an ID and n1
 * numbers, reading "NA…" and -999 as NaN and absent trailing fields as missing. VariantIndex maps
 * each ID to its line numbers. GenotypeFile reads lines either by offset or one after another.
 */
#include "input/genotype_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <filesystem>
#include <fstream>

#include "base/errors.h"

TEST(GenotypeReader, ParsesIdsMissingCodesAndNumbers) {
    std::string id;
    double g[5];
    // The trailing "\r" is stripped before the last field is parsed.
    parseGenotypeLine("rs1\t0\t1\tNA\t2\t-999\r", 5, id, g);
    EXPECT_EQ(id, "rs1");
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[1], 1);
    EXPECT_TRUE(std::isnan(g[2])) << "NA is missing";
    EXPECT_EQ(g[3], 2);
    EXPECT_TRUE(std::isnan(g[4])) << "-999 is missing";
    // "NAN" counts as missing and "1e0" is read in exponent form as 1.
    parseGenotypeLine("x\t0.25\tNAN\t1e0", 3, id, g);
    EXPECT_EQ(g[0], 0.25);
    EXPECT_TRUE(std::isnan(g[1]));
    EXPECT_EQ(g[2], 1);
    // Fields missing at the end of a line are missing genotypes.
    parseGenotypeLine("y	-999.0	1", 3, id, g);
    EXPECT_TRUE(std::isnan(g[0]));
    EXPECT_EQ(g[1], 1);
    EXPECT_TRUE(std::isnan(g[2]));
}

TEST(GenotypeReader, RunsOfZeroGenotypesReadAsTheirFields) {
    // Lines mostly of "0" fields, where the reader passes over eight at a
    // time, against the field-by-field rule: every stretch boundary, a zero
    // stretch ended by "0.5" or "05" (a longer field starting with 0), lines
    // ending inside a stretch, short lines and carriage returns.
    std::mt19937 rng(17);
    // Zeros fill ten of eighteen slots, so long runs of "0" occur, broken by fields such as "0.5",
    // "05", "00" and "0e0".
    const std::vector<std::string> tokens{"0", "0", "0", "0", "0", "0", "0", "0", "0", "0",
                                          "1", "2", "NA", "0.5", "05", "00", "-999", "0e0"};
    std::uniform_int_distribution<std::size_t> pick(0, tokens.size() - 1);
    for (int trial = 0; trial < 400; ++trial) {
        const int n1 = 1 + trial % 40;
        // Every seventh trial writes only n1 − n1/3 fields; with n1 = 22 that is 15, leaving 7
        // missing.
        const int written = trial % 7 == 0 ? n1 - n1 / 3 : n1;  // some short lines
        std::vector<std::string> fields;
        std::string line = "v" + std::to_string(trial);
        for (int i = 0; i < written; ++i) {
            // Every fifth trial is all zeros, so the line ends inside a zero run.
            fields.push_back(trial % 5 == 0 ? "0" : tokens[pick(rng)]);
            line += "\t" + fields.back();
        }
        if (trial % 3 == 0) line += "\r";
        // Prefilled with -1 so that any entry the parser leaves unwritten fails the comparison.
        std::vector<double> got(static_cast<std::size_t>(n1), -1.0);
        std::string id;
        parseGenotypeLine(line, n1, id, got.data());
        EXPECT_EQ(id, "v" + std::to_string(trial));
        for (int i = 0; i < n1; ++i) {
            double want = std::numeric_limits<double>::quiet_NaN();
            // Reference rule: a field starting "NA" or past the written fields is NaN; otherwise
            // strtod, with -999 turned into NaN.
            if (i < written && fields[i].compare(0, 2, "NA") != 0) {
                want = std::strtod(fields[i].c_str(), nullptr);
                if (want == -999) want = std::numeric_limits<double>::quiet_NaN();
            }
            if (std::isnan(want)) EXPECT_TRUE(std::isnan(got[i])) << line << " field " << i;
            else EXPECT_EQ(got[i], want) << line << " field " << i;
        }
    }
}

TEST(GenotypeReader, IndexKeepsFileOrderOfRepeatedIds) {
    const std::vector<std::string> ids{"a", "b", "a", "c"};
    VariantIndex index(ids);
    EXPECT_EQ(index.linesOf("a"), (std::vector<int>{0, 2}));
    EXPECT_EQ(index.linesOf("c"), (std::vector<int>{3}));
    // Lookup is case-sensitive: "A" finds nothing.
    EXPECT_TRUE(index.linesOf("A").empty());
}

TEST(GenotypeReader, ReadsLinesByOffsetAndSequentially) {
    auto path = (std::filesystem::temp_directory_path() / "tindle_geno_reader.txt").string();
    std::ofstream(path) << "v1\t0\t1\nv2\t2\tNA\nv3\t1\t1";
    GenotypeFile file(path);
    // For a plain file the offsets are byte positions: "v1\t0\t1\n" is 7 bytes, so v2 starts at 7
    // and v3 at 7 + 8 = 15.
    EXPECT_EQ(file.lineAt(7), "v2\t2\tNA");
    EXPECT_EQ(file.lineAt(0), "v1\t0\t1");
    EXPECT_EQ(file.lineAt(15), "v3\t1\t1");
    GenotypeFile seq(path);
    std::string_view line;
    int count = 0;
    while (seq.nextLine(line)) ++count;
    EXPECT_EQ(count, 3);
    std::filesystem::remove(path);
    // Constructing on a missing file does not throw; the first lineAt raises the FatalError.
    GenotypeFile missing(path);
    try {
        missing.lineAt(0);
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "Cannot open genotype file.");
    }
}
