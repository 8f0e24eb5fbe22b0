/*
 * Writes one output file, as plain text or as BGZF when the name ends in ".gz", either through an
 * UnfinishedFile or, for a path isStreamOutput accepts, straight to a descriptor opened on it.
 * Each write is refused after completion, counts its newlines and then goes to BGZF (opened at the
 * first compressed write), the UnfinishedFile or a raw write loop. complete() closes BGZF before
 * the file or descriptor, and publish() completes before it publishes, so calls run as writes,
 * complete, publish.
 */
#include "output/output_stream.h"

#include <htslib/bgzf.h>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "base/errors.h"
#include "base/output_paths.h"

namespace {

[[noreturn]] void cannotWrite(const std::string& path) { throw FatalError("Error: cannot write '" + path + "'."); }

}  // namespace

void OutputStream::Closer::operator()(BGZF* file) const { bgzf_close(file); }

// Compression is chosen by the name alone, so a device path ending in ".gz" also gets BGZF.
OutputStream::OutputStream(const std::string& path) : path_(path), compressed_(path.ends_with(".gz")) {
    if (isStreamOutput(path_)) {
        // Without O_CREAT the path must already exist.
        directFd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (directFd_ < 0) cannotWrite(path_);
    } else {
        file_.emplace(path_);
    }
}

OutputStream::~OutputStream() {
    // BGZF goes first because its descriptor is a duplicate of the file's or of directFd_; the
    // Closer does not check the close.
    bgzf_.reset();
    if (directFd_ >= 0) ::close(directFd_);
}

void OutputStream::openCompressed() {
    // BGZF owns a duplicated descriptor, so bgzf_close leaves file_ or directFd_ open for
    // complete() to close.
    const int fd = file_ ? file_->duplicateDescriptor() : ::dup(directFd_);
    if (fd < 0) cannotWrite(path_);
    bgzf_.reset(bgzf_dopen(fd, "w"));
    // When bgzf_dopen fails, no BGZF owns the duplicate, so it is closed here.
    if (!bgzf_) {
        ::close(fd);
        cannotWrite(path_);
    }
}

void OutputStream::write(const std::string& text) {
    if (completed_) cannotWrite(path_);
    if (text.empty()) return;
    // Newlines of the uncompressed text: "a\nb\n" adds 2.
    lines_ += std::count(text.begin(), text.end(), '\n');
    if (compressed_) {
        if (!bgzf_) openCompressed();
        if (bgzf_write(bgzf_.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) cannotWrite(path_);
        return;
    }
    if (file_) {
        file_->write(text);
        return;
    }
    const char* p = text.data();
    std::size_t left = text.size();
    // A pipe may take fewer bytes than asked, so the loop resumes at the rest; EINTR retries the
    // same call.
    while (left > 0) {
        const ssize_t written = ::write(directFd_, p, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            cannotWrite(path_);
        }
        p += written;
        left -= static_cast<std::size_t>(written);
    }
}

void OutputStream::complete() {
    if (completed_) return;
    // An empty compressed file still gets its end-of-file block.
    if (compressed_ && !bgzf_) openCompressed();
    // Set before the closes, so a close that throws still leaves later writes refused.
    completed_ = true;
    // release() hands the pointer to bgzf_close, which writes the end-of-file block, so the Closer
    // never closes it a second time.
    if (bgzf_ && bgzf_close(bgzf_.release()) != 0) cannotWrite(path_);
    if (file_) {
        file_->complete();
    } else {
        const int fd = directFd_;
        // Cleared before the close, so the destructor never closes this descriptor again, even
        // when the close fails.
        directFd_ = -1;
        if (::close(fd) != 0) cannotWrite(path_);
    }
}

void OutputStream::publish() {
    complete();
    // A direct stream has no unfinished name to put under its own.
    if (file_) file_->publish();
}
