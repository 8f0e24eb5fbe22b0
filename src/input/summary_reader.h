// Reads a summary-statistics file written with -meta (layout in
// study/summary_format.h; plain, gzip or bgzip): its header and its blocks,
// one per gene, trait and method, in file order. A file that is not a
// summary file, or one of another format version, stops with a message
// naming the file; so does a row that does not fit the layout.
#pragma once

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
};

SummaryStudy readSummaryFile(const std::string& path);
