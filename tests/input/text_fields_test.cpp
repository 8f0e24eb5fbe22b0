/*
 * Tests for the text-field helpers: parseNumber must accept exactly the decimal numbers strtod
 * reads, with strtod's value, and leave its output alone otherwise. splitTabs cuts at every single
 * tab and replaces its output. The three reader messages must match the texts shown word for word.
 */
#include "input/text_fields.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(ParseNumber, AcceptsDecimalNumbersWithTheValueOfStrtod) {
    // 1e-400 is accepted although it underflows, with strtod's value, while 1e999 further down
    // overflows and is refused.
    const char* good[] = {"0", "7", "-999", "1.5", "-0.25", "+3", ".5", "5.", "1e3", "1E-3", "-2.5e+10",
                          "0.1", "123456789.123456789", "4.9e-324", "1e-400", "1.7976931348623157e308"};
    for (const char* text : good) {
        double v = -1.0;
        EXPECT_TRUE(parseNumber(text, v)) << text;
        EXPECT_EQ(v, std::strtod(text, nullptr)) << text;
    }
}

TEST(ParseNumber, RefusesEverythingElse) {
    const char* bad[] = {"", "1,5", "abc", "nan", "NaN", "inf", "-inf", "0x1A", " 1", "1 ", "1e", "e5", "--1",
                         "+-1", "1.2.3", "-", "+", ".", "1e999", "NA", "12a"};
    for (const char* text : bad) {
        double v = 42.0;
        EXPECT_FALSE(parseNumber(text, v)) << "'" << text << "'";
        // A refused text leaves the output at its old value, 42 here.
        EXPECT_EQ(v, 42.0) << text;
    }
}

TEST(SplitTabs, SingleTabsSeparateAndCarriageReturnIsDropped) {
    std::vector<std::string_view> f;
    // The doubled tab gives an empty third field, and the trailing carriage return is not part of
    // "c".
    splitTabs("a\tb\t\tc\r", f);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0], "a");
    EXPECT_EQ(f[2], "");
    EXPECT_EQ(f[3], "c");
    // The earlier four fields are gone, so the output is replaced rather than appended to; an
    // empty line is one empty field.
    splitTabs("", f);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0], "");
    // A space does not split, and a trailing tab adds an empty last field.
    splitTabs("x y\t", f);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0], "x y");
}

TEST(ReaderMessages, AreThePrograms) {
    EXPECT_EQ(notANumberMessage(3, 2, "f.txt", "1,5"), "fail\nError: line 3, column 2 of 'f.txt': '1,5' is not a number.");
    EXPECT_EQ(fieldCountMessage(4, "g.txt", 3, 5), "fail\nError: line 4 of 'g.txt' has 3 fields, but its first line has 5.");
    EXPECT_EQ(emptyFileMessage("m.txt"), "fail\nError: 'm.txt' is empty.");
}
