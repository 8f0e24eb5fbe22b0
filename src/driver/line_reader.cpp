/*
 * Reads a file line by line through one reused buffer. A returned line is a view into the buffer
 * when it lies within one load, or into a carry string when it spans loads. next drives refill,
 * and each line it returns also records its 1-based number and its byte offset in the file.
 */
#include "driver/line_reader.h"

#include <sys/stat.h>

#include <cstring>

namespace {
constexpr std::size_t kBufferSize = std::size_t{1} << 20;
}

LineReader::LineReader(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
    if (!file_) return;
    // A small regular file gets a buffer of its own size rather than a
    // megabyte to clear; lines that span buffer loads are handled anyway.
    std::size_t size = kBufferSize;
    struct stat st {};
    if (fstat(fileno(file_.get()), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<std::uint64_t>(st.st_size) < kBufferSize)
        size = static_cast<std::size_t>(st.st_size) + 1;
    buffer_.resize(size);
}

bool LineReader::refill() {
    // bufferStart_ adds up the bytes of all earlier loads, so bufferStart_ plus pos_ is a file
    // offset: after loads of 4 and then 3 bytes it is 7.
    bufferStart_ += static_cast<std::int64_t>(end_);
    pos_ = 0;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
    return end_ > 0;
}

bool LineReader::next(std::string_view& line) {
    if (!file_) return false;
    // A carried line must stay valid until the following call, so its storage is cleared here
    // rather than when it is returned.
    if (pendingClear_) {
        carry_.clear();
        pendingClear_ = false;
    }
    while (true) {
        if (pos_ < end_) {
            const char* start = buffer_.data() + pos_;
            const void* nl = std::memchr(start, '\n', end_ - pos_);
            if (nl != nullptr) {
                std::size_t length = static_cast<const char*>(nl) - start;
                ++lineNumber_;
                if (carry_.empty()) {
                    lineOffset_ = bufferStart_ + static_cast<std::int64_t>(pos_);
                    line = std::string_view(start, length);
                } else {
                    lineOffset_ = carryOffset_;
                    carry_.append(start, length);
                    line = carry_;
                    pendingClear_ = true;
                }
                pos_ += length + 1;
                return true;
            }
            if (carry_.empty()) carryOffset_ = bufferStart_ + static_cast<std::int64_t>(pos_);
            carry_.append(start, end_ - pos_);
            pos_ = end_;
        }
        // At the end of the file, a last line without a newline is still returned, with its own
        // number and offset.
        if (!refill()) {
            if (carry_.empty()) return false;
            ++lineNumber_;
            lineOffset_ = carryOffset_;
            line = carry_;
            pendingClear_ = true;
            return true;
        }
    }
}
