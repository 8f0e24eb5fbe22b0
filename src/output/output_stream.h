// One output file: written under its unfinished name (base/unfinished_file.h)
// and put under its name when complete, bgzip-compressed when its name ends
// in ".gz" (plain text otherwise); an existing character device or pipe
// (/dev/null, /dev/stdout) is written directly. Plain text goes to the file
// with one write per call, so that a long run's rows can be watched in the
// unfinished file; bgzip text through htslib's BGZF, opened at the first
// write. The stream counts the lines it writes (the completion record of a
// part of a split run holds them).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/unfinished_file.h"

struct BGZF;  // htslib

class OutputStream {
public:
    // Claims the file (see UnfinishedFile for the messages).
    explicit OutputStream(const std::string& path);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    const std::string& path() const { return path_; }
    // A device or pipe, written directly.
    bool direct() const { return !file_; }
    bool compressed() const { return compressed_; }
    // A failed write throws "Error: cannot write 'PATH'.".
    void write(const std::string& text);
    long long lines() const { return lines_; }
    // Flushes and closes the file (the bgzip end-of-file block written),
    // checked; then publish() puts it under its name.
    void complete();
    void publish();
    void finish() {
        complete();
        publish();
    }

private:
    void openCompressed();

    struct Closer {
        void operator()(BGZF* file) const;  // unchecked, for a stream that stops
    };
    std::string path_;
    bool compressed_;
    std::optional<UnfinishedFile> file_;
    int directFd_ = -1;
    // Declared after file_: closed before it.
    std::unique_ptr<BGZF, Closer> bgzf_;
    bool completed_ = false;
    long long lines_ = 0;
};
