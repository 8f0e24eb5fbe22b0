// Line-by-line reading of a text input file through a large buffer.
//
// Lines end at "\n"; the line handed out excludes it (a "\r" before it is left
// for splitTabs to drop). A last line without "\n" is a line; a file ending in
// "\n" has no empty line after it. Each line's byte offset from the start of
// the file is kept, so that a later pass can seek straight to it.
//
// A file compressed with gzip or bgzip (told from its first bytes) is read
// through htslib; its line offsets are then BGZF virtual offsets (meaningful
// for bgzip only). Data that do not decompress, a bgzip file without its
// end-of-file block and a read error stop the run with a fatal message naming
// the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/compressed_lines.h"

class LineReader {
public:
    explicit LineReader(const std::string& path);
    bool isOpen() const { return file_ != nullptr || compressed_ != nullptr; }
    Compression compression() const { return compression_; }
    // The next line, valid until the following call; false at end of file.
    bool next(std::string_view& line);
    // Byte offset of the line last returned (virtual offset when compressed).
    std::int64_t offset() const { return lineOffset_; }
    // 1-based number of the line last returned.
    int lineNumber() const { return lineNumber_; }

private:
    bool refill();
    bool nextCompressed(std::string_view& line);

    std::string path_;
    Compression compression_ = Compression::None;
    std::unique_ptr<CompressedLines> compressed_;

    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::int64_t bufferStart_ = 0;  // file offset of buffer_[0]
    std::string carry_;             // a line that spans two buffer loads
    std::int64_t carryOffset_ = 0;
    bool pendingClear_ = false;     // carry_ was handed out last
    std::int64_t lineOffset_ = 0;
    int lineNumber_ = 0;
};
