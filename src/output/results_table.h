// The results table (-table FILE): the results of a run for machines, one
// header line and one row per gene (or variant), trait, method and test, in
// the results file's order (within a gene, its test groups from left to
// right). Columns:
//
//   gene chrom start end n_variants mac n trait method test statistic p beta se
//   carriers ref alt counted freq
//
// chrom, start and end come from the gene's region (VCF/BCF genotypes or a
// regions file), "NA" otherwise. statistic is U / sqrt(V) for the
// single-score tests and the results file's statistic for VT, SKAT, the
// customized test and the omnibus tests; p, beta and se carry the digits of the results file; an
// absent value is "NA". mac counts minor alleles, carriers the subjects
// that -MAC counts (the log's MAC). ref, alt and counted (the allele the
// genotypes count) describe a variant row of a VCF/BCF run, freq the counted
// allele's frequency among the subjects of a variant row; "NA" on gene rows.
// The columns after se were added last, so that the earlier ones keep their
// places. The file is bgzip-compressed when its name ends in ".gz", plain
// text otherwise.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/output_stream.h"
#include "study/gene_result.h"
#include "study/run_layout.h"
#include "study/settings.h"
#include "study/test_registry.h"
#include "study/study.h"

// The name of a row's test method (TableMethod, study/run_layout.h): "MLE",
// "LS", "LS-M", "LS-C", "META", "META-C".
const char* tableMethodName(TableMethod method);
// The test column: the test's table name (study/test_registry.h): T1, T5,
// MB, VT, SKAT, customized, SKATO, ACATV, ACATO, or "variant" without a
// burden.
const char* tableTestName(TestId test);

// What the table says of a gene besides its tests.
struct TableUnit {
    std::string id;                        // gene ID, or variant ID without a burden
    std::optional<GenomicRegion> region;  // absent: chrom, start and end are NA
    int nVariants = 0;                     // variants the test uses
    // A variant row of VCF/BCF genotypes; absent: ref, alt and counted are NA.
    std::optional<TableAlleles> alleles = std::nullopt;
};

// One test group of the gene's results row.
struct TableTest {
    std::string trait;
    TableMethod method = TableMethod::MLE;
    int n = 0;    // subjects analysed
    int mac = 0;  // minor alleles at the variants used, among those subjects
    std::optional<double> statistic, pvalue, beta, se;
    // Those subjects counted as carriers by -MAC (at least one minor allele
    // at the variants used, two under the recessive model); absent where
    // unknown (the meta-analysis).
    std::optional<int> carriers = std::nullopt;
    // A variant row: the counted allele's frequency among those subjects.
    std::optional<double> frequency = std::nullopt;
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
    TableFile(const std::string& path, TestId burden);
    // On a file already claimed.
    TableFile(std::unique_ptr<OutputStream> out, TestId burden);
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
