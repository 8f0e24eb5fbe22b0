// The results table (-table FILE): the results of a run for machines, one
// header line and one row per gene (or variant), trait, method and test, in
// the results file's order (within a gene, its test groups from left to
// right). Columns:
//
//   gene chrom start end n_variants mac n trait method test statistic p beta se
//
// chrom, start and end come from the gene's region (VCF/BCF genotypes or a
// regions file), "NA" otherwise. statistic is U / sqrt(V) for the
// single-score tests and the results file's statistic for VT, SKAT, the
// customized test and the omnibus tests; p, beta and se carry the digits of the results file; an
// absent value is "NA". The file is bgzip-compressed when its name ends in
// ".gz", plain text otherwise.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/output_stream.h"
#include "study/settings.h"
#include "study/study.h"

// The test method of a row, as the results file's group titles name it.
// Meta and MetaConditional: the meta-analysis of the studies' scores
// (tools/meta), of the conditional least-squares scores for the latter.
enum class TableMethod { MLE, LS, LSMarginal, LSConditional, Meta, MetaConditional };
// "MLE", "LS", "LS-M", "LS-C", "META", "META-C"
const char* tableMethodName(TableMethod method);
// The test column: T1, T5, MB, VT, SKAT, customized, SKATO, ACATV, ACATO, or
// "variant" without a burden.
const char* tableTestName(BurdenType type);

// What the table says of a gene besides its tests.
struct TableUnit {
    std::string id;                        // gene ID, or variant ID without a burden
    std::optional<GenomicRegion> region;  // absent: chrom, start and end are NA
    int nVariants = 0;                     // variants the test uses
};

// One test group of the gene's results row.
struct TableTest {
    std::string trait;
    TableMethod method = TableMethod::MLE;
    int n = 0;    // subjects analysed
    int mac = 0;  // minor alleles at the variants used, among those subjects
    std::optional<double> statistic, pvalue, beta, se;
};

extern const char* const kTableHeader;
// The rows of one gene, each ending in "\n".
std::string tableRows(const TableUnit& unit, const std::vector<TableTest>& tests, const char* testName);

// The open table of a run: its header line written when it opens, rows
// appended in gene order, closed with a checked close. The file is written
// under its unfinished name and put under its name by close() (see
// output/output_stream.h); a failure to create it stops with "Error: cannot
// create 'PATH': REASON.", to write or close it with "Error: cannot write '%s'.".
class TableFile {
public:
    TableFile(const std::string& path, BurdenType burden);
    // On a file already claimed.
    TableFile(std::unique_ptr<OutputStream> out, BurdenType burden);
    ~TableFile();
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    const std::string& path() const { return out_->path(); }
    void append(const TableUnit& unit, const std::vector<TableTest>& tests);
    // Completes the file and puts it under its name; later appends are refused.
    void close();
    // close() in its two steps (OutputStream::complete, publish).
    void complete();
    void publish();
    long long lines() const { return out_->lines(); }
    bool direct() const { return out_->direct(); }

private:
    const char* testName_;
    std::unique_ptr<OutputStream> out_;
};
