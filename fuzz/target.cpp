// libFuzzer entry point for one input reader, chosen at build time by
// TINDLE_FUZZ_READER ("pheno_seq", "genotype", "options", ...): see harness.h.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "harness.h"

namespace {

// A private scratch file for the reader, removed when the process ends.
struct ScratchFile {
    std::string path;
    ScratchFile() {
        const char* dir = std::getenv("TMPDIR");
        std::string name = std::string(dir && *dir ? dir : "/tmp") + "/tindle-fuzz-XXXXXX";
        int fd = mkstemp(name.data());
        if (fd < 0) std::abort();
        close(fd);
        path = name;
    }
    ~ScratchFile() { unlink(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzzharness::Reader reader = fuzzharness::readerNamed(TINDLE_FUZZ_READER);
    static ScratchFile scratch;
    fuzzharness::run(reader, data, size, scratch.path);
    return 0;
}
