// Lines of a gzip- or bgzip-compressed text file, read with htslib's BGZF.
//
// Compression is told from the file's first bytes (the gzip magic 1f 8b), not
// its name. A bgzip file (gzip blocks of at most 64 KB with the "BC" extra
// field) also allows random access: the virtual offset of a line (the file
// offset of its block shifted left by 16, plus the offset inside the
// uncompressed block) seeks straight back to it. A plain gzip stream reads
// only from start to end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

enum class Compression { None, Gzip, Bgzip };

// The compression of the open file `fd` from its first bytes, read without
// moving its position; None for a file that cannot be read and for anything
// but a regular file (a pipe is never read here).
Compression detectCompression(int fd);
// The same for the file at `path` (None when it cannot be opened: the
// caller's own open reports that).
Compression detectCompression(const std::string& path);

// htslib reports trouble on standard error itself; the program reports it
// through its own messages instead. Called before any htslib file is opened.
void quietHtslib();

// Whether `bytes` begin with the gzip magic number (gzip and bgzip alike).
bool hasGzipMagic(const char* bytes, std::size_t size);

class CompressedLines {
public:
    // Opens `path` (gzip or bgzip); isOpen() tells whether that worked.
    explicit CompressedLines(const std::string& path);
    ~CompressedLines();
    CompressedLines(const CompressedLines&) = delete;
    CompressedLines& operator=(const CompressedLines&) = delete;

    bool isOpen() const { return fp_ != nullptr; }
    Compression compression() const;
    // For bgzip: false when the end-of-file block is missing, that is, when
    // the file was cut short (a full disk, an interrupted copy). True for gzip
    // and for streams that cannot be checked (a pipe).
    bool endMarkerPresent();

    // The next line without its "\n" (a "\r" before it is dropped), valid
    // until the next call; `virtualOffset` is where it starts. Returns 1 for a
    // line, 0 at the end of the file, -1 when the data do not decompress.
    int next(std::string_view& line, std::int64_t& virtualOffset);
    // Moves to a virtual offset returned by next (bgzip only); false on failure.
    bool seek(std::int64_t virtualOffset);

private:
    struct State;
    std::unique_ptr<State> state_;
    void* fp_ = nullptr;  // BGZF*, kept opaque to keep htslib out of the header
};
