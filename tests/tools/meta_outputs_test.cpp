// tools/meta checks its output names before it reads a summary file, and
// writes its results file and table whole: under their unfinished names
// until both are complete, bgzip-compressed when named ".gz".
#include <gtest/gtest.h>

#include <htslib/bgzf.h>

#include <cstdlib>
#include <string>

#include "tools/tool_runner.h"

namespace {

namespace fs = std::filesystem;

// Reports whether htslib opens the file as BGZF and finds its end-of-file marker; a missing or
// unreadable file counts as not bgzip.
bool is_bgzip(const fs::path& path) {
    BGZF* f = bgzf_open(path.c_str(), "r");
    if (!f) return false;
    // Compression kind 2 is BGZF (0 is plain, 1 plain gzip), and the EOF check returns 1 only when
    // the closing empty block is present, so a plain file or a cut-off bgzip file both fail.
    const bool bgzip = bgzf_compression(f) == 2 && bgzf_check_EOF(f) == 1;
    bgzf_close(f);
    return bgzip;
}

}  // namespace

TEST(MetaOutputs, CheckedBeforeAnyInputAndWrittenWhole) {
    ScratchDir scratch;
    for (const auto& entry : fs::directory_iterator(std::string(TINDLE_FIXTURES) + "/reference/studies/tds"))
        fs::copy_file(entry.path(), scratch / entry.path().filename().string());
    const std::string command = "cd " + shell_quote(scratch.path().string()) + " && " + shell_quote(TINDLE_BINARY) +
                                " -burden SKAT -method LS -meta s1.txt > console.txt 2>&1";
    // A whole run with -meta writes the study's summary file s1.txt, which every case below names
    // as the input.
    ASSERT_EQ(std::system(command.c_str()), 0) << read_file(scratch / "console.txt");
    const std::string summary = (scratch / "s1.txt").string();
    const std::string written = read_file(summary);
    const std::string out = (scratch / "out.txt").string();
    const std::string nodir = (scratch / "nodir" / "o.txt").string();

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each bad output name must be refused with exit status 1 before the summary file is read or
    // anything is created.
    const Case cases[] = {
        {{"-ofile", summary}, "Error: -ofile '" + summary + "' is one of the summary files.\n"},
        {{"-ofile", out, "-table", out}, "Error: -table '" + out + "' is also the file of -ofile.\n"},
        {{"-ofile", out, "-table", out + ".part"}, "Error: -table '" + out + ".part' is also the unfinished file of -ofile.\n"},
        {{"-ofile", "/dev/null"}, "Error: -ofile '/dev/null' is not a regular file; name a regular file or a new one.\n"},
        {{"-ofile", nodir}, "Error: cannot create '" + nodir + "': No such file or directory.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"-burden", "SKAT"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(summary);
        const ToolRun run = run_tool("meta", args, scratch);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message);
        // A refused run must leave its input byte for byte as the first run wrote it.
        EXPECT_EQ(read_file(summary), written);
        EXPECT_FALSE(fs::exists(out));
    }

    // The results file is named ".gz" and must come out bgzip-compressed, while the table stays
    // plain text.
    const ToolRun run = run_tool("meta", {"-burden", "SKAT", "-ofile", out + ".gz", "-table", out, summary}, scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(is_bgzip(out + ".gz"));
    EXPECT_NE(read_file(out).find("\tMETA\tSKAT\t"), std::string::npos);
    // After success no unfinished ".part" file of either output may remain.
    EXPECT_FALSE(fs::exists(out + ".part"));
    EXPECT_FALSE(fs::exists(out + ".gz.part"));
}
