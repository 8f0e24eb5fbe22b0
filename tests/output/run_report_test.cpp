// The end-of-run block and the progress line: exact text, the estimate of the
// time left, the half-second limit on redrawing, and erasing.
#include "output/run_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Everything written to a temporary stream so far.
std::string contents(std::FILE* f) {
    std::fflush(f);
    const long size = std::ftell(f);
    std::string text(static_cast<std::size_t>(size), '\0');
    std::rewind(f);
    const std::size_t got = std::fread(text.data(), 1, text.size(), f);
    text.resize(got);
    std::fseek(f, 0, SEEK_END);
    return text;
}

}  // namespace

TEST(RunReport, DurationsAndTheEndBlock) {
    const std::pair<double, const char*> durations[] = {
        {0.0, "0.0 s"}, {12.34, "12.3 s"}, {61.0, "1 min 01 s"}, {3599.9, "59 min 59 s"}, {3725.0, "1 h 02 min 05 s"},
    };
    for (const auto& [seconds, text] : durations) EXPECT_EQ(durationText(seconds), text) << seconds;

    EXPECT_EQ(runEndText({12, 2, 1}, false, 75.2, {"output.txt", "log.out", "table.txt.gz"}),
              "\nRUN SUMMARY:\n"
              "#Genes tested = 12\n"
              "#Genes skipped = 2\n"
              "#Genes without a p-value = 1\n"
              "Elapsed time: 1 min 15 s\n"
              "Files written:\n"
              "        -- output.txt\n"
              "        -- log.out\n"
              "        -- table.txt.gz\n");
    EXPECT_EQ(runEndText({4, 0, 0}, true, 0.25, {"output.txt", "log.out"}),
              "\nRUN SUMMARY:\n#Variants tested = 4\n#Variants skipped = 0\n#Variants without a p-value = 0\n"
              "Elapsed time: 0.2 s\nFiles written:\n        -- output.txt\n        -- log.out\n");
}

// Ten genes from time 0: drawn at the first gene, not again within half a
// second, then with the time left estimated from the pace so far; a shorter
// line blanks the rest of the longer one; the end erases the line.
TEST(RunReport, ProgressLineRedrawsAtMostTwiceASecond) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ProgressLine progress(f, 10, false, 0.0, false);
    progress.update(1, 0.1);  // 0.9 s left
    const std::string first = "Genes: 1 of 10 (10 %), about 1 s left";
    EXPECT_EQ(contents(f), "\r" + first);
    progress.update(2, 0.4);
    progress.eraseForConsole();  // standard output is elsewhere: the line stays
    EXPECT_EQ(contents(f), "\r" + first);
    progress.update(3, 60.0);  // 60 / 3 * 7 = 140 s left
    const std::string second = "Genes: 3 of 10 (30 %), about 2 min 20 s left";
    EXPECT_EQ(contents(f), "\r" + first + "\r" + second);
    progress.update(9, 63.0);  // 63 / 9 * 1 = 7 s left: a shorter line
    const std::string third = "Genes: 9 of 10 (90 %), about 7 s left";
    const std::string blanks(second.size() - third.size(), ' ');
    EXPECT_EQ(contents(f), "\r" + first + "\r" + second + "\r" + third + blanks);
    progress.update(10, 63.2);
    progress.finish();
    const std::string erased = "\r" + std::string(second.size(), ' ') + "\r";
    EXPECT_EQ(contents(f), "\r" + first + "\r" + second + "\r" + third + blanks + erased);
    progress.finish();  // nothing left to erase
    EXPECT_EQ(contents(f), "\r" + first + "\r" + second + "\r" + third + blanks + erased);
    std::fclose(f);

    // On the screen of standard output the line gives way to console text and
    // comes back at the next redraw; minutes in the estimate.
    f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ProgressLine shared(f, 1000, true, 0.0, true);
    shared.update(10, 2.0);  // 2 / 10 * 990 = 198 s left
    const std::string line = "Variants: 10 of 1000 (1 %), about 3 min 18 s left";
    shared.eraseForConsole();
    shared.eraseForConsole();
    EXPECT_EQ(contents(f), "\r" + line + "\r" + std::string(line.size(), ' ') + "\r");
    shared.finish();
    EXPECT_EQ(contents(f), "\r" + line + "\r" + std::string(line.size(), ' ') + "\r");
    std::fclose(f);
}

// Standard error in a log: nothing in the first minute, then a whole line at
// each further tenth of the units and at least every 10 minutes; nothing to
// erase at the end.
TEST(RunReport, ProgressInALogEveryTenthAndEveryTenMinutes) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const std::unique_ptr<ProgressLine> progress = ProgressLine::forLog(f, 20000, false, 100.0);
    progress->update(2500, 150.0);  // 12 % in the first minute: quiet
    EXPECT_EQ(contents(f), "");
    progress->update(2600, 160.0);  // past the minute: the tenth reached shows
    std::string expected = "Genes: 2600 of 20000 (13 %), 1 min elapsed, about 7 min left\n";
    EXPECT_EQ(contents(f), expected);
    progress->update(3999, 280.0);  // still in the second tenth
    progress->eraseForConsole();
    EXPECT_EQ(contents(f), expected);
    progress->update(4000, 280.0);  // 180 / 4000 * 16000 = 720 s left
    expected += "Genes: 4000 of 20000 (20 %), 3 min elapsed, about 12 min left\n";
    EXPECT_EQ(contents(f), expected);
    progress->update(4001, 879.0);  // under 10 minutes since the last line
    EXPECT_EQ(contents(f), expected);
    progress->update(4002, 880.0);  // 10 minutes without a tenth
    expected += "Genes: 4002 of 20000 (20 %), 13 min elapsed, about 52 min left\n";
    EXPECT_EQ(contents(f), expected);
    progress->update(20000, 4000.0);  // the last tenth: hours
    expected += "Genes: 20000 of 20000 (100 %), 1 h 05 min elapsed, about 0 s left\n";
    progress->finish();
    EXPECT_EQ(contents(f), expected);
    std::fclose(f);
}
