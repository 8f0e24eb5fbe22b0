// A file under its unfinished name until it is complete: the final name keeps
// what it held until the rename, a second writer of the same name is refused
// while the first holds it, an unfinished file left by a stopped writer is
// taken over, and a writer that stops leaves its unfinished file (none when
// it wrote nothing).
#include "base/unfinished_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/errors.h"
#include "support/temp_files.h"

namespace {

namespace fs = std::filesystem;

// Runs the action and returns the text of the FatalError it throws, or "" when it returns; any
// other exception passes through.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const FatalError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(UnfinishedFile, FinalNameKeepsItsFileUntilTheRename) {
    // Runs once on a new name and once over an existing file, whose content must stay readable
    // under the final name until the rename.
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "replacing a file" : "a new name");
        ScratchDir dir;
        const std::string path = dir.file("out.txt");
        if (existing) dir.write("out.txt", "old\n");
        UnfinishedFile file(path);
        EXPECT_EQ(file.unfinishedPath(), path + ".part");
        file.write("row 1\n");
        file.write(std::string("row 2\n"));
        EXPECT_EQ(readWholeFile(path + ".part"), "row 1\nrow 2\n");
        // complete() leaves the final name as it was, absent or holding "old", and publish() then
        // renames the unfinished file over it.
        file.complete();
        EXPECT_EQ(fs::exists(path), existing);
        if (existing) {
            EXPECT_EQ(readWholeFile(path), "old\n");
        }
        file.publish();
        EXPECT_EQ(readWholeFile(path), "row 1\nrow 2\n");
        EXPECT_FALSE(fs::exists(path + ".part"));
        // After publishing, the writer takes no more rows, and the error names the final path
        // rather than the unfinished one.
        EXPECT_EQ(messageOf([&] { file.write("late\n"); }), "Error: cannot write '" + path + "'.");
    }
}

TEST(UnfinishedFile, ASecondWriterOfTheNameIsRefusedWhileTheFirstHoldsIt) {
    ScratchDir dir;
    const std::string path = dir.file("out.txt");
    const std::string inUse = "Error: cannot create '" + path +
                              "': another run is writing it (its unfinished file '" + path + ".part' is in use).";
    {
        UnfinishedFile first(path);
        first.write("first\n");
        // Building a second writer on the same path while the first is alive throws, and the
        // first's unfinished file keeps its rows.
        EXPECT_EQ(messageOf([&] { UnfinishedFile second(path); }), inUse);
        EXPECT_EQ(readWholeFile(path + ".part"), "first\n");
        // finish() both completes and publishes, which the final name holding "first\n" afterwards
        // shows.
        first.finish();
    }
    // Once the first has finished, the name is free again.
    UnfinishedFile third(path);
    third.write("third\n");
    // The third writer has claimed the name, yet the final name keeps the first writer's rows
    // until the third finishes.
    EXPECT_EQ(readWholeFile(path), "first\n");
    third.finish();
    EXPECT_EQ(readWholeFile(path), "third\n");
}

TEST(UnfinishedFile, AStoppedWritersFileIsTakenOverAndEmptied) {
    ScratchDir dir;
    const std::string path = dir.file("out.txt");
    dir.write("out.txt.part", "rows of a run that was killed\n");
    // A leftover unfinished file held by no live writer is taken over and emptied when the writer
    // is built.
    UnfinishedFile file(path);
    EXPECT_EQ(readWholeFile(path + ".part"), "");
    file.write("new\n");
    file.finish();
    EXPECT_EQ(readWholeFile(path), "new\n");
}

TEST(UnfinishedFile, AWriterThatStopsLeavesWhatItWroteUnderTheUnfinishedName) {
    ScratchDir dir;
    const std::string path = dir.file("out.txt");
    dir.write("out.txt", "old\n");
    {
        UnfinishedFile file(path);
        file.write("half\n");
    }
    // Leaving scope without finishing keeps the final name as it was and leaves the written rows
    // under the unfinished name.
    EXPECT_EQ(readWholeFile(path), "old\n");
    EXPECT_EQ(readWholeFile(path + ".part"), "half\n");
    {
        UnfinishedFile nothing(dir.file("empty.txt"));
    }
    // A writer that wrote nothing leaves neither name behind.
    EXPECT_FALSE(fs::exists(dir.file("empty.txt.part")));
    EXPECT_FALSE(fs::exists(dir.file("empty.txt")));
    {
        UnfinishedFile discarded(path);
        discarded.write("given up\n");
        // discard() removes the unfinished file and leaves the final name as it was.
        discarded.discard();
    }
    EXPECT_FALSE(fs::exists(path + ".part"));
    EXPECT_EQ(readWholeFile(path), "old\n");
}

TEST(UnfinishedFile, NamesThatCannotBeClaimed) {
    ScratchDir dir;
    fs::create_directory(dir.path() / "folder.part");
    // link.part is a symbolic link to a file that does not exist, so claiming it by following the
    // link would create target.
    fs::create_symlink(dir.file("target"), dir.path() / "link.part");
    struct Case {
        std::string path, message;
    };
    const Case cases[] = {
        {dir.file("nodir/out.txt"), "Error: cannot create '" + dir.file("nodir/out.txt") + "': No such file or directory."},
        {dir.file("folder"), "Error: cannot create '" + dir.file("folder") + "': its unfinished name '" +
                                 dir.file("folder.part") + "' is taken by something that is not a regular file."},
        {dir.file("link"), "Error: cannot create '" + dir.file("link") + "': its unfinished name '" +
                               dir.file("link.part") + "' is taken by something that is not a regular file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(messageOf([&] { UnfinishedFile file(c.path); }), c.message);
    }
    // target is still absent, so building the writer did not follow the link at link.part.
    EXPECT_FALSE(fs::exists(dir.file("target")));
}
