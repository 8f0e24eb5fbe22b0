// End-to-end tests of tools/merge on parts cut from whole-run output files.
#include <gtest/gtest.h>


#include <algorithm>
#include <string>
#include <vector>

#include "support/bgzf_text.h"
#include "tools/tool_runner.h"

namespace {

std::string fixture(const std::string& name) {
    return std::string(TINDLE_FIXTURES) + "/tools/merge/" + name;
}

// The content of a plain or compressed file, read through htslib.
std::string read_any(const std::filesystem::path& path) { return readAny(path.string()); }

bool is_bgzip(const std::filesystem::path& path) { return isBgzip(path.string()); }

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

// Copies of `files` as parts 1 to N of a split run, each beside the
// completion record its part writes (the part's number is its place in the
// list); a name that is no file is passed on as it is.
std::vector<std::string> as_parts(const ScratchDir& scratch, const std::vector<std::string>& files) {
    std::vector<std::string> parts;
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (!std::filesystem::exists(files[k])) {
            parts.push_back(files[k]);
            continue;
        }
        const auto copy = scratch / ("part" + std::to_string(k + 1) + "_" +
                                     std::filesystem::path(files[k]).filename().string());
        std::filesystem::copy_file(files[k], copy, std::filesystem::copy_options::overwrite_existing);
        const std::string text = read_any(copy);
        const long lines = static_cast<long>(std::count(text.begin(), text.end(), '\n'));
        write_file(copy.string() + ".done", "#tindleharrow part record\npart\t" + std::to_string(k + 1) + "\nparts\t" +
                                                std::to_string(files.size()) + "\nlines\t" + std::to_string(lines) + "\n");
        parts.push_back(copy.string());
    }
    return parts;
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
        args = as_parts(scratch, args);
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
    const ToolRun run =
        run_tool("merge", as_parts(scratch, {(scratch / "p1").string(), (scratch / "p2").string()}), scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, part1 + part2);
}

TEST(Merge, RefusesPartsThatDoNotBelongTogether) {
    ScratchDir scratch;
    const std::string bad_dir = (scratch / "no_such_dir" / "out.txt").string();
    write_file(scratch / "cut_short.txt", read_file(fixture("results_part2.txt")) + "GENE99\t1.2");
    const std::string copy = (scratch / "copy.txt").string();
    write_file(copy, read_file(fixture("results_part1.txt")));
    struct Case {
        const char* label;
        std::vector<std::string> files;  // given as parts 1 to N
        std::string message;             // PART<k> for the k-th part's name
        std::vector<std::string> options = {};
    };
    const std::vector<Case> cases = {
        {"other trait names", {fixture("results_part1.txt"), fixture("results_other_header.txt")},
         "Error: the header lines of 'PART2' differ from those of 'PART1'.\n"},
        {"results joined to a log", {fixture("results_part1.txt"), fixture("log_part2.txt")},
         "Error: the header lines of 'PART2' differ from those of 'PART1'.\n"},
        {"results joined to a detail file", {fixture("results_part1.txt"), fixture("detail_part3.txt")},
         "Error: 'PART2' is a detail file (no header lines) but 'PART1' is a results or log file (two header "
         "lines).\n"},
        {"empty part among results", {fixture("results_part1.txt"), fixture("detail_part2.txt")},
         "Error: 'PART2' is empty but 'PART1' is a results or log file (two header lines).\n"},
        {"missing part", {fixture("results_part1.txt"), fixture("results_part9.txt")},
         "Error: cannot read 'PART2'.\n"},
        {"part cut off inside a row",
         {fixture("results_part1.txt"), (scratch / "cut_short.txt").string(), fixture("results_part3.txt")},
         "Error: 'PART2' does not end with a line end; the part may be incomplete.\n"},
        {"unwritable output", {fixture("results_part1.txt")},
         "Error: cannot create '" + bad_dir + "': No such file or directory.\n", {"-o", bad_dir}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<std::string> parts = as_parts(scratch, c.files);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), parts.begin(), parts.end());
        std::string message = c.message;
        for (std::size_t k = parts.size(); k >= 1; --k) {
            const std::string tag = "PART" + std::to_string(k);
            for (std::size_t at = message.find(tag); at != std::string::npos; at = message.find(tag))
                message.replace(at, tag.size(), parts[k - 1]);
        }
        const ToolRun run = run_tool("merge", args, scratch);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, message);
        EXPECT_EQ(run.out, "");
    }
    // An output that is one of the parts is refused before any part is read,
    // and the part is left alone.
    const ToolRun run = run_tool("merge", {"-o", copy, copy, fixture("results_part2.txt")}, scratch);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: the output file '" + copy + "' is also one of the files to merge.\n");
    EXPECT_EQ(read_file(copy), read_file(fixture("results_part1.txt")));
}

