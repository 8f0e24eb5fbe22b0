// The results, log and detail files: names, headers and row fields.
//
// Every format string of these files lives in output_files.cpp. A runner
// builds the text of one gene into a GeneRows record; the run's open files
// (output/run_files.h) append it, so that a gene's rows reach the files in
// one piece and in gene order.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/results_table.h"
#include "stats/gene_tests.h"
#include "study/run_layout.h"
#include "study/settings.h"
#include "study/test_registry.h"

struct Settings;
struct Study;

// The columns a multi-score test group adds after "Statistic" and "P-value"
// (the test's extra columns, study/test_registry.h): their headers, and
// their fields from the parts of the test's p-value (multiRho,
// multiPartPvalue).
std::vector<std::string> multiGroupExtras(TestId test);
std::string extraColumnFields(TestId test, const OmnibusParts& parts);
// "Rho", "P_Burden", "P_SKAT", "P_ACATV"
const char* extraColumnHeader(ExtraColumn column);
// The files a run with this layout writes, in the order they are created.
std::vector<std::string> outputFileNames(const RunLayout& layout, const Settings& settings);

// The header lines of the results and log files of a run with this layout.
std::string resultsHeader(const RunLayout& layout);
std::string logHeader(const RunLayout& layout);
// Results file name followed by the trait name; a path separator in the
// trait name becomes "_". When the results file name ends in ".gz" the trait
// name goes before it ("out.txt.gz", "BMI": "out.txtBMI.gz"), and the detail
// file is bgzip-compressed like the results file.
std::string detailFileName(const std::string& outFile, const std::string& traitName);

// ---- Single-score family fields ----
// "\t%.9E\t%.9E\t%.4E\t%.4E\t%.4E"
std::string singleGroup(double U, double V, double pvalue, double beta_est, double beta_se);
// "\tNA\tNA\tNA\t%.4E\t%.4E"
std::string singleGroupUndefined(double beta_est, double beta_se);
// The same without an effect estimate (-estimates none): "NA" in its two fields.
std::string singleGroupWithoutEstimate(double U, double V, double pvalue);
std::string singleGroupUndefinedWithoutEstimate();
// `count` fields "\tNA".
std::string naFields(int count);
// "\t%d\t": the carrier count that opens a trait's log field.
std::string logCount(int count);

extern const char* const kTokenLowMAC;
extern const char* const kTokenSingularScore;
extern const char* const kTokenSingularCovariates;
extern const char* const kTokenNonConvergence;
extern const char* const kTokenUndefinedV;
extern const char* const kTokenSingularMatrix;
extern const char* const kTokenNonIntegerGenotype;
extern const char* const kTokenOK;

// ---- Multi-score family fields ----
// "\t%.9E\t%.4E"; a p-value that is not a number in (0, 1] is written "NA".
std::string multiPair(double statistic, double pvalue);
// The same with an absent p-value written "NA".
std::string multiPair(double statistic, const std::optional<double>& pvalue);
// The p-value multiPair prints, absent where it prints "NA".
std::optional<double> printedMultiPvalue(const std::optional<double>& pvalue);
// True when a gene-level p-value can be printed as a number.
bool printablePvalue(double pvalue);
// "\tNA\tNA"
std::string multiNAPair();
// A part of an omnibus test group: "\t%.4E" with a p-value, "\tNA" when it
// is absent or not a number in (0, 1].
std::string multiPartPvalue(const std::optional<double>& pvalue);
// The rho of SKAT-O: "\t%.2f", or "\tNA".
std::string multiRho(const std::optional<double>& rho);
// Detail line openings.
std::string detailLeadVT(const std::string& id, double thresh, int mai, double U);
std::string detailLeadSKAT(const std::string& id, const std::string& snpID, double maf, int mai,
                           double U);
std::string detailLeadTmax(const std::string& id, int mac, double U);
// "\t%.9E" with one score (the conditional score of a detail line).
std::string detailScore(double U);
// Row i of an m x m covariance: lower triangle with "\t0" above the
// diagonal, or every entry when `full`.
template <typename Matrix>
std::string detailCovRow(const Matrix& cov, int i, int m, bool full);

// Console warnings.
// The console text of an EM fit that did not converge.
inline constexpr const char* kEmNotConvergedWarning = "\nEM_quan Warning: EM iteration NOT converge!\n";
std::string geneHeading(const std::string& id);                    // "\n||---- GENE %s ----||\n"
extern const char* const kSkipLine;                                 // "*********** Skip ***********"
// test: "VT", "SKAT", "Tmax", "SKAT-O", "ACAT-V", "ACAT-O"
std::string accuracyWarning(const std::string& id, const char* test);
std::string numericalTroubleWarning(const std::string& id, bool singular);

// ---- One gene's output ----
struct GeneRows {
    std::string results;
    std::string log;
    // One entry per analysed trait of a multi-score test: file name and lines.
    std::vector<std::pair<std::string, std::string>> details;
    // The results table's view of the row: the gene, then one entry per test
    // group of the results row, left to right.
    TableUnit unit;
    std::vector<TableTest> tests;
    // The gene's summary-statistics rows (-meta), written even when the
    // gene has no test row.
    std::string summary;
};

// ---- Formatting helpers ----
std::string formatDouble(const char* format, double value);

template <typename Matrix>
std::string detailCovRow(const Matrix& cov, int i, int m, bool full) {
    std::string line;
    for (int j = 0; j < m; ++j) {
        if (full || j <= i)
            line += formatDouble("\t%.9E", cov[i][j]);
        else
            line += "\t0";
    }
    return line;
}
