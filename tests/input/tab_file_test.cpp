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

// The checks every tabular file shares: a NUL byte stops with its field, a
// first data line of space-separated words is told to use tabs (after a
// header line when the file has one), and a field that may be missing takes
// both missing codes while an empty one is told to write NA.
TEST(TabFile, NulBytesSpacesAndMissingValues) {
    using namespace std::string_literals;
    ScratchDir dir;
    const std::string f = dir.file("t.txt");
    auto readAs = [&](const std::string& content, FirstLine first) -> std::string {
        dir.write("t.txt", content);
        try {
            TabFile tab(f, "cannot open", first);
            while (tab.next())
                if (tab.lineNumber() > 1 && tab.fieldCount() > 1) tab.value(tab.fields()[1], 1);
        } catch (const FatalError& e) {
            return e.what();
        }
        return "";
    };
    const std::string spaces = "has no tab but spaces; fields must be separated by tabs.";
    struct Case {
        std::string content;
        FirstLine first;
        std::string message;
    } cases[] = {
        {"a\tb\nx\tNA\ny\t-999\nz\t2\n", FirstLine::Data, ""},
        {"a\tb\nx\t\n", FirstLine::Data,
         "fail\nError: line 2, column 2 of '" + f + "': '' is not a number.\nThe field is empty; write NA for a missing value."},
        {"a\tb\nx\t1\0\n"s, FirstLine::Data, "fail\nError: line 2, column 2 of '" + f + "': '1\\0' holds a NUL byte."},
        {"a b\n", FirstLine::Data, "fail\nError: line 1 of '" + f + "' " + spaces},
        {"a b\n1\n", FirstLine::Header, ""},
        {"a\n1 2\n", FirstLine::Header, "fail\nError: line 2 of '" + f + "' " + spaces},
        // One word with blanks around it is no list of words.
        {" a \n", FirstLine::Data, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(readAs(c.content, c.first), c.message) << c.content;
}
