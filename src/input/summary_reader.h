// Reads a summary-statistics file written with -meta (layout in
// study/summary_format.h; plain, gzip or bgzip): its header and its blocks,
// one per gene, trait and method, in file order. A file that is not a
// summary file, or one of a format version not read (format 1 and 2 are),
// stops with a message naming the file; so does, naming its line, a row that
// does not fit the layout or a value out of its range (a frequency outside
// [0, 1], a count that is no whole number of 0 or more, a score or
// covariance entry beyond 1e50 in size, a negative variance), a second block
// of a gene, trait and method, a variant twice in a block, and a block whose
// trait and method have no #group line. Files of format 1 give no
// other_carriers (SummaryVariant::otherCarriers absent, as for "NA").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stats/summary_block.h"
#include "study/summary_format.h"

struct SummaryRecord {
    std::string trait;
    std::string method;
    SummaryBlock block;
};

struct SummaryStudy {
    std::string path;
    SummaryHeader header;
    std::vector<SummaryRecord> records;
    // A hash of the file's text (after decompression): equal for two files
    // of the same content.
    std::uint64_t contentHash = 0;
};

SummaryStudy readSummaryFile(const std::string& path);
