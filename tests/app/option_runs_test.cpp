// Whole runs on a small study for the options whose checks need a run: more
// threads than the genes, a thread the system cannot start, an option's name
// where a file name belongs.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "support/temp_files.h"

namespace {

const std::string kStudy = std::string(TINDLE_FIXTURES) + "/app/trouble";
const std::string kStop = "\nTindleharrow was stopped due to error(s) listed above.\n\n";

struct RunOutcome {
    int status = -1;
    std::string out, results, log;
};

// The program run in a copy of the study; `shell` comes first in the same shell.
RunOutcome runStudy(const ScratchDir& dir, const std::string& args, const std::string& shell = "") {
    dir.copyFrom(kStudy);
    const std::string command = "cd '" + dir.path().string() + "' && " + shell + "'" + std::string(TINDLE_BINARY) +
                                "' " + args + " > stdout.txt 2>&1";
    const int raw = std::system(command.c_str());
    RunOutcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readWholeFile(dir.file("stdout.txt"));
    r.results = readWholeFile(dir.file("output.txt"));
    r.log = readWholeFile(dir.file("log.out"));
    return r;
}

bool endsWithStop(const std::string& out) {
    return out.size() >= kStop.size() && out.compare(out.size() - kStop.size(), kStop.size(), kStop) == 0;
}

}  // namespace

// The study has three genes: a run asked for 100000 threads uses three, says
// so, and writes what a one-thread run writes.
TEST(OptionRuns, ThreadsBeyondTheGenesAreNotStarted) {
    ScratchDir oneDir, manyDir;
    const RunOutcome one = runStudy(oneDir, "-nsec 1 -burden T1");
    const RunOutcome many = runStudy(manyDir, "-nsec 1 -burden T1 -threads 100000");
    ASSERT_EQ(one.status, 0) << one.out;
    EXPECT_EQ(many.status, 0) << many.out;
    EXPECT_NE(many.out.find("\nNote: -threads 100000 is more than the genes to analyse (3); 3 threads are used.\n"
                            "\n||---- GENE GENE_A ----||"),
              std::string::npos)
        << many.out;
    EXPECT_EQ(one.out.find("Note:"), std::string::npos);
    EXPECT_FALSE(one.results.empty());
    EXPECT_EQ(many.results, one.results);
    EXPECT_EQ(many.log, one.log);
}

// With a default thread stack larger than any address space no thread can
// start: the run stops with the reason, exit status 1.
TEST(OptionRuns, AThreadThatCannotStartStopsTheRun) {
    rlimit stack{};
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &stack), 0);
    const rlim_t kHuge = rlim_t{1} << 50;  // bytes
    if (stack.rlim_max != RLIM_INFINITY && stack.rlim_max < kHuge)
        GTEST_SKIP() << "the stack size cannot be raised here";
    ScratchDir dir;
    const RunOutcome r =
        runStudy(dir, "-nsec 1 -burden T1 -threads 2", "ulimit -S -s " + std::to_string(kHuge / 1024) + " && ");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("\nError: cannot start thread 1 of 2: "), std::string::npos) << r.out;
    EXPECT_TRUE(endsWithStop(r.out)) << r.out;
}

// An option's name in a value's place stops before any file is written.
TEST(OptionRuns, AnOptionNameIsNoFileName) {
    ScratchDir dir;
    const RunOutcome r = runStudy(dir, "-nsec 1 -burden T1 -ofile -dominant");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nError: option '-ofile' needs a value, not the option '-dominant'.\n"), std::string::npos)
        << r.out;
    EXPECT_TRUE(endsWithStop(r.out)) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("-dominant")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("output.txt")));
}
