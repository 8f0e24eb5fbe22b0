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

#include "study/settings.h"
#include "study/study.h"

struct BGZF;  // htslib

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

// The open table of a run: created (truncated) with its header line, rows
// appended in gene order, closed with a checked close. A failure to create,
// write or close it ends the run with "Error: cannot write '%s'.".
class TableFile {
public:
    TableFile(const std::string& path, BurdenType burden);
    ~TableFile();
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    const std::string& path() const { return path_; }
    void append(const TableUnit& unit, const std::vector<TableTest>& tests);
    // Flushes and closes the file; later appends are refused.
    void close();

private:
    void write(const std::string& text);

    struct Closer {
        void operator()(BGZF* file) const;  // unchecked close, for a run that stops
    };
    std::string path_;
    const char* testName_;
    std::unique_ptr<BGZF, Closer> file_;
};
