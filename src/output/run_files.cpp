/*
 * Holds every output stream of a run and drives them through a fixed order. The constructor claims
 * the results, log, table and summary streams, and claimDetails adds the detail files once the
 * trait names are known. writeHeaders then moves the claimed table and summary streams into a
 * TableFile and a SummaryFile. commit appends each gene's rows, and finish completes all the
 * files, removes stale part records, publishes the files and writes new records.
 */
#include "output/run_files.h"

#include <unistd.h>

#include "base/errors.h"
#include "output/gene_output.h"

RunFiles::RunFiles(const Settings& settings)
    : multiScore_(settings.multiScore()), burden_(settings.burdenType), outFile_(settings.outFile()) {
    // The line count is 0 here; finish fills in each file's own count.
    if (settings.chunk) part_ = PartRecord{settings.chunk->k, settings.chunk->n, 0};
    results_ = std::make_unique<OutputStream>(settings.outFile());
    // Only the single-score tests get a log file; the multi-score tests use detail files.
    if (!multiScore_) log_ = std::make_unique<OutputStream>(settings.logFile());
    if (settings.tableFile) tableStream_ = std::make_unique<OutputStream>(*settings.tableFile);
    if (settings.summaryFile) summaryStream_ = std::make_unique<OutputStream>(*settings.summaryFile);
}

RunFiles::~RunFiles() = default;

void RunFiles::claimDetails(const std::vector<std::string>& traitHeader) {
    if (!multiScore_) return;
    // A lone trait name gets one detail file. Otherwise [0] is skipped and each secondary trait
    // gets one: {"y","s1","s2"} claims two.
    if (traitHeader.size() == 1) {
        details_.push_back(std::make_unique<OutputStream>(detailFileName(outFile_, traitHeader[0])));
        return;
    }
    for (std::size_t s = 1; s < traitHeader.size(); ++s)
        details_.push_back(std::make_unique<OutputStream>(detailFileName(outFile_, traitHeader[s])));
}

void RunFiles::writeHeaders(const RunLayout& layout, const std::optional<SummaryHeader>& summary) {
    results_->write(resultsHeader(layout));
    if (log_) log_->write(logHeader(layout));
    // The stream is moved, leaving tableStream_ null; later calls reach the file only through
    // table_.
    if (tableStream_) table_ = std::make_unique<TableFile>(std::move(tableStream_), burden_);
    // Without a summary header, the claimed stream stays in summaryStream_ and no summary rows are
    // written.
    if (summaryStream_ && summary) summary_ = std::make_unique<SummaryFile>(std::move(summaryStream_), *summary);
}

void RunFiles::commit(const GeneRows& rows) {
    results_->write(rows.results);
    if (log_) log_->write(rows.log);
    for (std::size_t k = 0; k < rows.details.size(); ++k) {
        const auto& [path, text] = rows.details[k];
        // The rows come in the order of the files; a search only when they do not.
        OutputStream* detail = k < details_.size() && details_[k]->path() == path ? details_[k].get() : nullptr;
        for (std::size_t d = 0; !detail && d < details_.size(); ++d)
            if (details_[d]->path() == path) detail = details_[d].get();
        // A detail path that matches no claimed file stops the run.
        if (!detail) throw FatalError("Error: cannot write '" + path + "'.");
        detail->write(text);
    }
    if (table_) table_->append(rows.unit, rows.tests);
}

void RunFiles::appendSummary(const std::string& text) {
    if (summary_) summary_->append(text);
}

void RunFiles::finish() {
    // Every file complete before any is put under its name.
    std::vector<OutputStream*> plain = {results_.get()};
    if (log_) plain.push_back(log_.get());
    for (const auto& detail : details_) plain.push_back(detail.get());
    // Every file is completed first, so a failing close throws before any file is renamed.
    for (OutputStream* out : plain) out->complete();
    if (table_) table_->complete();
    if (summary_) summary_->complete();

    // A record left by an earlier run would describe the file replaced now.
    std::vector<std::pair<std::string, long long>> written;
    for (OutputStream* out : plain)
        if (!out->direct()) written.emplace_back(out->path(), out->lines());
    if (table_ && !table_->direct()) written.emplace_back(table_->path(), table_->lines());
    if (summary_ && !summary_->direct()) written.emplace_back(summary_->path(), summary_->lines());
    if (part_)
        for (const auto& file : written) ::unlink(partRecordName(file.first).c_str());

    for (OutputStream* out : plain) out->publish();
    if (table_) table_->publish();
    if (summary_) summary_->publish();

    if (!part_) return;
    // Records are written only after every publish has succeeded, each carrying the line count of
    // its stream.
    for (const auto& [path, lines] : written) writePartRecord(path, PartRecord{part_->part, part_->parts, lines});
}
