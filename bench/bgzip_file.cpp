// Compresses a file with bgzip (BGZF blocks, two compression threads), so
// that the benchmarks can time a run on a compressed genotype file without
// the tabix package's bgzip command.
//   bgzip_file INPUT OUTPUT
#include <htslib/bgzf.h>

#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bgzip_file INPUT OUTPUT\n");
        return 2;
    }
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> in(std::fopen(argv[1], "rb"));
    BGZF* out = bgzf_open(argv[2], "w");
    if (!in || !out || bgzf_mt(out, 2, 256) < 0) {
        std::fprintf(stderr, "bgzip_file: cannot open %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    std::vector<char> buffer(std::size_t{1} << 20);
    std::size_t n = 0;
    bool ok = true;
    while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0)
        ok = bgzf_write(out, buffer.data(), n) == static_cast<ssize_t>(n);
    ok = bgzf_close(out) == 0 && ok && !std::ferror(in.get());
    if (!ok) std::fprintf(stderr, "bgzip_file: writing %s failed\n", argv[2]);
    return ok ? 0 : 1;
}
