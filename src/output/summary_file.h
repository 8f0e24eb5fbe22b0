// The summary-statistics file of -meta (layout in study/summary_format.h):
// its header from the run's settings, the rows of one gene's block, and the
// open file (plain, or bgzip when its name ends in ".gz") that the gene pool
// appends to in gene order.
#pragma once

#include <memory>
#include <string>

#include "stats/summary_block.h"
#include "study/settings.h"
#include "study/study.h"
#include "study/summary_format.h"

struct BGZF;  // htslib

// The header of a run: `program` is the program's name and version.
SummaryHeader makeSummaryHeader(const Settings& settings, const Study& study, const std::string& program);
std::string summaryHeaderText(const SummaryHeader& header);
// The rows of one block, each ending in "\n".
std::string summaryRows(const SummaryBlock& block, const std::string& trait, const std::string& method);

// The open file: created (truncated) with its header, rows appended, closed
// with a checked close. A failure ends the run with "Error: cannot write '%s'.".
class SummaryFile {
public:
    SummaryFile(const std::string& path, const SummaryHeader& header);
    ~SummaryFile();
    SummaryFile(const SummaryFile&) = delete;
    SummaryFile& operator=(const SummaryFile&) = delete;

    const std::string& path() const { return path_; }
    void append(const std::string& text);
    void close();

private:
    struct Closer {
        void operator()(BGZF* file) const;
    };
    std::string path_;
    std::unique_ptr<BGZF, Closer> file_;
};
