// The completion record of a part: written beside its file through the
// unfinished name, read back exactly, and anything else under its name
// refused.
#include "base/part_record.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/errors.h"
#include "support/temp_files.h"

TEST(PartRecord, WrittenBesideItsFileAndReadBack) {
    ScratchDir dir;
    const std::string path = dir.file("output.txt");
    EXPECT_FALSE(readPartRecord(path));
    writePartRecord(path, PartRecord{2, 4, 57});
    EXPECT_EQ(readWholeFile(path + ".done"), "#tindleharrow part record\npart\t2\nparts\t4\nlines\t57\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".done.part"));
    const auto record = readPartRecord(path);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->part, 2);
    EXPECT_EQ(record->parts, 4);
    EXPECT_EQ(record->lines, 57);
}

TEST(PartRecord, AnythingElseUnderTheNameIsRefused) {
    ScratchDir dir;
    const std::string path = dir.file("output.txt");
    const std::string good = partRecordText(PartRecord{1, 3, 12});
    const std::string cases[] = {
        "",
        "part\t1\nparts\t3\nlines\t12\n",                                  // no first line
        good.substr(0, good.size() - 1),                                   // cut before its last line end
        good + "x\n",                                                      // more after it
        "#tindleharrow part record\npart\t4\nparts\t3\nlines\t12\n",        // part beyond the parts
        "#tindleharrow part record\npart\t0\nparts\t3\nlines\t12\n",        // no part 0
        "#tindleharrow part record\npart\t1\nparts\t3\nlines\t-1\n",        // not a count
        "#tindleharrow part record\nparts\t3\npart\t1\nlines\t12\n",        // another order
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        dir.write("output.txt.done", text);
        try {
            readPartRecord(path);
            ADD_FAILURE() << "read";
        } catch (const FatalError& e) {
            EXPECT_EQ(std::string(e.what()), "Error: '" + path + ".done' is not a completion record of a part; it "
                                             "should hold \"#tindleharrow part record\" and the lines part, parts and lines.");
        }
    }
}
