// Input files compressed with gzip or bgzip: the same lines as the plain file,
// random access to bgzip lines by virtual offset, damaged files stopped with a
// message, and whole runs on compressed inputs equal to runs on plain ones.
#include "input/compressed_lines.h"

#include <gtest/gtest.h>
#include <htslib/bgzf.h>

#include <algorithm>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>

#include <thread>

#include "input/genotype_reader.h"
#include "input/line_reader.h"
#include "support/temp_files.h"
#include "base/errors.h"

namespace {

// Writes `text` compressed: mode "w" for bgzip, "wg" for plain gzip. Every
// offset in `flushAt` ends a bgzip block there, so small texts span many.
std::string writeCompressed(const ScratchDir& dir, const std::string& name, const std::string& text,
                            const char* mode, const std::vector<std::size_t>& flushAt = {}) {
    const std::string path = dir.file(name);
    BGZF* fp = bgzf_open(path.c_str(), mode);
    EXPECT_NE(fp, nullptr);
    std::size_t done = 0;
    // The text's end is added as a final cut, so the data after the last flush point is also
    // written.
    std::vector<std::size_t> cuts = flushAt;
    cuts.push_back(text.size());
    for (std::size_t cut : cuts) {
        // Cuts past the end are clamped. A cut at or before what is already written writes
        // nothing, so repeated or unordered offsets are harmless.
        cut = std::min(cut, text.size());
        if (cut > done) {
            EXPECT_EQ(bgzf_write(fp, text.data() + done, cut - done), static_cast<ssize_t>(cut - done));
        }
        done = std::max(done, cut);
        // Only inner cuts flush; bgzf_flush ends the current block. bgzf_close writes the rest
        // and, in bgzip mode, the end-of-file block.
        if (cut < text.size()) {
            EXPECT_EQ(bgzf_flush(fp), 0);
        }
    }
    EXPECT_EQ(bgzf_close(fp), 0);
    return path;
}

struct Read {
    std::vector<std::string> lines;  // a "\r" before the line end dropped
    // The offset reported after each line is the one lineAt later takes to read that same line
    // back.
    std::vector<std::int64_t> offsets;
    // Holds the FatalError message, and stays empty when reading ends normally.
    std::string error;
};

Read readAll(const std::string& path) {
    Read r;
    try {
        LineReader reader(path);
        std::string_view line;
        while (reader.next(line)) {
            // Trailing carriage returns are dropped so that "\r\n" files compare equal to
            // plainLines.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            r.lines.emplace_back(line);
            r.offsets.push_back(reader.offset());
            // lineNumber is 1-based and must equal the number of lines read so far.
            EXPECT_EQ(reader.lineNumber(), static_cast<int>(r.lines.size()));
        }
    } catch (const FatalError& e) {
        r.error = e.what();
    }
    return r;
}

// Lines of random lengths (some empty, some with "\r\n", some longer than a
// bgzip block), with or without a final newline.
std::string randomText(std::mt19937& rng, int lines, bool finalNewline) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        // The middle line is 70000 characters long, more than one bgzip block can hold, so it must
        // span blocks.
        const int length = i == lines / 2 ? 70000 : static_cast<int>(rng() % 300);
        for (int k = 0; k < length; ++k) text += static_cast<char>('a' + (i + k) % 26);
        if (i % 7 == 3) text += '\r';
        if (i + 1 < lines || finalNewline) text += '\n';
    }
    return text;
}

// Reference splitter. A final "\n" yields no empty last line, because the loop stops at the text's
// end; "a\tb\n1\t2\n" gives two lines.
std::vector<std::string> plainLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

TEST(CompressedInput, DetectedFromTheFirstBytesNotTheName) {
    ScratchDir dir;
    const std::string text = "a\tb\n1\t2\n";
    // Detection looks at content, not the name: plain text named .gz is None, a one-byte file is
    // too short, and a missing file is None rather than an error.
    EXPECT_EQ(detectCompression(dir.write("plain.gz", text)), Compression::None);
    EXPECT_EQ(detectCompression(writeCompressed(dir, "bgzipped.txt", text, "w")), Compression::Bgzip);
    EXPECT_EQ(detectCompression(writeCompressed(dir, "gzipped.txt", text, "wg")), Compression::Gzip);
    EXPECT_EQ(detectCompression(dir.write("short.txt", "\x1f")), Compression::None);
    EXPECT_EQ(detectCompression(dir.file("missing.txt")), Compression::None);
    EXPECT_EQ(readAll(dir.file("gzipped.txt")).lines, plainLines(text));
}

