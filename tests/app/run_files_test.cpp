// Whole runs and the files they write: a run killed in the middle leaves its
// rows under the unfinished names and the final names as they were, a second
// run into the same names is refused while the first holds them, and a
// results or log file named ".gz" is bgzip-compressed (with its detail files).
#include <gtest/gtest.h>


#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/bgzf_text.h"
#include "support/temp_files.h"

namespace {

namespace fs = std::filesystem;

const std::string kStop = "\nTindleharrow was stopped due to error(s) listed above.\n\n";

int runIn(const ScratchDir& dir, const std::string& args, const std::string& console = "console.txt") {
    const std::string command = "cd '" + dir.path().string() + "' && '" + std::string(TINDLE_BINARY) + "' " + args +
                                " > " + console + " 2>&1";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The TDS reference study with every variant twice (under a second ID), so
// that its scan without a burden writes more to the console than a small
// pipe holds.
void writeScanStudy(const ScratchDir& dir) {
    dir.copyFrom(fs::path(TINDLE_FIXTURES) / "reference" / "studies" / "tds");
    const std::string geno = readWholeFile(dir.file("geno.txt"));
    std::string twice = geno;
    for (std::size_t at = 0; at < geno.size();) {
        const std::size_t tab = geno.find('\t', at), end = geno.find('\n', at);
        twice += geno.substr(at, tab - at) + "_b" + geno.substr(tab, end + 1 - tab);
        at = end + 1;
    }
    dir.write("geno.txt", twice);
}

}  // namespace

// The run is held in the middle of its scan by a console pipe that nobody
// reads, then killed with SIGKILL.
TEST(RunFiles, AKilledRunLeavesTheFinalNamesAsTheyWere) {
    const std::string args = "-method LS";
    ScratchDir whole;
    writeScanStudy(whole);
    ASSERT_EQ(runIn(whole, args), 0) << readWholeFile(whole.file("console.txt"));
    const std::string complete = readWholeFile(whole.file("output.txt"));

    ScratchDir dir;
    writeScanStudy(dir);
    dir.write("output.txt", "the results of an earlier run\n");
    dir.write("log.out", "its log\n");
    int console[2];
    ASSERT_EQ(::pipe(console), 0);
    ::fcntl(console[0], F_SETPIPE_SZ, 4096);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(console[1], STDOUT_FILENO);
        ::dup2(console[1], STDERR_FILENO);
        ::close(console[0]);
        if (::chdir(dir.path().c_str()) == 0) ::execl(TINDLE_BINARY, TINDLE_BINARY, "-method", "LS", nullptr);
        ::_exit(127);
    }
    ::close(console[1]);
    // Wait until rows are in the unfinished file and it stops growing: the
    // run is held at its console.
    const std::string part = dir.file("output.txt.part");
    std::string seen;
    int still = 0, status = 0;
    for (int k = 0; k < 2000 && still < 50; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the run ended on its own";
        const std::string now = readWholeFile(part);
        still = now == seen && now.find("\n1:") != std::string::npos ? still + 1 : 0;
        seen = now;
    }
    ASSERT_EQ(still, 50) << "the run was not held";

    // A second run into the same names is refused, and changes nothing.
    EXPECT_EQ(runIn(dir, args, "../" + dir.path().filename().string() + ".second"), 1);
    const std::string second = readWholeFile(dir.path().string() + ".second");
    fs::remove(dir.path().string() + ".second");
    EXPECT_NE(second.find("\nError: cannot create 'output.txt': another run is writing it (its unfinished file "
                          "'output.txt.part' is in use).\n" + kStop),
              std::string::npos)
        << second;
    EXPECT_EQ(readWholeFile(part), seen);

    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ::close(console[0]);
    EXPECT_EQ(readWholeFile(dir.file("output.txt")), "the results of an earlier run\n");
    EXPECT_EQ(readWholeFile(dir.file("log.out")), "its log\n");
    // The unfinished file holds whole rows of the run so far.
    EXPECT_EQ(complete.compare(0, seen.size(), seen), 0);
    EXPECT_LT(seen.size(), complete.size());
    EXPECT_TRUE(fs::exists(dir.file("log.out.part")));

    // The next run takes the unfinished files over and finishes.
    ASSERT_EQ(runIn(dir, args), 0) << readWholeFile(dir.file("console.txt"));
    EXPECT_EQ(readWholeFile(dir.file("output.txt")), complete);
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(dir.file("log.out.part")));
}

// Results and log files named ".gz" are bgzip-compressed and hold what the
// plain files hold; a detail file of a compressed results file is named
// with ".gz" last and compressed too, and the parts of a split run merge
// into the whole run's files.
TEST(RunFiles, ResultsAndLogFilesNamedGzAreBgzipCompressed) {
    ScratchDir dir;
    dir.copyFrom(fs::path(TINDLE_FIXTURES) / "reference" / "studies" / "tds");
    const std::string t1 = "-burden T1 -nsec 1 -method LS ";
    ASSERT_EQ(runIn(dir, t1 + "-ofile plain.txt -msglog plain.log"), 0);
    ASSERT_EQ(runIn(dir, t1 + "-ofile packed.txt.gz -msglog packed.log.gz"), 0);
    for (const auto& [plain, packed] : {std::pair{"plain.txt", "packed.txt.gz"}, std::pair{"plain.log", "packed.log.gz"}}) {
        SCOPED_TRACE(packed);
        EXPECT_TRUE(isBgzip(dir.file(packed)));
        EXPECT_EQ(readAny(dir.file(packed)), readWholeFile(dir.file(plain)));
    }

    const std::string skat = "-burden SKAT -nsec 1 -method LS ";
    ASSERT_EQ(runIn(dir, skat + "-ofile whole.txt"), 0);
    std::vector<std::string> results, details;
    for (int k = 1; k <= 3; ++k) {
        const std::string name = "part" + std::to_string(k) + ".txt.gz";
        ASSERT_EQ(runIn(dir, skat + "-chunk " + std::to_string(k) + "/3 -ofile " + name), 0);
        results.push_back(dir.file(name));
        details.push_back(dir.file("part" + std::to_string(k) + ".txtsec1.gz"));
        EXPECT_TRUE(isBgzip(results.back()));
        EXPECT_TRUE(isBgzip(details.back()));
        EXPECT_FALSE(fs::exists(dir.file(name + "sec1")));
    }
    for (const auto& [parts, whole] : {std::pair{results, std::string("whole.txt")}, std::pair{details, std::string("whole.txtsec1")}}) {
        SCOPED_TRACE(whole);
        std::string command = "'" + std::string(TINDLE_TOOLS_DIR) + "/merge' -o '" + dir.file("merged.gz") + "'";
        for (const std::string& part : parts) command += " '" + part + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(readAny(dir.file("merged.gz")), readWholeFile(dir.file(whole)));
    }
}
