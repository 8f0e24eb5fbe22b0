// End-to-end tests of tools/merge on parts cut from whole-run output files.
#include <gtest/gtest.h>

#include <htslib/bgzf.h>

#include <string>
#include <vector>

#include "tools/tool_runner.h"

namespace {

std::string fixture(const std::string& name) {
    return std::string(TINDLE_FIXTURES) + "/tools/merge/" + name;
}

// The content of a plain or compressed file, read through htslib.
std::string read_any(const std::filesystem::path& path) {
    BGZF* f = bgzf_open(path.c_str(), "r");
    if (!f) return "";
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = bgzf_read(f, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    bgzf_close(f);
    return text;
}

bool is_bgzip(const std::filesystem::path& path) {
    BGZF* f = bgzf_open(path.c_str(), "r");
    if (!f) return false;
    const bool bgzip = bgzf_compression(f) == 2 && bgzf_check_EOF(f) == 1;
    bgzf_close(f);
    return bgzip;
}

// Runs the program in `dir` and returns its exit status.
int run_program(const ScratchDir& dir, const std::string& options) {
    const std::string command = "cd " + shell_quote(dir.path().string()) + " && " +
                                shell_quote(TINDLE_BINARY) + " " + options + " > console.txt 2>&1";
    const int raw = std::system(command.c_str());
    return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string write_and_name(const ScratchDir& scratch, const std::string& name, const std::string& text) {
    write_file(scratch / name, text);
    return (scratch / name).string();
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

// The tables of the three parts of a run (plain and bgzip-compressed mixed)
// join to the table of the whole run, bgzip-compressed when the output name
// ends in ".gz"; the results files of the same parts too.
TEST(Merge, TablesOfTheParts) {
    ScratchDir scratch;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(TINDLE_FIXTURES) + "/reference/studies/tds"))
        std::filesystem::copy_file(entry.path(), scratch / entry.path().filename().string());
    const std::string options = "-burden VT -nsec 1 -method LS";
    ASSERT_EQ(run_program(scratch, options + " -table whole.txt.gz"), 0) << read_file(scratch / "console.txt");
    const char* const tables[] = {"part1.txt", "part2.txt.gz", "part3.txt.gz"};
    std::vector<std::string> parts, results;
    for (int k = 1; k <= 3; ++k) {
        const std::string n = std::to_string(k);
        ASSERT_EQ(run_program(scratch, options + " -chunk " + n + "/3 -ofile out" + n + ".txt -table " +
                                           tables[k - 1]),
                  0);
        parts.push_back((scratch / tables[k - 1]).string());
        results.push_back((scratch / ("out" + n + ".txt")).string());
    }
    const std::string whole = read_any(scratch / "whole.txt.gz");
    ASSERT_NE(whole.find("\nGENE0\t"), std::string::npos);

    std::vector<std::string> args = {"-o", (scratch / "merged.txt.gz").string()};
    args.insert(args.end(), parts.begin(), parts.end());
    const ToolRun merged = run_tool("merge", args, scratch);
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_TRUE(is_bgzip(scratch / "merged.txt.gz"));
    EXPECT_EQ(read_any(scratch / "merged.txt.gz"), whole);

    const ToolRun plain = run_tool("merge", parts, scratch);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, whole);

    args = {"-o", (scratch / "merged_out.txt").string()};
    args.insert(args.end(), results.begin(), results.end());
    EXPECT_EQ(run_tool("merge", args, scratch).status, 0);
    EXPECT_EQ(read_file(scratch / "merged_out.txt"), read_file(scratch / "output.txt"));
}

// Parts given out of gene order, or one part twice, are refused with the two
// files named; a table of single variants (no burden) follows the genotype
// file, whose order merge cannot know, and is joined as given.
TEST(Merge, RefusesPartsOutOfGeneOrder) {
    ScratchDir scratch;
    const std::string table_header =
        "gene\tchrom\tstart\tend\tn_variants\tmac\tn\ttrait\tmethod\ttest\tstatistic\tp\tbeta\tse\n";
    const std::string table1 = write_and_name(scratch, "table1.txt", table_header +
        "G1\tNA\tNA\tNA\t2\t3\t9\ty\tLS-M\tVT\t1.0E+00\t5.0E-01\tNA\tNA\n"
        "G1\tNA\tNA\tNA\t2\t3\t9\ty\tLS-C\tVT\t1.0E+00\t5.0E-01\tNA\tNA\n");
    const std::string table2 = write_and_name(scratch, "table2.txt", table_header +
        "G2\tNA\tNA\tNA\t2\t3\t9\ty\tLS-M\tVT\t1.0E+00\t5.0E-01\tNA\tNA\n");
    const std::string variants1 = write_and_name(scratch, "variants1.txt", table_header +
        "rs9\tNA\tNA\tNA\t1\t3\t9\ty\tMLE\tvariant\t1.0E+00\t5.0E-01\t1.0E+00\t1.0E+00\n");
    const std::string variants2 = write_and_name(scratch, "variants2.txt", table_header +
        "rs10\tNA\tNA\tNA\t1\t3\t9\ty\tMLE\tvariant\t1.0E+00\t5.0E-01\t1.0E+00\t1.0E+00\n");
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string message;
    };
    const auto refused = [](const std::string& later, const std::string& first, const std::string& earlier,
                            const std::string& last) {
        return "Error: '" + later + "' is out of gene order after '" + earlier + "': its first gene, '" + first +
               "', does not come after '" + last + "'; give the parts in part order.\n";
    };
    const std::vector<Case> cases = {
        {"results", {fixture("results_part2.txt"), fixture("results_part1.txt"), fixture("results_part3.txt")},
         refused(fixture("results_part1.txt"), "GENE0", fixture("results_part2.txt"), "GENE5")},
        {"log, a part twice", {fixture("log_part1.txt"), fixture("log_part2.txt"), fixture("log_part2.txt")},
         refused(fixture("log_part2.txt"), "GENE2", fixture("log_part2.txt"), "GENE5")},
        {"detail, past an empty part",
         {fixture("detail_part3.txt"), fixture("detail_part2.txt"), fixture("detail_part1.txt")},
         refused(fixture("detail_part1.txt"), "GENE0", fixture("detail_part3.txt"), "GENE2")},
        {"table", {table2, table1}, refused(table1, "G1", table2, "G2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto out_file = scratch / "merged.txt";
        std::vector<std::string> args = {"-o", out_file.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = run_tool("merge", args, scratch);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message);
        EXPECT_FALSE(std::filesystem::exists(out_file));
    }
    const ToolRun variants = run_tool("merge", {variants1, variants2}, scratch);
    EXPECT_EQ(variants.status, 0) << variants.err;
    EXPECT_EQ(variants.out, read_file(variants1) + read_file(variants2).substr(table_header.size()));
}
