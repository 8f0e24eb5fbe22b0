// End-to-end tests of tools/merge on parts cut from whole-run output files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tool_runner.h"

namespace {

std::string fixture(const std::string& name) {
    return std::string(TINDLE_FIXTURES) + "/tools/merge/" + name;
}

struct MergeCase {
    const char* label;
    std::vector<std::string> parts;
    const char* whole;
};

}  // namespace

// Results (20 columns, two secondary traits), log and detail files of one run,
// cut at gene boundaries; parts without genes in the middle (a header-only
// results part, an empty detail part) must vanish without a trace.
TEST(Merge, PartsJoinToTheWholeRunByteForByte) {
    const std::vector<MergeCase> cases = {
        {"results", {"results_part1.txt", "results_part2.txt", "results_part3.txt"}, "results_whole.txt"},
        {"results with empty part",
         {"results_part1.txt", "results_empty_part.txt", "results_part2.txt", "results_part3.txt"},
         "results_whole.txt"},
        {"log", {"log_part1.txt", "log_part2.txt", "log_part3.txt"}, "log_whole.txt"},
        {"detail", {"detail_part1.txt", "detail_part2.txt", "detail_part3.txt"}, "detail_whole.txt"},
        {"detail, empty first part", {"detail_part2.txt", "detail_whole.txt"}, "detail_whole.txt"},
        {"single part", {"results_whole.txt"}, "results_whole.txt"},
        {"header only", {"results_empty_part.txt", "results_empty_part.txt"}, "results_empty_part.txt"},
    };
    ScratchDir scratch;
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args;
        for (const auto& part : c.parts) args.push_back(fixture(part));
        const std::string expected = read_file(fixture(c.whole));

        const ToolRun to_stdout = run_tool("merge", args, scratch);
        EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
        EXPECT_EQ(to_stdout.out, expected);
        EXPECT_EQ(to_stdout.err, "");

        const auto out_file = scratch / "merged.txt";
        args.insert(args.begin(), {"-o", out_file.string()});
        const ToolRun to_file = run_tool("merge", args, scratch);
        EXPECT_EQ(to_file.status, 0) << to_file.err;
        EXPECT_EQ(to_file.out, "");
        EXPECT_EQ(read_file(out_file), expected);
    }
}

// A header line that starts with "ID" is not enough: a detail file of a gene
// named IDH1 stays a detail file and is concatenated whole.
TEST(Merge, DetailRowsOfAGeneNamedIdAreNotAHeader) {
    ScratchDir scratch;
    const std::string part1 = "IDH1\t1.000000E-02\t3\t1.0E+00\t2.0E+00\nIDH1\t5.000000E-02\t4\t1.5E+00\t2.5E+00\n";
    const std::string part2 = "IDH2\t1.000000E-02\t2\t-1.0E+00\t2.0E+00\nIDH2\t5.000000E-02\t5\t3.5E+00\t2.5E+00\n";
    write_file(scratch / "p1", part1);
    write_file(scratch / "p2", part2);
    const ToolRun run = run_tool("merge", {(scratch / "p1").string(), (scratch / "p2").string()}, scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, part1 + part2);
}

TEST(Merge, RefusesPartsThatDoNotBelongTogether) {
    ScratchDir scratch;
    const std::string bad_dir = (scratch / "no_such_dir" / "out.txt").string();
    write_file(scratch / "cut_short.txt", read_file(fixture("results_part2.txt")) + "GENE99\t1.2");
    const std::string cut_short = (scratch / "cut_short.txt").string();
    const std::string copy = (scratch / "copy.txt").string();
    write_file(copy, read_file(fixture("results_part1.txt")));
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"other trait names",
         {fixture("results_part1.txt"), fixture("results_other_header.txt")},
         "Error: the header lines of '" + fixture("results_other_header.txt") +
             "' differ from those of '" + fixture("results_part1.txt") + "'.\n"},
        {"results joined to a log",
         {fixture("results_part1.txt"), fixture("log_part2.txt")},
         "Error: the header lines of '" + fixture("log_part2.txt") + "' differ from those of '" +
             fixture("results_part1.txt") + "'.\n"},
        {"results joined to a detail file",
         {fixture("results_part1.txt"), fixture("detail_part3.txt")},
         "Error: '" + fixture("detail_part3.txt") +
             "' is a detail file (no header lines) but '" + fixture("results_part1.txt") +
             "' is a results or log file (two header lines).\n"},
        {"empty part among results",
         {fixture("results_part1.txt"), fixture("detail_part2.txt")},
         "Error: '" + fixture("detail_part2.txt") + "' is empty but '" +
             fixture("results_part1.txt") + "' is a results or log file (two header lines).\n"},
        {"missing part",
         {fixture("results_part1.txt"), fixture("results_part9.txt")},
         "Error: cannot read '" + fixture("results_part9.txt") + "'.\n"},
        {"part cut off inside a row",
         {fixture("results_part1.txt"), cut_short, fixture("results_part3.txt")},
         "Error: '" + cut_short + "' does not end with a line end; the part may be incomplete.\n"},
        {"unwritable output",
         {"-o", bad_dir, fixture("results_part1.txt")},
         "Error: cannot write '" + bad_dir + "'.\n"},
        {"output is an input",
         {"-o", copy, copy, fixture("results_part2.txt")},
         "Error: the output file '" + copy + "' is also one of the files to merge.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ToolRun run = run_tool("merge", c.args, scratch);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message);
    }
    // The refused output request left the input alone.
    EXPECT_EQ(read_file(copy), read_file(fixture("results_part1.txt")));
}

// A failure after -o has started writing leaves no half-merged file behind.
TEST(Merge, FailureRemovesThePartialOutput) {
    ScratchDir scratch;
    const auto out_file = scratch / "merged.txt";
    const ToolRun run = run_tool("merge",
                                 {"-o", out_file.string(), fixture("results_part1.txt"),
                                  fixture("results_part2.txt"), fixture("results_other_header.txt")},
                                 scratch);
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(std::filesystem::exists(out_file));
}

TEST(Merge, UsageWithoutFiles) {
    ScratchDir scratch;
    const ToolRun none = run_tool("merge", {}, scratch);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err.rfind("Error: no files to merge.\nUsage: merge [-o OUT] FILE...\n", 0), 0u);
    const ToolRun help = run_tool("merge", {"-h"}, scratch);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: merge [-o OUT] FILE...\n", 0), 0u);
}
