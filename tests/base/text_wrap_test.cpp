#include "base/text_wrap.h"

#include <gtest/gtest.h>

TEST(TextWrap, WordsFillLinesUpToTheWidth) {
    struct Case {
        const char* lead;
        const char* text;
        const char* expected;
    };
    const WrapLayout layout{6, 16};  // ten characters of text per line
    const Case cases[] = {
        // a word that reaches the width exactly stays on the line
        {"  -a", "one two ab", "  -a  one two ab\n"},
        {"  -a", "one two abc", "  -a  one two\n      abc\n"},
        // a newline ends the line; a word longer than a line stands alone
        {"  -a", "one\ntwo", "  -a  one\n      two\n"},
        {"  -a", "x abcdefghijkl y", "  -a  x\n      abcdefghijkl\n      y\n"},
        // a lead as long as the column is followed by the text at once
        {"  -long", "a", "  -longa\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(wrapWords(c.lead, c.text, layout), c.expected) << c.text;
}

TEST(TextWrap, ItemsJoinedWithTheirOwnLastSeparator) {
    EXPECT_EQ(joinItems({"A", "B", "C"}, ", ", " or "), "A, B or C");
    EXPECT_EQ(joinItems({"A", "B"}, ", ", " and "), "A and B");
    EXPECT_EQ(joinItems({"A"}, ", ", " or "), "A");
    EXPECT_EQ(joinItems({}, ", ", " or "), "");
}
