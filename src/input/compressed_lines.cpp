#include "input/compressed_lines.h"

#include <htslib/bgzf.h>
#include <htslib/hts_log.h>
#include <htslib/kstring.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>


namespace {

BGZF* handle(void* fp) { return static_cast<BGZF*>(fp); }

}  // namespace

void quietHtslib() {
    static std::once_flag once;
    std::call_once(once, [] { hts_set_log_level(HTS_LOG_OFF); });
}

struct CompressedLines::State {
    kstring_t line = KS_INITIALIZE;
    ~State() { std::free(line.s); }
};

bool hasGzipMagic(const char* bytes, std::size_t size) {
    return size >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f && static_cast<unsigned char>(bytes[1]) == 0x8b;
}

Compression detectCompression(int fd) {
    // Only a regular file is peeked at (pread leaves its position alone);
    // bytes taken from a pipe would be lost to its reader.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Compression::None;
    char head[18] = {};
    const ssize_t n = pread(fd, head, sizeof head, 0);
    const std::size_t got = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (!hasGzipMagic(head, got)) return Compression::None;
    // BGZF: deflate, FEXTRA set, and the first extra subfield "BC" of length 2.
    const bool bgzip = got == sizeof head && head[2] == 8 && (head[3] & 4) != 0 && head[12] == 'B' &&
                       head[13] == 'C' && head[14] == 2 && head[15] == 0;
    return bgzip ? Compression::Bgzip : Compression::Gzip;
}

Compression detectCompression(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return Compression::None;
    const Compression kind = detectCompression(fileno(f));
    std::fclose(f);
    return kind;
}

CompressedLines::CompressedLines(const std::string& path) : state_(std::make_unique<State>()) {
    quietHtslib();
    fp_ = bgzf_open(path.c_str(), "r");
}

CompressedLines::~CompressedLines() {
    if (fp_) bgzf_close(handle(fp_));
}

Compression CompressedLines::compression() const {
    if (!fp_) return Compression::None;
    switch (bgzf_compression(handle(fp_))) {
        case 2: return Compression::Bgzip;
        case 1: return Compression::Gzip;
        default: return Compression::None;
    }
}

bool CompressedLines::endMarkerPresent() {
    if (compression() != Compression::Bgzip) return true;
    return bgzf_check_EOF(handle(fp_)) != 0;  // 1 present, 2 not seekable, -1 error
}

int CompressedLines::next(std::string_view& line, std::int64_t& virtualOffset) {
    BGZF* fp = handle(fp_);
    virtualOffset = bgzf_tell(fp);
    const int r = bgzf_getline(fp, '\n', &state_->line);
    // A block that fails to decompress or its CRC check can end the lines
    // like the end of the file does; the error code tells them apart.
    if (r < -1 || fp->errcode != 0) return -1;
    if (r == -1) return 0;
    line = std::string_view(state_->line.s, state_->line.l);
    return 1;
}

bool CompressedLines::seek(std::int64_t virtualOffset) {
    // A gene's variants are mostly consecutive lines: reading on from where
    // the last line ended spares decompressing the block again.
    if (bgzf_tell(handle(fp_)) == virtualOffset) return true;
    return bgzf_seek(handle(fp_), virtualOffset, SEEK_SET) >= 0;
}
