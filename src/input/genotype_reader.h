// Reading genotype lines of the genotype file after the summary pass.
//
// The summary pass keeps the byte offset of every variant line, so a gene
// reads just its own lines; without a burden the variants are read in one
// sequential pass. VariantIndex finds the lines of a variant ID (in file
// order) without scanning the file's IDs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "input/compressed_lines.h"

// Variant ID -> its genotype lines, ascending.
class VariantIndex {
public:
    // The index keeps views of `ids`, which must outlive it.
    explicit VariantIndex(const std::vector<std::string>& ids);
    VariantIndex(std::vector<std::string>&&) = delete;
    // Empty when the ID is not in the file.
    const std::vector<int>& linesOf(std::string_view id) const;

private:
    std::unordered_map<std::string_view, std::vector<int>> lines_;
    std::vector<int> none_;
};

// Parses the genotype fields of one line (ID first, then n1 genotypes): a
// field beginning with "NA" or the number -999 is missing (kMissingValue),
// any other field gives its number. The ID is returned in `id`. Fields
// missing at the end of a line read as missing.
void parseGenotypeLine(std::string_view line, int n1, std::string& id, double* genotypes);

// The fatal message for a genotype file compressed with plain gzip, which
// allows no random access.
std::string gzipGenotypeMessage(const std::string& path);

// The genotype file opened for reading lines; opened on first use, with the
// fatal message "Cannot open genotype file." when that fails. A bgzip file is
// read through htslib, its offsets being the virtual offsets of the summary
// pass.
class GenotypeFile {
public:
    explicit GenotypeFile(std::string path);
    ~GenotypeFile();
    GenotypeFile(const GenotypeFile&) = delete;
    GenotypeFile& operator=(const GenotypeFile&) = delete;

    // The line that starts at `offset`, without its line end.
    std::string_view lineAt(std::int64_t offset);
    // The next line of a sequential pass from the start of the file; false at the end.
    bool nextLine(std::string_view& line);

private:
    void open();
    bool readLine(std::string_view& line);

    std::string path_;
    std::unique_ptr<CompressedLines> compressed_;
    std::FILE* file_ = nullptr;
    char* buffer_ = nullptr;
    std::size_t capacity_ = 0;
};
