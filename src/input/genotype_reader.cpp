/*
 * Reads lines of a text or bgzip genotype file and turns each into an ID and numeric genotypes.
 * VariantIndex maps each ID to the line numbers that carry it. GenotypeFile opens lazily, refuses
 * plain gzip, and serves lines either by offset or sequentially, both through readLine.
 * parseGenotypeLine fills one row, with shortcuts for runs of zeros and single digits.
 */
#include "input/genotype_reader.h"

#include <cstdlib>
#include <stdio.h>

#include "base/console.h"
#include "base/errors.h"
#include "input/text_fields.h"

VariantIndex::VariantIndex(const std::vector<std::string>& ids) {
    lines_.reserve(ids.size());
    // Keys are views into ids; a duplicate ID collects every one of its line numbers in ascending
    // order.
    for (std::size_t i = 0; i < ids.size(); ++i) lines_[ids[i]].push_back(static_cast<int>(i));
}

const std::vector<int>& VariantIndex::linesOf(std::string_view id) const {
    auto it = lines_.find(id);
    return it == lines_.end() ? none_ : it->second;
}

namespace {

// One genotype field; the common one-digit codes skip strtod.
double genotypeValue(const char* begin, const char* end) {
    // Any field starting with NA counts as missing, whatever follows.
    if (end - begin >= 2 && begin[0] == 'N' && begin[1] == 'A') return kMissingValue;
    if (end - begin == 1 && *begin >= '0' && *begin <= '9') return *begin - '0';
    std::string field(begin, end);
    // strtod yields 0 for text it cannot read, and that 0 is what recordedValue sees.
    return recordedValue(std::strtod(field.c_str(), nullptr));
}

}  // namespace

void parseGenotypeLine(std::string_view line, int n1, std::string& id, double* genotypes) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const char* p = line.data();
    const char* end = p + line.size();
    const char* fieldEnd = p;
    while (fieldEnd < end && *fieldEnd != '\t') ++fieldEnd;
    id.assign(p, fieldEnd);
    p = fieldEnd;
    for (int i = 0; i < n1; ++i) {
        if (p >= end) {
            genotypes[i] = kMissingValue;
            continue;
        }
        // Eight zero genotypes in a row, the usual stretch of a rare variant.
        if (i + 8 <= n1 && eightZeroFields(p, end)) {
            for (int k = 0; k < 8; ++k) genotypes[i + k] = 0.0;
            // p advances 16 bytes, a tab and a zero per field, and i moves 7 here plus the loop's
            // 1, covering eight subjects.
            i += 7;
            p += 16;
            continue;
        }
        ++p;  // the tab before the field
        // A digit followed by a tab or the line end is a whole field; "12" or "0.5" fall through
        // to the full parse.
        if (p < end && *p >= '0' && *p <= '9' && (p + 1 == end || p[1] == '\t')) {
            genotypes[i] = *p - '0';  // the common one-digit genotype
            ++p;
            continue;
        }
        fieldEnd = p;
        while (fieldEnd < end && *fieldEnd != '\t') ++fieldEnd;
        genotypes[i] = genotypeValue(p, fieldEnd);
        p = fieldEnd;
    }
}

GenotypeFile::GenotypeFile(std::string path) : path_(std::move(path)) {}

GenotypeFile::~GenotypeFile() {
    if (file_) std::fclose(file_);
    std::free(buffer_);
}

std::string gzipGenotypeMessage(const std::string& path) {
    return formatText("fail\nError: '%s' is compressed with gzip, not bgzip; recompress it with bgzip.",
                      path.c_str());
}

void GenotypeFile::open() {
    // Opening happens once; later calls return at once, whichever reader is already in use.
    if (file_ || compressed_) return;
    const Compression kind = detectCompression(path_);
    // Plain gzip is refused because lineAt needs to seek, which a gzip stream does not allow.
    if (kind == Compression::Gzip) throw FatalError(gzipGenotypeMessage(path_));
    if (kind == Compression::Bgzip) {
        compressed_ = std::make_unique<CompressedLines>(path_);
        if (!compressed_->isOpen()) throw FatalError("Cannot open genotype file.");
        return;
    }
    file_ = std::fopen(path_.c_str(), "r");
    if (!file_) throw FatalError("Cannot open genotype file.");
}

bool GenotypeFile::readLine(std::string_view& line) {
    if (compressed_) {
        std::int64_t offset = 0;
        const int r = compressed_->next(line, offset);
        // The summary pass decompressed the whole file, so it changed since.
        if (r < 0)
            throw FatalError(formatText("Error: cannot decompress '%s'; the file was changed or damaged during the run.",
                                        path_.c_str()));
        return r > 0;
    }
    // getline reuses buffer_, growing it as needed, so the view is valid only until the next read;
    // the newline is trimmed, but a carriage return is left for parseGenotypeLine to drop.
    ssize_t len = getline(&buffer_, &capacity_, file_);
    if (len < 0) return false;
    if (len > 0 && buffer_[len - 1] == '\n') --len;
    line = std::string_view(buffer_, static_cast<std::size_t>(len));
    return true;
}

std::string_view GenotypeFile::lineAt(std::int64_t offset) {
    open();
    std::string_view line;
    const bool placed = compressed_ ? compressed_->seek(offset)
                                    : fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
    // A failed seek, or no line at a recorded offset, is reported with the same message as a
    // failed open.
    if (!placed || !readLine(line))
        throw FatalError("Cannot open genotype file.");
    return line;
}

bool GenotypeFile::nextLine(std::string_view& line) {
    open();
    return readLine(line);
}
