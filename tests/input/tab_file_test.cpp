#include "input/tab_file.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "support/temp_files.h"

namespace {

// Reads every line, taking column 1 as a number from the second line on;
// returns the error message, or "" when the file was read through.
std::string readAll(const std::string& path) {
    try {
        TabFile tab(path, "cannot open");
        while (tab.next())
            if (tab.lineNumber() > 1) tab.number(1);
        tab.requireLines();
    } catch (const FatalError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(TabFile, SharedChecksOfTheTabularReaders) {
    ScratchDir dir;
    const std::string f = dir.file("t.txt");
    struct Case {
        const char* content;
        std::string message;
    } cases[] = {
        {"id\tx\na\t1\r\nb\t2\n", ""},
        {"", "fail\nError: '" + f + "' is empty."},
        {"id\tx\na\t1\tz\n", "fail\nError: line 2 of '" + f + "' has 3 fields, but its first line has 2."},
        {"id\tx\na\t1\nb\tNA\n", "fail\nError: line 3, column 2 of '" + f + "': 'NA' is not a number."},
    };
    for (const Case& c : cases) {
        dir.write("t.txt", c.content);
        EXPECT_EQ(readAll(f), c.message) << c.content;
    }
    EXPECT_EQ(readAll(dir.file("missing.txt")), "cannot open");
}

TEST(TabFile, FieldsAndOffsetsOfEachLine) {
    ScratchDir dir;
    TabFile tab(dir.write("t.txt", "g\tv\n10\t20\n"), "cannot open");
    ASSERT_TRUE(tab.next());
    EXPECT_EQ(tab.firstCount(), 2);
    EXPECT_EQ(tab.offset(), 0);
    ASSERT_TRUE(tab.next());
    EXPECT_EQ(tab.fields()[0], "10");
    EXPECT_EQ(tab.number(1), 20.0);
    EXPECT_EQ(tab.offset(), 4);
    EXPECT_FALSE(tab.next());
}