TEST(CompressedInput, APipeIsReadWholeAndCompressedDataFromItStops) {
    ScratchDir dir;
    const std::string text = "a\tb\n1\t2\n";
    const std::string compressed = readWholeFile(writeCompressed(dir, "g.gz", text, "wg"));
    for (const std::string& content : {text, compressed}) {
        const std::string fifo = dir.file("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Opening a FIFO for writing blocks until a reader opens it, so the writer runs in its own
        // thread while readAll reads.
        std::thread writer([&] {
            std::ofstream out(fifo, std::ios::binary);
            out << content;
        });
        const Read r = readAll(fifo);
        writer.join();
        // Removed so that mkfifo succeeds on the next iteration.
        std::filesystem::remove(fifo);
        if (content == text) {
            EXPECT_EQ(r.lines, plainLines(text));  // nothing lost to the compression check
            EXPECT_EQ(r.error, "");
        } else {
            // Compressed data arriving through a pipe is refused with a message naming the pipe.
            EXPECT_EQ(r.error, "fail\nError: '" + fifo +
                                   "' is compressed but not a regular file; give the compressed file itself, or "
                                   "decompress it in the pipe.");
        }
    }
}

TEST(CompressedInput, SameLinesAsThePlainFileAndBgzipOffsetsSeekBack) {
    std::mt19937 rng(11);
    for (bool finalNewline : {true, false}) {
        ScratchDir dir;
        const std::string text = randomText(rng, 2500, finalNewline);
        std::vector<std::size_t> flushAt;  // block ends inside lines and right after "\n"
        // Flush points start at 997 and then fall every 997 to 5993 bytes, so blocks end inside
        // lines.
        for (std::size_t at = 997; at < text.size(); at += 997 + rng() % 5000) flushAt.push_back(at);
        // One extra block ends right after a newline in the text's second third, testing a line
        // that starts a new block.
        flushAt.push_back(text.find('\n', text.size() / 3) + 1);
        const std::vector<std::string> expected = plainLines(text);

        const Read plain = readAll(dir.write("plain.txt", text));
        const Read gz = readAll(writeCompressed(dir, "g.gz", text, "wg"));
        const Read bgz = readAll(writeCompressed(dir, "b.gz", text, "w", flushAt));
        EXPECT_EQ(plain.lines, expected);
        EXPECT_EQ(gz.lines, expected);
        EXPECT_EQ(bgz.lines, expected);
        // Both must read without error before their offsets are used below.
        ASSERT_TRUE(gz.error.empty() && bgz.error.empty()) << gz.error << bgz.error;

        // Every line read back by its virtual offset, in a shuffled order.
        GenotypeFile file(dir.file("b.gz"));
        std::vector<int> order(expected.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        // A shuffled order makes lineAt seek both backward and forward across blocks.
        std::shuffle(order.begin(), order.end(), rng);
        for (int i : order) {
            std::string line(file.lineAt(bgz.offsets[i]));
            // lineAt may return the carriage return, so it is dropped here as readAll drops it.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            ASSERT_EQ(line, expected[i]) << "line " << i + 1;
        }
        // And a sequential pass.
        GenotypeFile sequential(dir.file("b.gz"));
        std::string_view line;
        std::size_t count = 0;
        while (sequential.nextLine(line)) ++count;
        // A sequential pass must also count every line, including a last line without a newline.
        EXPECT_EQ(count, expected.size());
    }
}

TEST(CompressedInput, DamagedOrCutShortFilesStopWithTheirName) {
    std::mt19937 rng(5);
    ScratchDir dir;
    const std::string text = randomText(rng, 3000, true);
    // One flush at the midpoint gives the file at least two data blocks before the end-of-file
    // block.
    const std::string bgz = readWholeFile(writeCompressed(dir, "b.gz", text, "w", {text.size() / 2}));
    const std::string gz = readWholeFile(writeCompressed(dir, "g.gz", text, "wg"));

    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    std::string corrupt = bgz;
    // XOR with 0x55 changes one byte a third of the way into the compressed data.
    corrupt[corrupt.size() / 3] ^= 0x55;
    const Case cases[] = {
        // A cut at a block boundary leaves whole blocks: only the missing
        // end-of-file block tells.
        {"no_eof.gz", bgz.substr(0, bgz.size() - 28), "is cut short: its bgzip end-of-file block is missing."},
        {"cut_bgzip.gz", bgz.substr(0, bgz.size() / 2), "is cut short"},
        {"corrupt_bgzip.gz", corrupt, "the file is damaged or cut short."},
        {"cut_gzip.gz", gz.substr(0, gz.size() / 2), "the file is damaged or cut short."},
    };
    for (const Case& c : cases) {
        const Read r = readAll(dir.write(c.name, c.bytes));
        // rfind from position 0 tests that the message starts with "fail\nError: ".
        EXPECT_EQ(r.error.rfind("fail\nError: ", 0), 0u) << c.name << ": " << r.error;
        EXPECT_NE(r.error.find(dir.file(c.name)), std::string::npos) << c.name << ": " << r.error;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.name << ": " << r.error;
    }
}

namespace {

// Runs the program from the scratch directory through the shell, with stdout and stderr sent to
// files there. It returns the exit status, or -1 if the process did not exit normally.
int runIn(const ScratchDir& dir, const std::string& args, std::string* out = nullptr) {
    const std::string command = "cd '" + dir.path().string() + "' && '" + std::string(TINDLE_BINARY) + "' " + args +
                                " > stdout.txt 2> stderr.txt";
    const int raw = std::system(command.c_str());
    if (out) *out = readWholeFile(dir.file("stdout.txt"));
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace

TEST(CompressedInput, RunsOnCompressedFilesEqualRunsOnPlainOnes) {
    ScratchDir dir;
    dir.copyFrom(std::string(TINDLE_FIXTURES) + "/app/tds");
    // Each input compressed one way; the genotype file, 82 KB, spans several blocks.
    const struct {
        const char* name;
        const char* mode;
    } inputs[] = {{"geno.txt", "w"},     {"pheno_seq.txt", "wg"}, {"pheno_nonseq.txt", "w"},
                  {"mapping.txt", "wg"}, {"wfile.txt", "w"},      {"cov.txt", "wg"}};
    // Each input gets a flush at byte 30000, so every file of that size or more spans at least two
    // blocks.
    for (const auto& in : inputs)
        writeCompressed(dir, std::string(in.name) + ".gz", readWholeFile(dir.file(in.name)), in.mode, {30000});

    const std::string plain = "-pfile_seq pheno_seq.txt -pfile_nonseq pheno_nonseq.txt -gfile geno.txt";
    const std::string packed = "-pfile_seq pheno_seq.txt.gz -pfile_nonseq pheno_nonseq.txt.gz -gfile geno.txt.gz";
    const std::string analyses[] = {
        "-burden customized -nsec 2 -mfile mapping.txt -wfile wfile.txt",
        "-burden T1 -nsec 2 -cov cov.txt -mfile mapping.txt",
        "-method LS -nsec 1",  // no burden: one sequential pass over the variants
    };
    for (const std::string& analysis : analyses) {
        std::string packedAnalysis = analysis;
        for (const char* name : {"mapping.txt", "wfile.txt", "cov.txt"}) {
            const std::size_t at = packedAnalysis.find(name);
            // Adds ".gz" after the first occurrence of each name; "-mfile mapping.txt" becomes
            // "-mfile mapping.txt.gz".
            if (at != std::string::npos) packedAnalysis.insert(at + std::string(name).size(), ".gz");
        }
        ASSERT_EQ(runIn(dir, plain + " " + analysis + " -ofile plain.out -msglog plain.log"), 0) << analysis;
        ASSERT_EQ(runIn(dir, packed + " " + packedAnalysis + " -ofile packed.out -msglog packed.log"), 0)
            << packedAnalysis << "\n" << readWholeFile(dir.file("stdout.txt"));
        // Output and log contents must match byte for byte between the plain and compressed runs.
        EXPECT_EQ(readWholeFile(dir.file("packed.out")), readWholeFile(dir.file("plain.out"))) << analysis;
        EXPECT_EQ(readWholeFile(dir.file("packed.log")), readWholeFile(dir.file("plain.log"))) << analysis;
        // Guards against two equally empty outputs passing the comparison.
        EXPECT_GT(readWholeFile(dir.file("plain.out")).size(), 100u);
    }
}

TEST(CompressedInput, AGzipGenotypeFileAsksForBgzip) {
    ScratchDir dir;
    dir.copyFrom(std::string(TINDLE_FIXTURES) + "/app/tds");
    writeCompressed(dir, "geno.gz", readWholeFile(dir.file("geno.txt")), "wg");
    std::string out;
    // A gzip genotype file ends the run with status 1, and the message follows the genotype-file
    // header on stdout.
    EXPECT_EQ(runIn(dir, "-gfile geno.gz -burden T1", &out), 1);
    EXPECT_NE(out.find("\nGENOTYPE FILE ..........\nfail\nError: 'geno.gz"
                       "' is compressed with gzip, not bgzip; recompress it with bgzip.\n"),
              std::string::npos)
        << out;
}
