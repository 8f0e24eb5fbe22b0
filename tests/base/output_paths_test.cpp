// The output names checked before anything is read: the same file through
// "./", a symbolic or a hard link, an output's unfinished name and its
// completion record all count; folders must exist; only regular files or new
// names are written (devices and pipes directly where a program allows it).
#include "base/output_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include "base/errors.h"
#include "support/temp_files.h"

namespace {

namespace fs = std::filesystem;

// One call of checkOutputPaths: the outputs to check, the rules to check them under and the exact
// message expected, with an empty message meaning the outputs pass; label only names the case in a
// failure trace.
struct Case {
    const char* label;
    std::vector<OutputName> outputs;
    OutputRules rules;
    std::string message;  // "" when the outputs pass; DIR stands for the scratch folder
};

// Replaces every "DIR" with the scratch folder path and resumes the search after the inserted
// text, so a folder path holding "DIR" is not replaced again; "-ofile 'DIR/sub'" with "/tmp/x"
// becomes "-ofile '/tmp/x/sub'".
std::string withDir(std::string text, const std::string& dir) {
    for (std::size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at + dir.size()))
        text.replace(at, 3, dir);
    return text;
}

}  // namespace

TEST(OutputPaths, EachOutputAgainstTheInputsAndTheOtherOutputs) {
    ScratchDir scratch;
    const std::string d = scratch.path().string();
    scratch.write("pheno.txt", "y\n1\n");
    scratch.write("old.txt", "old\n");
    scratch.write("w.txt.part", "G\tv1\t1\n");
    // The input list names plink, a symbolic link to pheno.txt, so pheno.txt itself must be
    // recognized as the input of -pfile_seq; phard shares its file as a hard link.
    fs::create_symlink(d + "/pheno.txt", d + "/plink");
    fs::create_hard_link(d + "/pheno.txt", d + "/phard");
    fs::create_directory(d + "/sub");
    // geno.txt is never created, so the case of sub/../geno.txt can only match it by spelling, not
    // by an existing file; w.txt.part exists so that an output w.txt, whose unfinished name it is,
    // meets an input.
    const std::vector<InputName> inputs = {{d + "/plink", "the input file of -pfile_seq"},
                                           {d + "/geno.txt", "the input file of -gfile"},
                                           {d + "/w.txt.part", "the input file of -wfile"}};
    // The cases show the second flag makes ".done" completion records count as taken names and the
    // first lets devices such as /dev/null be written.
    const OutputRules plain{}, records{false, true}, streams{true, false};
    const Case cases[] = {
        {"new names and a file to replace", {{d + "/out.txt", "-ofile"}, {d + "/old.txt", "-msglog"}}, plain, ""},
        {"the input through its link", {{d + "/pheno.txt", "-ofile"}}, plain,
         "Error: -ofile 'DIR/pheno.txt' is the input file of -pfile_seq."},
        {"a hard link of the input", {{d + "/phard", "-msglog"}}, plain,
         "Error: -msglog 'DIR/phard' is the input file of -pfile_seq."},
        {"an input that does not exist yet, spelled another way", {{d + "/sub/../geno.txt", "-table"}}, plain,
         "Error: -table 'DIR/sub/../geno.txt' is the input file of -gfile."},
        {"two outputs of one new name", {{d + "/o.txt", "-ofile"}, {d + "/./o.txt", "-table"}}, plain,
         "Error: -table 'DIR/./o.txt' is also the file of -ofile."},
        {"an output on another's unfinished name", {{d + "/o.txt", "-ofile"}, {d + "/o.txt.part", "-table"}}, plain,
         "Error: -table 'DIR/o.txt.part' is also the unfinished file of -ofile."},
        {"an unfinished name on an input", {{d + "/w.txt", "-ofile"}}, plain,
         "Error: the unfinished file 'DIR/w.txt.part' of -ofile is the input file of -wfile."},
        {"an output on another's completion record", {{d + "/o.txt", "-ofile"}, {d + "/o.txt.done", "-table"}},
         records, "Error: -table 'DIR/o.txt.done' is also the completion record of -ofile."},
        {"records only for parts", {{d + "/o.txt", "-ofile"}, {d + "/o.txt.done", "-table"}}, plain, ""},
        {"a missing folder", {{d + "/nodir/out.txt", "-ofile"}}, plain,
         "Error: cannot create 'DIR/nodir/out.txt': No such file or directory."},
        {"a file as folder", {{d + "/old.txt/out.txt", "-ofile"}}, plain,
         "Error: cannot create 'DIR/old.txt/out.txt': Not a directory."},
        {"a folder", {{d + "/sub", "-ofile"}}, plain,
         "Error: -ofile 'DIR/sub' is not a regular file; name a regular file or a new one."},
        {"a symbolic link", {{d + "/plink", "-ofile"}}, plain,
         "Error: -ofile 'DIR/plink' is a symbolic link; name the file itself or a new file."},
        {"a device where streams are refused", {{"/dev/null", "the output file"}}, plain,
         "Error: the output file '/dev/null' is not a regular file; name a regular file or a new one."},
        {"devices where streams are written", {{"/dev/null", "-ofile"}, {"/dev/null", "-msglog"}}, streams, ""},
        {"no name", {{"", "-ofile"}}, plain, "Error: -ofile needs a file name."},
    };
    // Each case is checked alone against the same inputs; the message stays empty when nothing is
    // thrown, so an empty expected message means the outputs pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string message;
        try {
            checkOutputPaths(inputs, c.outputs, c.rules);
        } catch (const FatalError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, withDir(c.message, d));
    }
    // Nothing was created or changed.
    EXPECT_EQ(readWholeFile(d + "/old.txt"), "old\n");
    // out.txt was named by the first case, which passed, so its absence shows the check only
    // inspects names and creates nothing.
    EXPECT_FALSE(fs::exists(d + "/out.txt"));
}

TEST(OutputPaths, AFolderOrFileThatCannotBeWritten) {
    // The superuser is not bound by permission bits, so neither path would fail and the test would
    // prove nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    ScratchDir scratch;
    const std::string d = scratch.path().string();
    fs::create_directory(d + "/ro");
    scratch.write("locked.txt", "keep\n");
    // ro keeps read and execute but loses write, so no new file can be created in it; locked.txt
    // loses write, so it cannot be opened for writing.
    fs::permissions(d + "/ro", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(d + "/locked.txt", fs::perms::owner_read);
    for (const std::string& path : {d + "/ro/out.txt", d + "/locked.txt"}) {
        try {
            // No inputs are given, so only the write permission can make the call throw; a call
            // that returns is a failure.
            checkOutputPaths({}, {{path, "-ofile"}}, OutputRules{});
            ADD_FAILURE() << path;
        } catch (const FatalError& e) {
            EXPECT_EQ(std::string(e.what()), "Error: cannot create '" + path + "': Permission denied.");
        }
    }
    // Gives the owner write permission on ro again; without it the entries of the folder could not
    // be removed.
    fs::permissions(d + "/ro", fs::perms::owner_all);
}
