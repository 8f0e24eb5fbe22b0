// The summary-statistics file of -meta (layout in study/summary_format.h):
// its header from the run's layout and settings, the rows of one gene's block, and the
// open file (plain, or bgzip when its name ends in ".gz") that the gene pool
// appends to in gene order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "output/output_stream.h"
#include "stats/summary_block.h"
#include "study/run_layout.h"
#include "study/settings.h"
#include "study/study.h"
#include "study/summary_format.h"

// The groups of a run's summary file, one per trait and method the run
// analyses (marginal before conditional): the run layout's summaryGroups.
std::vector<SummaryGroup> summaryGroups(const Settings& settings, const Study& study);
// The header of a run, its groups those of the run's layout: `program` is
// the program's name and version.
SummaryHeader makeSummaryHeader(const RunLayout& layout, const Settings& settings, const Study& study,
                                const std::string& program);
std::string summaryHeaderText(const SummaryHeader& header);
// The rows of one block, each ending in "\n".
std::string summaryRows(const SummaryBlock& block, const std::string& trait, const std::string& method);

// The open file: its header written when it opens, rows appended, closed
// with a checked close that puts it under its name (written under its
// unfinished name until then, see output/output_stream.h). A failure ends the
// run with "Error: cannot write '%s'." (to create it: "Error: cannot create
// 'PATH': REASON.").
class SummaryFile {
public:
    SummaryFile(const std::string& path, const SummaryHeader& header);
    // On a file already claimed.
    SummaryFile(std::unique_ptr<OutputStream> out, const SummaryHeader& header);
    ~SummaryFile();
    SummaryFile(const SummaryFile&) = delete;
    SummaryFile& operator=(const SummaryFile&) = delete;

    const std::string& path() const { return out_->path(); }
    void append(const std::string& text);
    void close();
    // close() in its two steps (OutputStream::complete, publish).
    void complete();
    void publish();
    long long lines() const { return out_->lines(); }
    bool direct() const { return out_->direct(); }

private:
    std::unique_ptr<OutputStream> out_;
};
