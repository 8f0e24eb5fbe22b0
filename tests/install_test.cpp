// What `make install` puts under its prefix (it runs cmake --install on the
// release build; here on this test build): the program, its tools under
// their prefixed names, and the README as the documentation.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_files.h"

TEST(Install, ProgramToolsAndReadme) {
    ScratchDir prefix;
    const std::string command = "'" + std::string(TINDLE_CMAKE) + "' --install '" + TINDLE_BUILD_DIR + "' --prefix '" +
                                prefix.path().string() + "' > '" + prefix.file("install.log") + "' 2>&1";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << readWholeFile(prefix.file("install.log"));
    for (const char* program : {"tindleharrow", "tindleharrow-merge", "tindleharrow-qqplot", "tindleharrow-simulate",
                                "tindleharrow-meta"})
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix.path() / "bin" / program)) << program;
    const std::filesystem::path readme = prefix.path() / "share" / "doc" / "tindleharrow" / "README.md";
    ASSERT_TRUE(std::filesystem::is_regular_file(readme));
    EXPECT_EQ(readWholeFile(readme.string()), readWholeFile(std::string(TINDLE_SOURCE_DIR) + "/README.md"));
}
