// Whole runs whose null fits are shared (by the workers, by a gene's tests
// and its summary statistics, by the one-column and K-column forms of the
// primary trait's null) write what runs that fit everything anew write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tool_runner.h"

namespace {

namespace fs = std::filesystem;

// Runs the program on a copy of the reference TDS study in `dir`.
void runOnTds(const fs::path& dir, const std::string& options) {
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(std::string(TINDLE_FIXTURES) + "/reference/studies/tds"))
        fs::copy_file(entry.path(), dir / entry.path().filename(), fs::copy_options::overwrite_existing);
    const std::string command = "cd " + shell_quote(dir.string()) + " && " + shell_quote(TINDLE_BINARY) + " " +
                                options + " > console.txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << options << "\n" << read_file(dir / "console.txt");
}

}  // namespace

// Secondary traits by the likelihood SKAT test with every variant in the
// test (-MAF 1), on two threads, the summary statistics on the tests' fits:
// the results files are those of the run without -meta, and the summary
// file that of a VT run on one thread (whose test fits the same count). The
// summary file of a primary-trait T1 run (one null of the engine serving its
// tests and its summary statistics) is that of a SKAT run (a null with the
// K-column form alone).
TEST(SharedFitRuns, SharedFitsChangeNoFile) {
    ScratchDir scratch;
    const std::string sec = "-nsec 2 -MAF 1 -estimates none ";
    runOnTds(scratch / "skat-meta", sec + "-burden SKAT -threads 2 -meta summary.txt");
    runOnTds(scratch / "skat", sec + "-burden SKAT");
    runOnTds(scratch / "vt-meta", sec + "-burden VT -meta summary.txt");
    for (const std::string name : {"output.txt", "output.txtsec1", "output.txtsec2"})
        EXPECT_EQ(read_file(scratch / "skat-meta" / name), read_file(scratch / "skat" / name)) << name;
    const std::string summary = read_file(scratch / "skat-meta" / "summary.txt");
    EXPECT_NE(summary.find("\tMLE\t"), std::string::npos);
    EXPECT_EQ(summary, read_file(scratch / "vt-meta" / "summary.txt"));

    runOnTds(scratch / "prim-t1", "-estimates none -burden T1 -threads 2 -meta summary.txt");
    runOnTds(scratch / "prim-skat", "-estimates none -burden SKAT -meta summary.txt");
    EXPECT_EQ(read_file(scratch / "prim-t1" / "summary.txt"), read_file(scratch / "prim-skat" / "summary.txt"));
}
