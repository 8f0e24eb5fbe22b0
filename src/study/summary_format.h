// The summary-statistics file of -meta, shared by its writer (output) and
// its reader (input): the header keys, the column line and the format
// version. Layout (tab-separated; every header line begins with "#"):
//
//   #tindleharrow summary statistics
//   #program       Tindleharrow v3.0
//   #format        2
//   #design        TDS | CC | random
//   #log           yes | no          (-log)
//   #secvar        fixed | refit | NA (secondary-trait likelihood tests only)
//   #sequenced     n1
//   #nonsequenced  N0                 (0 when not read)
//   #model         additive
//   #frequency     observed | mapping  (where freq comes from)
//   #group         trait  method  subjects  coefficients   (one line per trait and method;
//                  coefficients: of the least-squares null model, NA for MLE)
//   #gene trait method variant chrom pos ref alt counted vt_flag freq carriers other_carriers called U V
//
// then one row per gene, trait and method and variant, the genes in byte
// order of their IDs (the meta-analysis reads the files in step by it): the
// gene's variants of one trait and method stand together in variant order,
// within a gene the blocks in the order of the #group lines, and the row of
// variant j ends with the covariance entries V[j][0..j] (lower triangle, by
// row). Numbers are written "%.17g"; an absent value is "NA".
//
// Format 1 (still read) has no other_carriers column: the carriers of the
// allele a study does not count are unknown there.
#pragma once

#include <optional>
#include <string>
#include <vector>

inline constexpr int kSummaryFormatVersion = 2;
// The oldest format version still read.
inline constexpr int kSummaryOldestFormatVersion = 1;

inline constexpr const char* kSummaryMagic = "#tindleharrow summary statistics";
inline constexpr const char* kSummaryKeyProgram = "#program";
inline constexpr const char* kSummaryKeyFormat = "#format";
inline constexpr const char* kSummaryKeyDesign = "#design";
inline constexpr const char* kSummaryKeyLog = "#log";
inline constexpr const char* kSummaryKeySecvar = "#secvar";
inline constexpr const char* kSummaryKeySequenced = "#sequenced";
inline constexpr const char* kSummaryKeyNonsequenced = "#nonsequenced";
inline constexpr const char* kSummaryKeyModel = "#model";
inline constexpr const char* kSummaryKeyFrequency = "#frequency";
inline constexpr const char* kSummaryKeyGroup = "#group";
inline constexpr const char* kSummaryColumns =
    "#gene\ttrait\tmethod\tvariant\tchrom\tpos\tref\talt\tcounted\tvt_flag\tfreq\tcarriers\tother_carriers\tcalled"
    "\tU\tV";
// Fields of a row before its covariance entries: 15 (format 1: 14, without
// other_carriers).
inline constexpr int summaryFixedFields(int formatVersion) { return formatVersion == 1 ? 14 : 15; }
inline constexpr const char* kSummaryNA = "NA";
inline constexpr const char* kSummaryRef = "REF";
inline constexpr const char* kSummaryAlt = "ALT";
inline constexpr const char* kSummaryAdditive = "additive";
inline constexpr const char* kSummaryObserved = "observed";
inline constexpr const char* kSummaryMapping = "mapping";

// One trait and method of a study: its name as the group titles of the
// results file write it ("MLE", "LS", "LS-M", "LS-C") and its analysed
// subjects.
struct SummaryGroup {
    std::string trait;
    std::string method;
    int subjects = 0;
    // Least squares: the coefficients of the null model (intercept,
    // covariates, and the primary trait for LS-C). The per-variant scores
    // estimate the error variance with n - coefficients degrees of freedom;
    // the program's T1, T5 and MB tests with n.
    std::optional<int> coefficients;
};

struct SummaryHeader {
    std::string program;
    int formatVersion = kSummaryFormatVersion;
    std::string design;  // "TDS", "CC" or "random"
    bool logTrait = false;
    std::string secvar;  // "fixed", "refit" or "NA"
    int sequenced = 0;
    int nonsequenced = 0;
    std::string model = kSummaryAdditive;
    // The frequencies observed in the study (true), or given by its mapping
    // file (false).
    bool observedFrequency = true;
    std::vector<SummaryGroup> groups;
};
