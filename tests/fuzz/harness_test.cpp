// Replays the saved fuzz inputs: every file under
// fixtures/fuzz-regressions/<reader>/ once made a reader crash, hang or
// misbehave; now each must end normally or with the reader's error message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/harness.h"
#include "support/temp_files.h"

namespace fs = std::filesystem;

TEST(FuzzRegressions, EverySavedInputEndsNormallyOrWithItsMessage) {
    const fs::path root = fs::path(TINDLE_FIXTURES) / "fuzz-regressions";
    ASSERT_TRUE(fs::is_directory(root));
    ScratchDir dir;
    const std::string scratch = dir.file("input");
    int replayed = 0;
    for (const auto& folder : fs::directory_iterator(root)) {
        if (!folder.is_directory()) continue;
        const fuzzharness::Reader reader = fuzzharness::readerNamed(folder.path().filename().string());
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            const std::string bytes = readWholeFile(entry.path().string());
            SCOPED_TRACE(entry.path().string());
            testing::internal::CaptureStdout();
            try {
                fuzzharness::run(reader, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                 scratch);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "unexpected exception: " << e.what();
            }
            testing::internal::GetCapturedStdout();
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0);
}
