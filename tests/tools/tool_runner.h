// Runs a built tool in a shell and collects what it wrote, for the end-to-end
// tests of the tools; plus small file helpers and a scratch folder per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct ToolRun {
    int status = -1;  // exit status, -1 when the tool did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string shell_quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

// A fresh folder for the files one test writes, removed when the test ends.
class ScratchDir {
public:
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("tindle_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                 std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs TINDLE_TOOLS_DIR/<tool> with the arguments (each quoted for the shell),
// standard output and error captured in files of `scratch`.
inline ToolRun run_tool(const std::string& tool, const std::vector<std::string>& args,
                        const ScratchDir& scratch) {
    const auto out_path = scratch / "tool_stdout";
    const auto err_path = scratch / "tool_stderr";
    std::string command = shell_quote(std::string(TINDLE_TOOLS_DIR) + "/" + tool);
    for (const auto& arg : args) command += " " + shell_quote(arg);
    command += " >" + shell_quote(out_path.string()) + " 2>" + shell_quote(err_path.string());
    const int raw = std::system(command.c_str());
    ToolRun run;
    if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}
