// The open files of a run: claimed under their unfinished names, each gene's
// rows appended, nothing under a final name before finish(), then every file
// at once; a part of a split run ends with the completion records.
#include "output/run_files.h"

#include <gtest/gtest.h>


#include <filesystem>

#include "base/errors.h"
#include "output/gene_output.h"
#include "support/bgzf_text.h"
#include "support/temp_files.h"

namespace {

namespace fs = std::filesystem;

RunLayout layoutOf(const Settings& s, const std::vector<std::string>& traits) {
    Study study;
    study.pheno.traitHeader = traits;
    return makeRunLayout(s, study);
}

GeneRows geneRows(const std::string& gene, const std::vector<std::string>& details) {
    GeneRows rows;
    rows.results = gene + "\t1\n";
    rows.log = gene + "\t2\t.\n";
    for (const std::string& path : details) rows.details.emplace_back(path, gene + "\tx\n" + gene + "\ty\n");
    rows.unit = TableUnit{gene, std::nullopt, 1};
    rows.tests = {TableTest{"y1", TableMethod::LS, 10, 2, 0.5, 0.6, 0.1, 0.2}};
    return rows;
}

}  // namespace

// T1 with a compressed table, as part 2 of 3: the rows reach the unfinished
// files gene by gene, the final names keep what they held until finish(),
// and the records count each file's lines (before compression).
TEST(RunFiles, RowsGoToTheUnfinishedFilesUntilTheRunFinishes) {
    ScratchDir dir;
    Settings s;
    s.outFileOption = dir.file("out.txt");
    s.logFileOption = dir.file("log.out");
    s.tableFile = dir.file("table.tsv.gz");
    s.burdenType = BurdenType::T1;
    s.chunk = ChunkPart{2, 3};
    dir.write("out.txt", "old results\n");
    dir.write("out.txt.done", "a stale record\n");
    RunFiles files(s);
    files.claimDetails({"y1"});
    files.writeHeaders(layoutOf(s, {"y1"}), std::nullopt);
    EXPECT_FALSE(files.writesSummary());
    files.commit(geneRows("G1", {}));
    files.commit(geneRows("G2", {}));
    const std::string header = resultsHeader(layoutOf(s, {"y1"}));
    EXPECT_EQ(readWholeFile(s.outFile() + ".part"), header + "G1\t1\nG2\t1\n");
    EXPECT_EQ(readWholeFile(s.outFile()), "old results\n");
    EXPECT_FALSE(fs::exists(s.logFile()));
    EXPECT_FALSE(fs::exists(*s.tableFile));

    files.finish();
    EXPECT_EQ(readWholeFile(s.outFile()), header + "G1\t1\nG2\t1\n");
    EXPECT_EQ(readWholeFile(s.logFile()), logHeader(layoutOf(s, {"y1"})) + "G1\t2\t.\nG2\t2\t.\n");
    EXPECT_TRUE(isBgzip(*s.tableFile));
    EXPECT_EQ(readAny(*s.tableFile), std::string(kTableHeader) +
                                         tableRows(geneRows("G1", {}).unit, geneRows("G1", {}).tests, "T1") +
                                         tableRows(geneRows("G2", {}).unit, geneRows("G2", {}).tests, "T1"));
    for (const std::string& path : {s.outFile(), s.logFile(), *s.tableFile}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(fs::exists(path + ".part"));
        const auto record = readPartRecord(path);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->part, 2);
        EXPECT_EQ(record->parts, 3);
        EXPECT_EQ(record->lines, path == *s.tableFile ? 3 : 4);
    }
}

// SKAT of two secondary traits into a compressed results file: one detail
// file per trait, compressed too, each gene's detail rows in its own file.
TEST(RunFiles, DetailFilesFollowTheResultsFile) {
    ScratchDir dir;
    Settings s;
    s.outFileOption = dir.file("out.txt.gz");
    s.burdenType = BurdenType::SKAT;
    s.N_SEC = 2;
    const std::vector<std::string> traits = {"y1", "bmi", "l/dl"};
    RunFiles files(s);
    files.claimDetails(traits);
    const std::string bmi = dir.file("out.txtbmi.gz"), ldl = dir.file("out.txtl_dl.gz");
    EXPECT_TRUE(fs::exists(bmi + ".part"));
    EXPECT_TRUE(fs::exists(ldl + ".part"));
    EXPECT_FALSE(fs::exists(dir.file("log.out.part")));
    files.writeHeaders(layoutOf(s, traits), std::nullopt);
    files.commit(geneRows("G1", {bmi, ldl}));
    // Rows handed over in another order still reach their own files.
    files.commit(geneRows("G2", {ldl, bmi}));
    files.finish();
    for (const std::string& path : {s.outFile(), bmi, ldl}) {
        EXPECT_TRUE(isBgzip(path)) << path;
        EXPECT_FALSE(fs::exists(path + ".done")) << path;
    }
    EXPECT_EQ(readAny(bmi), "G1\tx\nG1\ty\nG2\tx\nG2\ty\n");
    EXPECT_EQ(readAny(ldl), "G1\tx\nG1\ty\nG2\tx\nG2\ty\n");
    EXPECT_EQ(readAny(s.outFile()), resultsHeader(layoutOf(s, traits)) + "G1\t1\nG2\t1\n");
}

// A run that stops leaves its rows under the unfinished names and the final
// names as they were; a file with nothing written goes.
TEST(RunFiles, ARunThatStopsLeavesOnlyUnfinishedFiles) {
    ScratchDir dir;
    Settings s;
    s.outFileOption = dir.file("out.txt");
    s.logFileOption = dir.file("log.out");
    s.summaryFile = dir.file("summary.txt");
    s.burdenType = BurdenType::T1;
    dir.write("log.out", "old log\n");
    {
        RunFiles files(s);
        files.writeHeaders(layoutOf(s, {"y1"}), std::nullopt);
        files.commit(geneRows("G1", {}));
    }
    EXPECT_EQ(readWholeFile(s.outFile() + ".part"), resultsHeader(layoutOf(s, {"y1"})) + "G1\t1\n");
    EXPECT_EQ(readWholeFile(s.logFile()), "old log\n");
    EXPECT_FALSE(fs::exists(s.outFile()));
    EXPECT_FALSE(fs::exists(*s.summaryFile + ".part"));
    EXPECT_FALSE(fs::exists(*s.summaryFile));
}

// A device is written directly; a write that fails stops the run with its name.
TEST(RunFiles, FailedWritesStopTheRun) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    ScratchDir dir;
    Settings s;
    s.outFileOption = "/dev/full";
    s.logFileOption = dir.file("log.out");
    s.burdenType = BurdenType::T1;
    RunFiles files(s);
    try {
        files.writeHeaders(layoutOf(s, {"y1"}), std::nullopt);
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "Error: cannot write '/dev/full'.");
    }
}
