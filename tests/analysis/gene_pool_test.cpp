// Whole runs with two and four worker threads against the same runs with
// one: the output files (the results table too) and the console must be
// byte-identical (time stamps, the elapsed time, the progress lines of a run
// slower than a minute and the echo of the thread count aside). The ThreadSanitizer build of `make check-sanitize` runs these
// tests (the GenePool suite) for races.
#include "analysis/gene_pool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <sys/wait.h>

#include "support/timestamps.h"
#include "support/temp_files.h"

namespace {

namespace fs = std::filesystem;

struct RunOutput {
    int status = -1;
    std::string console;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
};

std::string withoutRunSpecificLines(const std::string& console) {
    std::istringstream in(console);
    std::string line, out;
    while (std::getline(in, line)) {
        if (endsWithTimestamp(line) || isElapsedTimeLine(line) || isProgressLogLine(line) ||
            line.find("threads.") != std::string::npos)
            continue;
        out += line + "\n";
    }
    return out;
}

RunOutput runStudy(const std::string& study, const std::string& options, int threads) {
    ScratchDir dir;
    dir.copyFrom(fs::path(TINDLE_FIXTURES) / "reference" / "studies" / study);
    const std::string cmd = "cd '" + dir.path().string() + "' && '" + TINDLE_BINARY + "' " + options +
                            " -threads " + std::to_string(threads) + " -table table.txt > console.txt 2>&1";
    RunOutput out;
    const int raw = std::system(cmd.c_str());
    out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    out.console = withoutRunSpecificLines(readWholeFile(dir.file("console.txt")));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("output.txt", 0) == 0 || name == "log.out" || name == "table.txt") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) out.files.emplace_back(name, readWholeFile(dir.file(name)));
    return out;
}

TEST(GenePool, TwoAndFourThreadsWriteWhatOneThreadWrites) {
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"tds", "-burden T1 -dominant"},                   // single score, likelihood
        {"tds", "-method LS -nsec 1 -recessive"},          // no burden, least squares
        {"tds", "-burden VT -nsec 2"},                     // multi-score, secondary likelihood
        {"tds", "-burden SKAT"},                           // multi-score, primary likelihood
    };
    for (const auto& [study, options] : runs) {
        SCOPED_TRACE(options);
        const RunOutput one = runStudy(study, options, 1);
        EXPECT_EQ(one.status, 0);
        EXPECT_NE(one.console.find("||---- GENE"), std::string::npos);
        ASSERT_FALSE(one.files.empty());
        for (const int threads : {2, 4}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const RunOutput many = runStudy(study, options, threads);
            EXPECT_EQ(many.status, one.status);
            EXPECT_EQ(many.console, one.console);
            EXPECT_EQ(many.files, one.files);
        }
    }
}

}  // namespace

// The workers: at most one per gene (or variant) and at most four per
// thread of the machine (an unknown machine counts as one thread); the first
// null fit keeps the machine's bound only. A note says why threads were
// dropped.
TEST(GenePool, ThreadsAreBoundByTheUnitsAndTheMachine) {
    struct Case {
        int asked, units;
        const char* unit;
        unsigned machine;
        int workers, fitThreads;
        const char* note;
    } cases[] = {
        {1, 10, "genes", 2, 1, 1, ""},
        {8, 10, "genes", 2, 8, 8, ""},
        {9, 10, "genes", 2, 8, 8, "Note: -threads 9 is more than 4 per thread of this machine (2); 8 threads are used."},
        {100000, 3, "genes", 2, 3, 8,
         "Note: -threads 100000 is more than the genes to analyse (3); 3 threads are used."},
        {100000, 500, "variants", 16, 64, 64,
         "Note: -threads 100000 is more than 4 per thread of this machine (16); 64 threads are used."},
        {4, 1, "variants", 16, 1, 4, "Note: -threads 4 is more than the variants to analyse (1); 1 thread is used."},
        {4, 0, "genes", 16, 1, 4, ""},
        {3, 5, "genes", 0, 3, 3, ""},
        {5, 5, "genes", 0, 4, 4, "Note: -threads 5 is more than 4 per thread of this machine (1); 4 threads are used."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + " asked, " + std::to_string(c.units) + " " + c.unit);
        const ThreadPlan plan = planThreads(c.asked, c.units, c.unit, c.machine);
        EXPECT_EQ(plan.workers, c.workers);
        EXPECT_EQ(plan.fitThreads, c.fitThreads);
        EXPECT_EQ(plan.note, c.note);
    }
}
