/*
 * Reads a text file line by line: plain files through a buffer refilled by fread, compressed ones
 * by handing each call to CompressedLines. next() returns a view into the buffer when a line lies
 * within one load, or into carry_ when it spans loads, and it records each line's start offset and
 * 1-based number for offset() and lineNumber().
 */
#include "input/line_reader.h"

#include <sys/stat.h>

#include <cstring>

#include "base/console.h"
#include "base/errors.h"

namespace {
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

std::string damagedCompressedMessage(const std::string& path, int lineNumber) {
    return formatText("fail\nError: cannot decompress '%s' after line %d; the file is damaged or cut short.",
                      path.c_str(), lineNumber);
}
}  // namespace

LineReader::LineReader(const std::string& path) : path_(path) {
    file_.reset(std::fopen(path.c_str(), "rb"));
    // If the file cannot be opened both readers stay null, so isOpen() is false and next() returns
    // false.
    if (!file_) return;
    compression_ = detectCompression(fileno(file_.get()));
    if (compression_ != Compression::None) {
        // A regular file: htslib opens it again by name.
        file_.reset();
        compressed_ = std::make_unique<CompressedLines>(path);
        if (!compressed_->isOpen()) {
            // If htslib cannot open it, the reader reports itself not open.
            compressed_.reset();
        } else if (!compressed_->endMarkerPresent()) {
            throw FatalError(formatText(
                "fail\nError: '%s' is cut short: its bgzip end-of-file block is missing.", path.c_str()));
        }
        return;
    }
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
    // Advancing by the previous load's size keeps bufferStart_ the file offset of buffer_[0].
    bufferStart_ += static_cast<std::int64_t>(end_);
    pos_ = 0;
    const bool first = bufferStart_ == 0;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
    // A read of zero bytes that is not an error is end of file, and refill() returns false.
    if (end_ == 0 && std::ferror(file_.get()))
        throw FatalError(formatText("fail\nError: cannot read '%s' after line %d.", path_.c_str(), lineNumber_));
    // Compressed data from a pipe, which cannot be reopened for decompression.
    if (first && hasGzipMagic(buffer_.data(), end_))
        throw FatalError(formatText("fail\nError: '%s' is compressed but not a regular file; give the "
                                    "compressed file itself, or decompress it in the pipe.",
                                    path_.c_str()));
    return end_ > 0;
}

bool LineReader::nextCompressed(std::string_view& line) {
    std::int64_t offset = 0;
    const int r = compressed_->next(line, offset);
    if (r < 0) throw FatalError(damagedCompressedMessage(path_, lineNumber_));
    if (r == 0) return false;
    ++lineNumber_;
    lineOffset_ = offset;
    return true;
}

bool LineReader::next(std::string_view& line) {
    if (compressed_) return nextCompressed(line);
    if (!file_) return false;
    // The carried line was handed out by the previous call and had to stay valid until now.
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
                // A line inside one load is returned as a view of the buffer, without a copy.
                if (carry_.empty()) {
                    lineOffset_ = bufferStart_ + static_cast<std::int64_t>(pos_);
                    line = std::string_view(start, length);
                } else {
                    lineOffset_ = carryOffset_;
                    carry_.append(start, length);
                    line = carry_;
                    pendingClear_ = true;
                }
                // Steps past the newline; a "\r" before it stays in the line.
                pos_ += length + 1;
                return true;
            }
            // With no newline in the rest of the load, the partial line is carried over, and its
            // offset is that of its first piece.
            if (carry_.empty()) carryOffset_ = bufferStart_ + static_cast<std::int64_t>(pos_);
            carry_.append(start, end_ - pos_);
            pos_ = end_;
        }
        if (!refill()) {
            // A last line without "\n" is returned from carry_; a file ending in "\n" leaves
            // carry_ empty and ends here.
            if (carry_.empty()) return false;
            ++lineNumber_;
            lineOffset_ = carryOffset_;
            line = carry_;
            pendingClear_ = true;
            return true;
        }
    }
}
