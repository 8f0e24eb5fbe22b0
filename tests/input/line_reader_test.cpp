/*
 * Tests LineReader, which hands back each line without its newline, together with the byte offset
 * where that line starts and its 1-based line number. The second test checks that offsets stay
 * exact when lines cross buffer reloads.
 */
#include "input/line_reader.h"

#include <gtest/gtest.h>

#include "support/temp_files.h"

namespace {

// One line as read, with the offset and number the reader reported for it.
struct Line {
    std::string text;
    std::int64_t offset;
    int number;
};

std::vector<Line> readAll(const std::string& path) {
    LineReader reader(path);
    std::vector<Line> lines;
    std::string_view line;
    while (reader.next(line)) lines.push_back({std::string(line), reader.offset(), reader.lineNumber()});
    return lines;
}

}  // namespace

TEST(LineReader, LinesOffsetsAndTheLastLineWithoutNewline) {
    ScratchDir dir;
    // The offsets 0, 3, 4 and 8 count every byte. Only the newline is removed, so "cd" keeps its
    // CR, and the last line is returned without a newline.
    auto lines = readAll(dir.write("a.txt", "ab\n\ncd\r\nlast"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "ab");
    EXPECT_EQ(lines[1].text, "");
    EXPECT_EQ(lines[2].text, "cd\r");
    EXPECT_EQ(lines[3].text, "last");
    EXPECT_EQ(lines[0].offset, 0);
    EXPECT_EQ(lines[1].offset, 3);
    EXPECT_EQ(lines[2].offset, 4);
    EXPECT_EQ(lines[3].offset, 8);
    EXPECT_EQ(lines[3].number, 4);

    // A final newline does not produce an extra empty line.
    EXPECT_EQ(readAll(dir.write("b.txt", "x\ny\n")).size(), 2u);
    EXPECT_TRUE(readAll(dir.write("c.txt", "")).empty());
    EXPECT_FALSE(LineReader(dir.file("missing.txt")).isOpen());
}

TEST(LineReader, LinesAcrossBufferLoadsKeepTheirOffsets) {
    // Lines of growing length cross the 1 MiB buffer boundary at many places,
    // and one line is longer than a whole buffer.
    ScratchDir dir;
    std::string content;
    std::vector<std::string> expected;
    std::vector<std::int64_t> offsets;
    for (int i = 0; content.size() < 3u * 1024 * 1024; ++i) {
        std::string line = std::to_string(i) + std::string(static_cast<std::size_t>(i % 997), 'x');
        // This line is 1,500,000 bytes, longer than a 1 MiB (1,048,576-byte) buffer, so it must be
        // read across more than one load.
        if (i == 500) line = std::string(1500000, 'y');
        offsets.push_back(static_cast<std::int64_t>(content.size()));
        expected.push_back(line);
        content += line + "\n";
    }
    content += "tail";
    // The tail starts 4 bytes before the end, the length of "tail".
    offsets.push_back(static_cast<std::int64_t>(content.size()) - 4);
    expected.push_back("tail");
    auto lines = readAll(dir.write("big.txt", content));
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].text, expected[i]) << i;
        ASSERT_EQ(lines[i].offset, offsets[i]) << i;
    }
}
