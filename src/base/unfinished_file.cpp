#include "base/unfinished_file.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/errors.h"

namespace {

// Tries to claim a name a few times when it moves under us (another writer
// renamed or replaced it between our open and our lock).
constexpr int kClaimAttempts = 3;

std::string reason(int error) { return std::system_category().message(error); }

[[noreturn]] void cannotCreate(const std::string& path, const std::string& why) {
    throw FatalError("Error: cannot create '" + path + "': " + why + ".");
}

[[noreturn]] void cannotWrite(const std::string& path) { throw FatalError("Error: cannot write '" + path + "'."); }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The folder of `path`, for the sync after the rename.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

const char* const kUnfinishedSuffix = ".part";

std::string unfinishedName(const std::string& path) { return path + kUnfinishedSuffix; }

UnfinishedFile::UnfinishedFile(std::string path) : path_(std::move(path)), part_(unfinishedName(path_)) {
    const std::string inUse =
        "another run is writing it (its unfinished file '" + part_ + "' is in use)";
    const std::string notRegular =
        "its unfinished name '" + part_ + "' is taken by something that is not a regular file";
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        int fd = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        const bool created = fd >= 0;
        if (!created) {
            if (errno != EEXIST) cannotCreate(path_, reason(errno));
            // Left by a writer that stopped, or in use: opened without
            // truncating, and without waiting for a reader should it be a pipe.
            fd = ::open(part_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                if (errno == ENOENT) continue;  // renamed away meanwhile
                if (errno == ELOOP || errno == EISDIR || errno == ENXIO) cannotCreate(path_, notRegular);
                cannotCreate(path_, reason(errno));
            }
            struct stat st {};
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(fd);
                cannotCreate(path_, notRegular);
            }
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            // A file system without locks still gets the file; anything else
            // means another writer holds it.
            if (error != ENOLCK && error != EINVAL && error != ENOTSUP) {
                ::close(fd);
                if (error == EWOULDBLOCK || error == EINTR) cannotCreate(path_, inUse);
                cannotCreate(path_, reason(error));
            }
        }
        // The lock counts only while the name still leads to the locked file:
        // the writer that held it may have renamed it onto its final name.
        struct stat opened {}, named {};
        if (::fstat(fd, &opened) != 0 || ::lstat(part_.c_str(), &named) != 0 || !sameFile(opened, named)) {
            ::close(fd);
            continue;
        }
        if (!created && ::ftruncate(fd, 0) != 0) {
            const int error = errno;
            ::close(fd);
            cannotCreate(path_, reason(error));
        }
        fd_ = fd;
        claimFd_ = ::dup(fd);
        if (claimFd_ < 0) {
            const int error = errno;
            ::close(fd_);
            fd_ = -1;
            ::unlink(part_.c_str());
            cannotCreate(path_, reason(error));
        }
        return;
    }
    cannotCreate(path_, inUse);
}

UnfinishedFile::~UnfinishedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (claimFd_ < 0) return;
    // Not finished: the unfinished file stays under its own name with what
    // was written, unless nothing was, and it is still ours.
    struct stat held {}, named {};
    if (!published_ && ::fstat(claimFd_, &held) == 0 && held.st_size == 0 && ::lstat(part_.c_str(), &named) == 0 &&
        sameFile(held, named))
        ::unlink(part_.c_str());
    ::close(claimFd_);
}

void UnfinishedFile::discard() {
    if (published_ || claimFd_ < 0) return;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    completed_ = true;
    struct stat held {}, named {};
    if (::fstat(claimFd_, &held) == 0 && ::lstat(part_.c_str(), &named) == 0 && sameFile(held, named))
        ::unlink(part_.c_str());
    ::close(claimFd_);
    claimFd_ = -1;
}

void UnfinishedFile::write(const char* data, std::size_t size) {
    if (fd_ < 0) cannotWrite(path_);
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            cannotWrite(path_);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

int UnfinishedFile::duplicateDescriptor() {
    const int fd = fd_ >= 0 ? ::dup(fd_) : -1;
    if (fd < 0) cannotWrite(path_);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

void UnfinishedFile::complete() {
    if (completed_) return;
    completed_ = true;
    const int fd = fd_;
    fd_ = -1;
    bool failed = fd < 0;
    if (!failed && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) failed = true;
    if (fd >= 0 && ::close(fd) != 0) failed = true;
    if (failed) cannotWrite(path_);
}

void UnfinishedFile::publish() {
    if (published_) return;
    if (!completed_) complete();
    if (::rename(part_.c_str(), path_.c_str()) != 0)
        throw FatalError("Error: cannot write '" + path_ + "': " + reason(errno) + ".");
    published_ = true;
    // The rename itself reaches the disk with the folder (where the file
    // system lets a folder be synced).
    const int folder = ::open(folderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    ::close(claimFd_);
    claimFd_ = -1;
}