// A refused set of parts leaves no half-merged file behind, and OUT as it was.
TEST(Merge, FailureRemovesThePartialOutput) {
    ScratchDir scratch;
    const auto out_file = scratch / "merged.txt";
    std::vector<std::string> args = as_parts(scratch, {fixture("results_part1.txt"), fixture("results_part2.txt"),
                                                       fixture("results_other_header.txt")});
    args.insert(args.begin(), {"-o", out_file.string()});
    const ToolRun run = run_tool("merge", args, scratch);
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(std::filesystem::exists(out_file));
    EXPECT_FALSE(std::filesystem::exists(out_file.string() + ".part"));
    write_file(out_file, "an earlier merge\n");
    EXPECT_EQ(run_tool("merge", args, scratch).status, 1);
    EXPECT_EQ(read_file(out_file), "an earlier merge\n");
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
    // Parts whose records put them in order, the files of other parts: the
    // gene order still gives them away.
    const std::vector<std::string> results =
        as_parts(scratch, {fixture("results_part2.txt"), fixture("results_part1.txt"), fixture("results_part3.txt")});
    const std::vector<std::string> log =
        as_parts(scratch, {fixture("log_part1.txt"), fixture("log_part2.txt"), fixture("log_part2.txt")});
    const std::vector<std::string> detail =
        as_parts(scratch, {fixture("detail_part3.txt"), fixture("detail_part2.txt"), fixture("detail_part1.txt")});
    const std::vector<std::string> tables = as_parts(scratch, {table2, table1});
    const std::vector<Case> cases = {
        {"results", results, refused(results[1], "GENE0", results[0], "GENE5")},
        {"log, a part twice", log, refused(log[2], "GENE2", log[1], "GENE5")},
        {"detail, past an empty part", detail, refused(detail[2], "GENE0", detail[0], "GENE2")},
        {"table", tables, refused(tables[1], "G1", tables[0], "G2")},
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
    const ToolRun variants = run_tool("merge", as_parts(scratch, {variants1, variants2}), scratch);
    EXPECT_EQ(variants.status, 0) << variants.err;
    EXPECT_EQ(variants.out, read_file(variants1) + read_file(variants2).substr(table_header.size()));
}

// The parts of a split run (-chunk K/3) record their completion beside their
// files, and merge joins them only as the whole set, in order: a part
// missing, a part without its record (one that did not finish), a file that
// lost a whole row after its part finished, or parts of two splits are
// refused with the part named, before anything is written.
TEST(Merge, RefusesAnIncompleteSplitRun) {
    ScratchDir scratch;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(TINDLE_FIXTURES) + "/reference/studies/tds"))
        std::filesystem::copy_file(entry.path(), scratch / entry.path().filename().string());
    const std::string options = "-burden T1 -method LS";
    ASSERT_EQ(run_program(scratch, options), 0) << read_file(scratch / "console.txt");
    std::vector<std::string> out;
    for (int k = 1; k <= 3; ++k) {
        const std::string name = "out" + std::to_string(k) + ".txt";
        ASSERT_EQ(run_program(scratch, options + " -chunk " + std::to_string(k) + "/3 -ofile " + name +
                                           " -table table" + std::to_string(k) + ".gz"),
                  0);
        out.push_back((scratch / name).string());
        const std::string text = read_file(out.back());
        EXPECT_EQ(read_file(out.back() + ".done"),
                  "#tindleharrow part record\npart\t" + std::to_string(k) + "\nparts\t3\nlines\t" +
                      std::to_string(std::count(text.begin(), text.end(), '\n')) + "\n");
        const std::string table = read_any(scratch / ("table" + std::to_string(k) + ".gz"));
        EXPECT_EQ(read_file(scratch / ("table" + std::to_string(k) + ".gz.done")),
                  "#tindleharrow part record\npart\t" + std::to_string(k) + "\nparts\t3\nlines\t" +
                      std::to_string(std::count(table.begin(), table.end(), '\n')) + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(scratch / "output.txt.done"));  // a whole run writes no record
    ASSERT_EQ(run_program(scratch, options + " -chunk 2/2 -ofile other2.txt"), 0);
    const std::string other = (scratch / "other2.txt").string();

    const std::string unrecorded = (scratch / "unrecorded2.txt").string();
    std::filesystem::copy_file(out[1], unrecorded);
    const std::string cut = (scratch / "cut2.txt").string();
    const std::string part2 = read_file(out[1]);
    write_file(cut, part2.substr(0, part2.rfind('\n', part2.size() - 2) + 1));
    std::filesystem::copy_file(out[1] + ".done", cut + ".done");
    const long lines2 = static_cast<long>(std::count(part2.begin(), part2.end(), '\n'));

    const ToolRun whole = run_tool("merge", out, scratch);
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.out, read_file(scratch / "output.txt"));

    struct Case {
        const char* label;
        std::vector<std::string> parts;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a part missing", {out[0], out[2]}, "Error: part 2 of 3 is missing: '" + out[2] + "' is part 3.\n"},
        {"the last part missing", {out[0], out[1]},
         "Error: part 3 of 3 is missing: the last file given, '" + out[1] + "', is part 2.\n"},
        {"a part twice", {out[0], out[1], out[1], out[2]},
         "Error: '" + out[1] + "' is part 2 of 3 but comes in place 3; give each part once, in part order.\n"},
        {"a part without its record", {out[0], unrecorded, out[2]},
         "Error: '" + unrecorded + "' has no completion record '" + unrecorded +
             ".done': its part did not finish, or it is not a file of a part of a split run (-chunk K/N).\n"},
        {"a part cut after a whole row", {out[0], cut, out[2]},
         "Error: '" + cut + "' has " + std::to_string(lines2 - 1) + " lines, but its completion record says " +
             std::to_string(lines2) + "; the file is incomplete or was changed after its part finished.\n"},
        {"parts of two splits", {out[0], other},
         "Error: '" + other + "' is part 2 of 2, but '" + out[0] + "' is part 1 of 3; the parts come from different "
         "splits.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ToolRun run = run_tool("merge", c.parts, scratch);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
}

// merge -o writes a regular file or a new name only, and never removes or
// truncates what it did not create: a device or a symbolic link is refused
// before anything is read, and the file a link points to stays as it was.
TEST(Merge, WritesOnlyRegularFilesOrNewNames) {
    ScratchDir scratch;
    const std::vector<std::string> parts =
        as_parts(scratch, {fixture("results_part1.txt"), fixture("results_part2.txt"), fixture("results_part3.txt")});
    write_file(scratch / "target.txt", "kept\n");
    std::filesystem::create_symlink(scratch / "target.txt", scratch / "link.txt");
    struct Case {
        std::string out, message;
    };
    const std::string link = (scratch / "link.txt").string();
    const Case cases[] = {
        {"/dev/null", "Error: the output file '/dev/null' is not a regular file; name a regular file or a new one.\n"},
        {link, "Error: the output file '" + link + "' is a symbolic link; name the file itself or a new file.\n"},
        {scratch.path().string(), "Error: the output file '" + scratch.path().string() +
                                      "' is not a regular file; name a regular file or a new one.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args = {"-o", c.out};
        args.insert(args.end(), parts.begin(), parts.end());
        const ToolRun run = run_tool("merge", args, scratch);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message);
    }
    EXPECT_EQ(read_file(scratch / "target.txt"), "kept\n");
    EXPECT_TRUE(std::filesystem::is_symlink(scratch / "link.txt"));
    EXPECT_TRUE(std::filesystem::exists("/dev/null"));
}
