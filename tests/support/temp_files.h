// Scratch folders and files for the reader and end-to-end tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

// ScratchDir owns a fresh folder under the system temp directory for as long as it lives, and its
// destructor removes the folder with everything in it.
class ScratchDir {
public:
    ScratchDir() {
        std::random_device rd;
        // Two random_device draws in the name make a clash between tests run at the same time
        // unlikely.
        path_ = std::filesystem::temp_directory_path() /
                ("tindle_test_" + std::to_string(rd()) + "_" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same folder when it is destroyed, leaving the other object pointing
    // at a folder that no longer exists.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `content` byte for byte and returns the file's full path.
    std::string write(const std::string& name, const std::string& content) const {
        std::filesystem::path file = path_ / name;
        // Binary mode writes newlines unchanged, and a file of the same name is truncated first.
        std::ofstream out(file, std::ios::binary);
        out << content;
        return file.string();
    }
    // Only builds the path; nothing is created.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    void copyFrom(const std::filesystem::path& folder) const {
        // Only the folder's direct entries are visited, without recursion, and files of the same
        // name already in the scratch folder are overwritten.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            std::filesystem::copy_file(entry.path(), path_ / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    }

private:
    std::filesystem::path path_;
};

inline std::string readWholeFile(const std::string& path) {
    // A file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
