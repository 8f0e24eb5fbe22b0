// The open output files of a run: the results file, the log file (T1, T5, MB
// and single variants) or the detail files (the other tests), the results
// table (-table) and the summary file (-meta).
//
// Each is claimed under its unfinished name (output/output_stream.h) before
// the run reads its input, the detail files as soon as the trait names are
// known; the headers are written when the analysis starts, each gene's rows
// are appended in gene order (one write per file, no reopening), and
// finish() completes every file (flushed to the disk, closed, all checked)
// before it puts any of them under its name. A part of a split run (-chunk
// K/N) then writes the completion record of each file (base/part_record.h),
// having removed the stale records of an earlier run before the renames. A
// run that stops leaves its files under their unfinished names (those with
// nothing written removed) and whatever was under the final names untouched.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/part_record.h"
#include "output/output_files.h"
#include "output/output_stream.h"
#include "output/results_table.h"
#include "output/summary_file.h"
#include "study/run_layout.h"
#include "study/settings.h"
#include "study/summary_format.h"

class RunFiles {
public:
    // Claims the results file, the log file of the single-score tests, and
    // the table and summary file when they are asked for.
    explicit RunFiles(const Settings& settings);
    ~RunFiles();
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;

    // Claims the detail files of the multi-score tests (none for the others),
    // named by detailFileName from `traitHeader` ([0] primary, [1..N_SEC]
    // secondary).
    void claimDetails(const std::vector<std::string>& traitHeader);
    // Writes the header lines of the results and log files, the table's, and
    // the summary file's (which `summary` gives when -meta asks for it).
    void writeHeaders(const RunLayout& layout, const std::optional<SummaryHeader>& summary);

    bool writesSummary() const { return summaryStream_ || summary_; }
    // Appends a gene's rows to the results, log and detail files and the table.
    void commit(const GeneRows& rows);
    // Appends a gene's summary rows (-meta).
    void appendSummary(const std::string& text);
    // Completes every file, then puts each under its name; for a part of a
    // split run, its completion records last.
    void finish();

private:
    bool multiScore_;
    TestId burden_;
    std::optional<PartRecord> part_;
    std::string outFile_;
    std::unique_ptr<OutputStream> results_, log_;
    std::vector<std::unique_ptr<OutputStream>> details_;
    // Claimed, until the header turns them into the open table and summary file.
    std::unique_ptr<OutputStream> tableStream_, summaryStream_;
    std::unique_ptr<TableFile> table_;
    std::unique_ptr<SummaryFile> summary_;
};
