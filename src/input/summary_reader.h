// Reads a summary-statistics file written with -meta (layout in
// study/summary_format.h; plain, gzip or bgzip) gene by gene: its header
// when it opens, then one gene at a time, the gene's blocks (one per trait
// and method) in file order, so that only one gene of the file is held at a
// time.
//
// A file that is not a summary file, or one of a format version not read
// (format 1 and 2 are), stops with a message naming the file; so does,
// naming its line, a row that does not fit the layout or a value out of its
// range (a frequency outside [0, 1], a count that is no whole number of 0 or
// more, a score or covariance entry beyond 1e50 in size, a negative
// variance), a second block of a gene, trait and method, a variant twice in
// a block, and a block whose trait and method have no #group line. Files of
// format 1 give no other_carriers (SummaryVariant::otherCarriers absent, as
// for "NA").
//
// The genes stand in byte order of their IDs (std::string's order, as
// strcmp compares), the order in which -meta writes them (that of the
// sorted mapping file); a gene that sorts before the gene above it stops
// the reading, naming the line and both genes: "Error: line L of 'FILE':
// gene G comes after gene P (line K); a summary file holds its genes in
// byte order, as -meta writes them." Where the gene's block (its trait and
// method) stood in the file already, the message is that of a second block
// instead, with the line of the first: the file is read again from its
// start to find it, once, on the way to the stop (a file that cannot be
// read twice, such as a pipe, gets the order message).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "input/line_reader.h"
#include "stats/summary_block.h"
#include "study/summary_format.h"

struct SummaryRecord {
    std::string trait;
    std::string method;
    SummaryBlock block;
};

// The blocks of one gene in one file, in file order.
struct SummaryGene {
    std::string gene;
    std::vector<SummaryRecord> records;
};

class SummaryReader {
public:
    // Opens the file and reads its header, up to its first row.
    explicit SummaryReader(const std::string& path);

    const std::string& path() const { return path_; }
    const SummaryHeader& header() const { return header_; }
    // A hash of the file's opening: its header lines and its first row (the
    // text after decompression). Two files of one content have the same; two
    // studies' files practically never do (their first scores differ).
    std::uint64_t openingHash() const { return openingHash_; }

    // The next gene's blocks into `gene`; false after the last gene.
    bool next(SummaryGene& gene);

private:
    // A row of the gene being read: a new block or the next variant of its
    // last block.
    void addRow(const std::vector<std::string_view>& f, int line, SummaryGene& gene);
    // The block being filled becomes the gene's last record's U and V.
    void finishBlock(SummaryGene& gene);
    // The stop for a row of `gene`, `trait` and `method` on `line` that
    // sorts before the gene above it.
    [[noreturn]] void outOfOrder(std::string_view gene, std::string_view trait, std::string_view method,
                                 int line) const;

    std::string path_;
    LineReader reader_;
    SummaryHeader header_;
    std::uint64_t openingHash_ = 0;
    std::size_t fixed_ = 0;  // fields of a row before its covariance entries
    // The first row of the next gene, read ahead, and its line.
    std::optional<std::string> pending_;
    int pendingLine_ = 0;
    // The gene read last and the line it begins on.
    std::string previous_;
    int previousLine_ = 0;
    // Of the gene being read: the first line of each of its blocks (trait
    // and method); of its last block: its rows' covariance entries, row by
    // row, and its variants' lines by site (or by ID without one).
    std::unordered_map<std::string, int> blockLines_;
    std::vector<std::vector<double>> lower_;
    std::vector<double> scores_;
    std::unordered_map<std::string, int> variantLines_;
};

// A hash of a file's text after decompression, read in a pass of its own:
// equal for two files of the same content, compressed or not.
std::uint64_t summaryContentHash(const std::string& path);
