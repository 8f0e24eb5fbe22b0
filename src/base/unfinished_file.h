// A file written under its unfinished name and renamed onto its own name when
// it is complete, so that a name holds a finished file or none at all.
//
// The unfinished name is the name followed by ".part", in the same folder (so
// that the rows of a long run can be watched, and the rename stays within one
// file system). A writer claims it with an exclusive lock (flock) that it holds
// until the rename: a second writer of the same name finds the lock and is
// refused, so two runs never mix their rows in one file; an unfinished file
// left by a writer that was stopped (its lock went with it) is taken over and
// emptied. The file under the final name, if any, is untouched until the rename.
// A writer that stops before the rename leaves its unfinished file (removed
// when nothing was written to it yet).
#pragma once

#include <cstddef>
#include <string>

// ".part"
extern const char* const kUnfinishedSuffix;
// `path` followed by ".part".
std::string unfinishedName(const std::string& path);

class UnfinishedFile {
public:
    // Claims the unfinished name of `path`. Throws FatalError:
    //   "Error: cannot create 'PATH': REASON." (no such folder, no permission, ...)
    //   "Error: cannot create 'PATH': another run is writing it (its unfinished file 'PATH.part' is in use)."
    //   "Error: cannot create 'PATH': its unfinished name 'PATH.part' is taken by something that is not a regular file."
    explicit UnfinishedFile(std::string path);
    ~UnfinishedFile();
    UnfinishedFile(const UnfinishedFile&) = delete;
    UnfinishedFile& operator=(const UnfinishedFile&) = delete;

    const std::string& path() const { return path_; }
    const std::string& unfinishedPath() const { return part_; }

    // Appends the bytes; a failed write throws "Error: cannot write 'PATH'.".
    void write(const char* data, std::size_t size);
    void write(const std::string& text) { write(text.data(), text.size()); }
    // A further descriptor of the file, for a stream library that writes and
    // closes it by itself (BGZF); the caller closes it before complete().
    int duplicateDescriptor();

    // Flushes the file to the disk and closes the written descriptor, both
    // checked ("Error: cannot write 'PATH'."); nothing is written after it.
    void complete();
    // Renames the completed file onto its name (replacing a file under it) and
    // releases the claim.
    void publish();
    void finish() {
        complete();
        publish();
    }
    bool published() const { return published_; }
    // Gives the claim up unfinished and removes the unfinished file (while
    // the name still leads to it), whatever was written to it.
    void discard();

private:
    std::string path_, part_;
    int fd_ = -1;      // the written descriptor, closed by complete()
    int claimFd_ = -1;  // holds the lock until publish()
    bool completed_ = false;
    bool published_ = false;
};
