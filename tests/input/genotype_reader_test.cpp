#include "input/genotype_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <filesystem>
#include <fstream>

#include "base/errors.h"

TEST(GenotypeReader, ParsesIdsMissingCodesAndNumbers) {
    std::string id;
    double g[5];
    parseGenotypeLine("rs1\t0\t1\tNA\t2\t-999\r", 5, id, g);
    EXPECT_EQ(id, "rs1");
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[1], 1);
    EXPECT_TRUE(std::isnan(g[2])) << "NA is missing";
    EXPECT_EQ(g[3], 2);
    EXPECT_TRUE(std::isnan(g[4])) << "-999 is missing";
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

TEST(GenotypeReader, IndexKeepsFileOrderOfRepeatedIds) {
    const std::vector<std::string> ids{"a", "b", "a", "c"};
    VariantIndex index(ids);
    EXPECT_EQ(index.linesOf("a"), (std::vector<int>{0, 2}));
    EXPECT_EQ(index.linesOf("c"), (std::vector<int>{3}));
    EXPECT_TRUE(index.linesOf("A").empty());
}

TEST(GenotypeReader, ReadsLinesByOffsetAndSequentially) {
    auto path = (std::filesystem::temp_directory_path() / "tindle_geno_reader.txt").string();
    std::ofstream(path) << "v1\t0\t1\nv2\t2\tNA\nv3\t1\t1";
    GenotypeFile file(path);
    EXPECT_EQ(file.lineAt(7), "v2\t2\tNA");
    EXPECT_EQ(file.lineAt(0), "v1\t0\t1");
    EXPECT_EQ(file.lineAt(15), "v3\t1\t1");
    GenotypeFile seq(path);
    std::string_view line;
    int count = 0;
    while (seq.nextLine(line)) ++count;
    EXPECT_EQ(count, 3);
    std::filesystem::remove(path);
    GenotypeFile missing(path);
    try {
        missing.lineAt(0);
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "Cannot open genotype file.");
    }
}
