// Whole runs asked to write over one of their inputs, over one another's
// files or into a folder that is not there: each stops before it reads any
// input (the detail files once the phenotype header has named the traits),
// with a message naming the option, the file and the reason; no input is
// changed and no file is left behind.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "support/temp_files.h"

namespace {

namespace fs = std::filesystem;

// Each case copies this folder into a fresh scratch folder, so no case sees the files, links or
// leftovers of another.
const std::string kStudy = std::string(TINDLE_FIXTURES) + "/app/trouble";
const std::string kStop = "\nTindleharrow was stopped due to error(s) listed above.\n\n";
const char* const kInputs[] = {"pheno_seq.txt", "pheno_nonseq.txt", "geno.txt", "mapping.txt"};

// Collects the bare names of the entries directly in the folder, not in subfolders. A set makes
// the before and after comparison independent of directory order.
std::set<std::string> namesIn(const ScratchDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    return names;
}

// Replaces the header line of the phenotype file.
void header(const ScratchDir& dir, const std::string& line) {
    // The caller's line must not end in a newline: the kept remainder starts at the old header's
    // own '\n'. For example, header(d, "y\tsec1\tsec1\tsex") swaps only the first line and keeps
    // every data line. The file must hold at least one newline.
    const std::string text = readWholeFile(dir.file("pheno_seq.txt"));
    dir.write("pheno_seq.txt", line + text.substr(text.find('\n')));
}

// One refused run: the arguments after the binary, the whole error line expected just before the
// stop text, and an optional change to the copied study.
struct Case {
    const char* label;
    std::string args;
    std::string message;
    // It runs after the copy and before the snapshot, so the links and rewritten headers it makes
    // count as part of the folder "as it was".
    std::function<void(const ScratchDir&)> setUp = nullptr;
    bool afterHeader = false;  // the detail files, checked once the traits are named
};

}  // namespace

// Both prefixes end in a space so that each case's own options can follow directly.
TEST(RunPaths, OutputsThatWouldOverwriteAnInputOrEachOtherStopTheRunFirst) {
    const std::string t1 = "-nsec 1 -burden T1 ";
    const std::string skat = "-nsec 1 -burden SKAT ";
    const Case cases[] = {
        {"results over the phenotype file", t1 + "-ofile pheno_seq.txt",
         "Error: -ofile 'pheno_seq.txt' is the input file of -pfile_seq."},
        {"log over the mapping file", t1 + "-msglog mapping.txt", "Error: -msglog 'mapping.txt' is the input file of -mfile."},
        {"table over the genotype file", t1 + "-table geno.txt", "Error: -table 'geno.txt' is the input file of -gfile."},
        {"through ./", t1 + "-meta ./pheno_nonseq.txt",
         "Error: -meta './pheno_nonseq.txt' is the input file of -pfile_nonseq."},
        {"through a hard link", t1 + "-ofile copy.txt", "Error: -ofile 'copy.txt' is the input file of -gfile.",
         [](const ScratchDir& d) { fs::create_hard_link(d.file("geno.txt"), d.file("copy.txt")); }},
        {"an input through a symbolic link", t1 + "-pfile_seq link.txt -ofile pheno_seq.txt",
         "Error: -ofile 'pheno_seq.txt' is the input file of -pfile_seq.",
         [](const ScratchDir& d) { fs::create_symlink(d.file("pheno_seq.txt"), d.file("link.txt")); }},
        {"results and table of one name", t1 + "-ofile o.txt -table o.txt", "Error: -table 'o.txt' is also the file of -ofile."},
        {"the results file's unfinished name", t1 + "-meta output.txt.part",
         "Error: -meta 'output.txt.part' is also the unfinished file of -ofile."},
        {"a part's completion record", t1 + "-chunk 1/2 -table log.out.done",
         "Error: -table 'log.out.done' is also the completion record of -msglog."},
        {"a missing folder", t1 + "-ofile nodir/out.txt", "Error: cannot create 'nodir/out.txt': No such file or directory."},
        {"a folder", t1 + "-msglog .", "Error: -msglog '.' is not a regular file; name a regular file or a new one."},
        {"a trait without a name", skat, "Error: secondary trait 1 of 'pheno_seq.txt' has no name; its detail file "
                                        "would be the results file 'output.txt' itself.",
         [](const ScratchDir& d) { header(d, "y\t\tage\tsex"); }, true},
        {"two traits of one name", "-nsec 2 -burden VT -ofile res",
         "Error: secondary traits 1 and 2 of 'pheno_seq.txt' would share the detail file 'ressec1'; give them names "
         "of their own.",
         [](const ScratchDir& d) { header(d, "y\tsec1\tsec1\tsex"); }, true},
        {"a detail file over an input", skat + "-ofile geno",
         "Error: the detail file of secondary trait 1 'geno.txt' is the input file of -gfile.",
         [](const ScratchDir& d) { header(d, "y\t.txt\tage\tsex"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.copyFrom(kStudy);
        if (c.setUp) c.setUp(dir);
        // The names and contents before the run. A file that the run creates, truncates or writes
        // through a link then shows up as a difference in the map.
        std::map<std::string, std::string> before;
        for (const std::string& name : namesIn(dir)) before[name] = readWholeFile(dir.file(name));

        // The console goes to a sibling of the scratch folder, "../<name>.console". Written inside
        // the folder, it would be a new file and fail the comparison of names.
        const std::string command = "cd '" + dir.path().string() + "' && '" + std::string(TINDLE_BINARY) + "' " +
                                    c.args + " > ../" + dir.path().filename().string() + ".console 2>&1";
        const int raw = std::system(command.c_str());
        // The same sibling path as the redirection above, built from the folder's own path. It is
        // removed once read so that it does not pile up next to the scratch folders.
        const std::string console = dir.path().string() + ".console";
        const std::string out = readWholeFile(console);
        fs::remove(console);
        // A run ended by a signal counts as -1, never as the expected 1.
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
        // The message must be a whole line that the stop text follows at once, so no other output
        // may come between the refusal and the stop.
        EXPECT_NE(out.find("\n" + c.message + "\n" + kStop), std::string::npos) << out;
        // Before any input, or right after the phenotype file.
        EXPECT_EQ(out.find("GENOTYPE"), std::string::npos) << out;
        // Cases flagged afterHeader must have reached the phenotype stage before stopping; every
        // other case must stop before it.
        EXPECT_EQ(out.find("PHENOTYPE FILE") != std::string::npos, c.afterHeader) << out;
        // Every file as it was, and no other.
        std::map<std::string, std::string> after;
        for (const std::string& name : namesIn(dir)) after[name] = readWholeFile(dir.file(name));
        // Map equality checks that no name is added or lost and that every content is unchanged.
        EXPECT_EQ(after, before);
    }
}
