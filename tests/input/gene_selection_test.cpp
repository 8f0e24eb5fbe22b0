// The units of a run narrowed by -genes and -chunk: the part arithmetic, the
// gene list, and split runs whose merged files equal one whole run.
#include "input/gene_selection.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include "support/temp_files.h"
#include "base/errors.h"

namespace {

std::vector<int> partSizes(int count, int parts) {
    std::vector<int> sizes;
    int next = 0;
    for (int k = 1; k <= parts; ++k) {
        UnitRange r = chunkRange(count, k, parts);
        EXPECT_EQ(r.begin, next) << count << " " << k << "/" << parts;  // consecutive
        next = r.end;
        sizes.push_back(r.end - r.begin);
    }
    EXPECT_EQ(next, count);  // and covering every unit
    return sizes;
}

// A sorted mapping of the given genes, each with two rows.
Study studyWithGenes(const std::vector<std::string>& genes) {
    Study study;
    for (const std::string& g : genes)
        for (int v = 0; v < 2; ++v) {
            study.map.map_geneID.push_back(g);
            study.map.map_snpID.push_back(g + ":" + std::to_string(v));
        }
    study.map.map_NROW = static_cast<int>(study.map.map_geneID.size());
    study.map.N_GENE = static_cast<int>(genes.size());
    return study;
}

struct Selected {
    std::vector<char> flags;
    std::string out;
    std::string error;
};

Selected select(const Settings& settings, const Study& study) {
    Selected r;
    testing::internal::CaptureStdout();
    try {
        r.flags = selectUnits(settings, study);
    } catch (const FatalError& e) {
        r.error = e.what();
    }
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

int runIn(const ScratchDir& dir, const std::string& command) {
    const std::string line = "cd '" + dir.path().string() + "' && " + command + " > /dev/null 2> /dev/null";
    const int raw = std::system(line.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

const std::string kProgram = "'" + std::string(TINDLE_BINARY) + "'";
const std::string kMerge = "'" + std::string(TINDLE_TOOLS_DIR) + "/merge'";

// Runs `args` whole into whole.*, then in `parts` parts into partK.*, merges
// the parts' files of each name in `files` (with "#" standing for whole or
// partK) and expects them equal to the whole run's, byte for byte.
void expectSplitEqualsWhole(const std::string& args, int parts, const std::vector<std::string>& files) {
    ScratchDir dir;
    dir.copyFrom(std::string(TINDLE_FIXTURES) + "/app/tds");
    dir.write("genes.txt", "GENE7 first words only\nGENE12\n\nGENE3\tx\nGENE1\nGENE7\nGENE10\nNOSUCH\nGENE11\n");
    auto name = [](const std::string& pattern, const std::string& stem) {
        std::string out;
        for (char c : pattern) out += c == '#' ? stem : std::string(1, c);
        return out;
    };
    ASSERT_EQ(runIn(dir, kProgram + " " + args + " -ofile whole.txt -msglog whole.log"), 0) << args;
    for (int k = 1; k <= parts; ++k) {
        const std::string stem = "part" + std::to_string(k);
        ASSERT_EQ(runIn(dir, kProgram + " " + args + " -chunk " + std::to_string(k) + "/" +
                                 std::to_string(parts) + " -ofile " + stem + ".txt -msglog " + stem + ".log"),
                  0)
            << args << " part " << k;
    }
    for (const std::string& pattern : files) {
        std::string command = kMerge + " -o " + name(pattern, "merged");
        for (int k = 1; k <= parts; ++k) command += " " + name(pattern, "part" + std::to_string(k));
        ASSERT_EQ(runIn(dir, command), 0) << command;
        const std::string whole = readWholeFile(dir.file(name(pattern, "whole")));
        EXPECT_NE(whole.find('\n'), std::string::npos) << pattern;
        EXPECT_EQ(readWholeFile(dir.file(name(pattern, "merged"))), whole) << args << ": " << pattern;
    }
}

}  // namespace

TEST(GeneSelection, PartsAreConsecutiveAndAsEqualAsPossible) {
    struct Case {
        int count, parts;
        std::vector<int> sizes;
    } cases[] = {
        {10, 3, {4, 3, 3}}, {11, 3, {4, 4, 3}}, {12, 3, {4, 4, 4}}, {1, 1, {1}},
        {2, 5, {1, 1, 0, 0, 0}}, {0, 2, {0, 0}}, {7, 7, {1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(partSizes(c.count, c.parts), c.sizes) << c.count << "/" << c.parts;
    // Large studies: no overflow in the offsets.
    UnitRange last = chunkRange(2000000000, 1000, 1000);
    EXPECT_EQ(last.end, 2000000000);
    EXPECT_EQ(last.begin, 2000000000 - 2000000);
}

TEST(GeneSelection, GeneListPicksMappedGenesAndWarnsOnceAboutTheRest) {
    ScratchDir dir;
    Study study = studyWithGenes({"A", "B", "C", "D", "E"});
    Settings s;
    s.burdenType = BurdenType::T1;
    s.geneListFile = dir.write("list.txt", "D extra words\r\nX\n\n  \nB\tnote\r\nX\nY\nD\n");
    Selected r = select(s, study);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.flags, (std::vector<char>{0, 1, 0, 1, 0}));
    EXPECT_EQ(r.out, "\nGENE LIST FILE..........\nsuccessful\nWarning: 2 gene(s) of '" + *s.geneListFile +
                         "' are not in the mapping file.\n");

    // With -chunk, the parts divide the listed genes, not all genes.
    s.chunk = ChunkPart{2, 2};
    EXPECT_EQ(select(s, study).flags, (std::vector<char>{0, 0, 0, 1, 0}));

    // Every name known: no warning.
    s.chunk.reset();
    s.geneListFile = dir.write("known.txt", "E\nA");
    r = select(s, study);
    EXPECT_EQ(r.out, "\nGENE LIST FILE..........\nsuccessful\n");
    EXPECT_EQ(r.flags, (std::vector<char>{1, 0, 0, 0, 1}));

    // An empty selection stops the run.
    s.geneListFile = dir.write("none.txt", "a\nb\n\n");
    r = select(s, study);
    EXPECT_EQ(r.error, "fail\nError: None of the genes listed in '" + *s.geneListFile +
                           "' is in the mapping file.\n");
    // Genes from a regions file: the messages name it.
    s.regionsFile = dir.file("regions.txt");
    EXPECT_EQ(select(s, study).error, "fail\nError: None of the genes listed in '" + *s.geneListFile +
                                          "' is in the regions file.\n");
    s.geneListFile = dir.write("some.txt", "A\nQ\n");
    EXPECT_EQ(select(s, study).out, "\nGENE LIST FILE..........\nsuccessful\nWarning: 1 gene(s) of '" +
                                        *s.geneListFile + "' are not in the regions file.\n");
    s.regionsFile.reset();

    s.geneListFile = dir.file("missing.txt");
    EXPECT_EQ(select(s, study).error, "fail\nError: Cannot open gene list file '" + *s.geneListFile + "'.\n");

    // A list without any name is empty, not a list of unknown genes.
    for (const char* content : {"", "\n \t\n\r\n"}) {
        s.geneListFile = dir.write("empty.txt", content);
        EXPECT_EQ(select(s, study).error, "fail\nError: '" + *s.geneListFile + "' is empty.") << content;
    }
    s.geneListFile = dir.write("nul.txt", std::string("A\nB\0C\n", 6));
    EXPECT_EQ(select(s, study).error, "fail\nError: line 2, column 1 of '" + *s.geneListFile + "': 'B\\0C' holds a NUL byte.");
}

TEST(GeneSelection, WithoutBurdenTheChunkDividesVariantLines) {
    Study study = studyWithGenes({"A"});
    study.geno.N_SNP_ALL = 5;
    Settings s;
    s.geneListFile = "no-such-file";  // not used without a burden
    Selected r = select(s, study);
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(r.flags.empty());
    EXPECT_EQ(r.out, "");
    s.chunk = ChunkPart{1, 2};
    EXPECT_EQ(select(s, study).flags, (std::vector<char>{1, 1, 1, 0, 0}));
}

TEST(GeneSelection, SplitRunsMergeIntoTheWholeRun) {
    // Results and log files of a single-score burden, with and without a gene list.
    expectSplitEqualsWhole("-burden T1 -nsec 1", 3, {"#.txt", "#.log"});
    expectSplitEqualsWhole("-burden T1 -method LS -genes genes.txt", 4, {"#.txt", "#.log"});
    // Detail files of a multi-score test; more parts than listed genes.
    expectSplitEqualsWhole("-burden VT -method LS -nsec 2 -genes genes.txt", 9,
                           {"#.txt", "#.txtsec1", "#.txtsec2"});
    // Single variants: the parts divide the variant lines.
    expectSplitEqualsWhole("-method LS -CR 0.9", 5, {"#.txt", "#.log"});
}

TEST(GeneSelection, GeneListRunKeepsTheRowsOfTheListedGenes) {
    ScratchDir dir;
    dir.copyFrom(std::string(TINDLE_FIXTURES) + "/app/tds");
    dir.write("genes.txt", "GENE7\nGENE1\nNOSUCH\nGENE3\n");
    ASSERT_EQ(runIn(dir, kProgram + " -burden T1 -method LS -ofile all.txt"), 0);
    ASSERT_EQ(runIn(dir, kProgram + " -burden T1 -method LS -genes genes.txt -ofile some.txt"), 0);
    const std::string all = readWholeFile(dir.file("all.txt"));
    std::string expected;
    std::size_t pos = 0;
    int line = 0;
    while (pos < all.size()) {
        const std::size_t end = all.find('\n', pos) + 1;
        const std::string row = all.substr(pos, end - pos);
        const std::string id = row.substr(0, row.find('\t'));
        if (line++ < 2 || id == "GENE1" || id == "GENE3" || id == "GENE7") expected += row;
        pos = end;
    }
    EXPECT_EQ(readWholeFile(dir.file("some.txt")), expected);
}
