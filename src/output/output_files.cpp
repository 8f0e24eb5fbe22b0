/*
 * Holds every format string of the results, log and detail files and of the console notices, and
 * turns values into text with them. A printf-style helper measures each string with one snprintf
 * call and fills it with a second. The header builders read a HeaderShape from the run layout and
 * write a title line above a column line. That header is either one block for the primary trait or
 * one group per secondary trait. Row builders return tab-led fields that callers place after the
 * ID. The exported log tokens each end in a comma, so a row's warnings can be chained directly.
 */
#include "output/output_files.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "study/settings.h"
#include "study/study.h"
#include "base/errors.h"

namespace {

// Results file headers, single-score family.
constexpr const char* kSingleTitlePrimary = "\t------\t------\t%s_%s\t------\t------\n";
constexpr const char* kSingleColumnsPrimary = "ID\tU\tV\tP-value\tBeta_est\tBeta_se\n";
constexpr const char* kSingleTitleSec = "\t------\t------\t%s_%s\t------\t------";
constexpr const char* kSingleTitleSecCond =
    "\t------\t------\t%s_LS-M\t------\t------\t------\t------\t%s_LS-C\t------\t------";
constexpr const char* kSingleColumnsSec = "\tU\tV\tP-value\tBeta_est\tBeta_se";
// Results file headers, multi-score family.
constexpr const char* kMultiTitlePrimary = "\t%s_%s\t------\n";
constexpr const char* kMultiColumnsPrimary = "ID\tStatistic\tP-value\n";
constexpr const char* kMultiTitleSec = "\t%s_%s\t------";
// The two groups of the conditional test ("\t%s_LS-M\t------\t%s_LS-C\t------").
constexpr const char* kMethodMarginal = "LS-M";
constexpr const char* kMethodConditional = "LS-C";
constexpr const char* kMultiColumnsSec = "\tStatistic\tP-value";
// The title line's filler above each further column of a test group.
constexpr const char* kTitleFiller = "\t------";
// Further columns of the omnibus test groups (ExtraColumn).
constexpr const char* kColumnRho = "Rho";
constexpr const char* kColumnBurden = "P_Burden";
constexpr const char* kColumnSkat = "P_SKAT";
constexpr const char* kColumnAcatv = "P_ACATV";
// Between the title line and the column line of a secondary-trait header.
constexpr const char* kHeaderIdColumn = "\nID";
// Log file header.
constexpr const char* kLogTitlePrimary = "\t%s\t------\nID\tMAC\tWARN\n";
constexpr const char* kLogTitleSec = "\t%s\t------";
constexpr const char* kLogColumnsSec = "\tMAC\tWARN";

// Rows.
constexpr const char* kSingleGroup = "\t%.9E\t%.9E\t%.4E\t%.4E\t%.4E";
constexpr const char* kSingleGroupUndefined = "\tNA\tNA\tNA\t%.4E\t%.4E";
constexpr const char* kSingleGroupWithoutEstimate = "\t%.9E\t%.9E\t%.4E\tNA\tNA";
constexpr const char* kLogCount = "\t%d\t";
constexpr const char* kMultiStatistic = "\t%.9E";
constexpr const char* kMultiPvalue = "\t%.4E";
constexpr const char* kMultiRho = "\t%.2f";
constexpr const char* kDetailVT = "%s\t%E\t%d\t%.9E";
constexpr const char* kDetailSKAT = "%s\t%s\t%E\t%d\t%.9E";
constexpr const char* kDetailTmax = "%s\t%d\t%.9E";
constexpr const char* kDetailScore = "\t%.9E";

// The ending of a bgzip-compressed file's name.
constexpr const char* kCompressedSuffix = ".gz";

// Console.
constexpr const char* kGeneHeading = "\n||---- GENE %s ----||\n";
constexpr const char* kAccuracyWarning = "GENE %s Warning: The asymptotic %s p-value may not be accurate.\n";
constexpr const char* kTroubleWarning =
    "GENE %s Warning: the statistics of this gene could not be computed (%s).\n";

// Makes two passes: the first snprintf, with a null buffer, returns the needed length. The second
// writes into the string, passing size()+1 so the terminating null lands in the byte std::string
// keeps past its characters.
template <typename... Args>
std::string format(const char* fmt, Args... args) {
    int len = std::snprintf(nullptr, 0, fmt, args...);
    std::string out(static_cast<std::size_t>(len), '\0');
    std::snprintf(out.data(), out.size() + 1, fmt, args...);
    return out;
}

std::string formatS(const char* fmt, const std::string& a) { return format(fmt, a.c_str()); }
std::string formatSS(const char* fmt, const std::string& a, const std::string& b) {
    return format(fmt, a.c_str(), b.c_str());
}

}  // namespace

// Each warning token carries its own trailing comma, so several can be concatenated into a WARN
// field. kTokenOK stands alone.
const char* const kTokenLowMAC = "Low_MAC,";
const char* const kTokenSingularScore = "Singular_score,";
const char* const kTokenSingularCovariates = "Singular_covariates,";
const char* const kTokenNonConvergence = "Non-convergence,";
const char* const kTokenUndefinedV = "Undefined_V,";
const char* const kTokenSingularMatrix = "Singular_matrix,";
const char* const kTokenNonIntegerGenotype = "Non-integer_genotype,";
const char* const kTokenOK = ".";
const char* const kSkipLine = "*********** Skip ***********";

std::string formatDouble(const char* fmt, double value) { return format(fmt, value); }

// An enumerator outside these four yields an empty header.
const char* extraColumnHeader(ExtraColumn column) {
    switch (column) {
    case ExtraColumn::Rho: return kColumnRho;
    case ExtraColumn::PBurden: return kColumnBurden;
    case ExtraColumn::PSkat: return kColumnSkat;
    case ExtraColumn::PAcatv: return kColumnAcatv;
    }
    return "";
}

std::vector<std::string> multiGroupExtras(TestId test) {
    std::vector<std::string> names;
    for (const ExtraColumn column : testSpec(test).extraColumns) names.emplace_back(extraColumnHeader(column));
    return names;
}

// Fields are produced in testSpec's extraColumns order, the same order multiGroupExtras uses for
// the headers, which keeps rows aligned under their column names.
std::string extraColumnFields(TestId test, const OmnibusParts& parts) {
    std::string fields;
    for (const ExtraColumn column : testSpec(test).extraColumns) {
        switch (column) {
        case ExtraColumn::Rho: fields += multiRho(parts.rho); break;
        case ExtraColumn::PBurden: fields += multiPartPvalue(parts.pBurden); break;
        case ExtraColumn::PSkat: fields += multiPartPvalue(parts.pSkat); break;
        case ExtraColumn::PAcatv: fields += multiPartPvalue(parts.pAcatv); break;
        }
    }
    return fields;
}

namespace {

// What decides the header lines of the results and log files, read from
// the run's layout.
struct HeaderShape {
    bool multiScore = false;   // VT, SKAT, customized, SKAT-O, ACAT-V, ACAT-O
    bool mleMode = false;      // TDS with the likelihood test
    bool conditional = false;  // LS mode with secondary traits, not random sampling
    // Zero when the run analyses only the primary trait; otherwise the number of traits in the
    // layout.
    int N_SEC = 0;
    // Indexed by trait number. When there are secondary traits, slot 0 is never filled.
    std::vector<std::string> traitHeader;  // [0] primary, [1..N_SEC] secondary
    // Columns of a multi-score test group after "Statistic" and "P-value".
    std::vector<std::string> groupExtras;
};

HeaderShape headerShape(const RunLayout& run) {
    HeaderShape out;
    out.multiScore = run.test->multiScore();
    // Primary-only means exactly one trait, and that trait's number is 0. Any other layout is laid
    // out as secondary traits numbered from 1.
    const bool primary = run.traits.size() == 1 && run.traits[0].trait == 0;
    out.N_SEC = primary ? 0 : static_cast<int>(run.traits.size());
    out.traitHeader.resize(static_cast<std::size_t>(out.N_SEC) + 1);
    for (const TraitLayout& t : run.traits) {
        for (const GroupLayout& g : t.groups) {
            if (g.method == TableMethod::MLE) out.mleMode = true;
            if (g.method == TableMethod::LSConditional) out.conditional = true;
        }
        // A trait number beyond N_SEC is skipped instead of writing out of range.
        if (static_cast<std::size_t>(t.trait) < out.traitHeader.size())
            out.traitHeader[static_cast<std::size_t>(t.trait)] = t.name;
    }
    out.groupExtras = multiGroupExtras(run.test->id);
    return out;
}

}  // namespace

std::string resultsHeader(const RunLayout& run) {
    const HeaderShape layout = headerShape(run);
    // MLE takes precedence. Otherwise the label is LS-M when secondary traits are present and LS
    // for the primary trait alone.
    const std::string method = layout.mleMode ? "MLE" : (layout.N_SEC > 0 ? "LS-M" : "LS");
    const auto& th = layout.traitHeader;
    // A multi-score test group's further columns: their names, and the
    // title line's filler above them.
    std::string extraColumns, extraFiller;
    for (const std::string& name : layout.groupExtras) {
        extraColumns += "\t" + name;
        extraFiller += kTitleFiller;
    }
    std::string text;
    if (layout.N_SEC == 0) {
        if (layout.multiScore) {
            std::string title = formatSS(kMultiTitlePrimary, th[0], method);
            // Inserted before the trailing newline so the filler stays on the title line. For
            // example, "\tBMI_LS\t------\n" becomes "\tBMI_LS\t------\t------\n" when there is one
            // extra column.
            title.insert(title.size() - 1, extraFiller);
            std::string columns = kMultiColumnsPrimary;
            columns.insert(columns.size() - 1, extraColumns);
            text = title + columns;
        } else {
            text = formatSS(kSingleTitlePrimary, th[0], method) + kSingleColumnsPrimary;
        }
        return text;
    }
    // One title group per secondary trait, in trait order. A conditional multi-score run writes an
    // LS-M and an LS-C group per trait, each followed by its own filler.
    for (int s = 1; s <= layout.N_SEC; ++s) {
        if (layout.multiScore && layout.conditional)
            text += formatSS(kMultiTitleSec, th[s], kMethodMarginal) + extraFiller +
                    formatSS(kMultiTitleSec, th[s], kMethodConditional) + extraFiller;
        else if (layout.multiScore)
            text += formatSS(kMultiTitleSec, th[s], method) + extraFiller;
        else
            text += layout.conditional ? formatSS(kSingleTitleSecCond, th[s], th[s])
                                       : formatSS(kSingleTitleSec, th[s], method);
    }
    // Starts with "\n", which ends the title line, since the secondary title formats carry no
    // newline of their own.
    text += kHeaderIdColumn;
    const std::string columns =
        layout.multiScore ? std::string(kMultiColumnsSec) + extraColumns : std::string(kSingleColumnsSec);
    for (int s = 1; s <= layout.N_SEC; ++s) {
        text += columns;
        // Conditional runs repeat the columns so each trait's LS-M and LS-C title groups both sit
        // above a full set of columns.
        if (layout.conditional) text += columns;
    }
    text += "\n";
    return text;
}

std::string logHeader(const RunLayout& run) {
    const HeaderShape layout = headerShape(run);
    const auto& th = layout.traitHeader;
    // The primary log header already contains both lines and the final newline.
    if (layout.N_SEC == 0) return formatS(kLogTitlePrimary, th[0]);
    std::string text;
    for (int s = 1; s <= layout.N_SEC; ++s) text += formatS(kLogTitleSec, th[s]);
    text += kHeaderIdColumn;
    for (int s = 1; s <= layout.N_SEC; ++s) text += kLogColumnsSec;
    text += "\n";
    return text;
}

std::string detailFileName(const std::string& outFile, const std::string& traitName) {
    std::string name = traitName;
    // Replacing "/" keeps the trait name from adding a directory level to the file's path.
    for (char& c : name)
        if (c == '/') c = '_';
    // A compressed results file's detail files are compressed too: the trait
    // name goes before the ".gz".
    if (outFile.ends_with(kCompressedSuffix))
        return outFile.substr(0, outFile.size() - std::strlen(kCompressedSuffix)) + name + kCompressedSuffix;
    return outFile + name;
}

std::string singleGroup(double U, double V, double pvalue, double beta_est, double beta_se) {
    return format(kSingleGroup, U, V, pvalue, beta_est, beta_se);
}

// Keeps the effect estimate but writes NA for U, V and the p-value.
std::string singleGroupUndefined(double beta_est, double beta_se) {
    return format(kSingleGroupUndefined, beta_est, beta_se);
}

std::string singleGroupWithoutEstimate(double U, double V, double pvalue) {
    return format(kSingleGroupWithoutEstimate, U, V, pvalue);
}

// Five NA fields, one under each of U, V, P-value, Beta_est and Beta_se.
std::string singleGroupUndefinedWithoutEstimate() { return naFields(5); }

std::string naFields(int count) {
    std::string text;
    for (int k = 0; k < count; ++k) text += "\tNA";
    return text;
}

std::string logCount(int count) { return format(kLogCount, count); }

// Printable means finite, above 0 and at most 1. So 0.0, negatives, NaN, infinities and values
// such as 1.2 all print as NA.
bool printablePvalue(double pvalue) { return std::isfinite(pvalue) && pvalue > 0.0 && pvalue <= 1.0; }

std::string multiPair(double statistic, double pvalue) {
    std::string text = format(kMultiStatistic, statistic);
    text += printablePvalue(pvalue) ? format(kMultiPvalue, pvalue) : std::string("\tNA");
    return text;
}

// An absent p-value still prints the statistic, followed by NA. A present one goes through the
// range check above, so an out-of-range value also prints NA.
std::string multiPair(double statistic, const std::optional<double>& pvalue) {
    if (pvalue) return multiPair(statistic, *pvalue);
    return format(kMultiStatistic, statistic) + "\tNA";
}

// Follows the same rule as multiPair, so a caller that records the printed p-value agrees with the
// text written to the file.
std::optional<double> printedMultiPvalue(const std::optional<double>& pvalue) {
    if (pvalue && printablePvalue(*pvalue)) return pvalue;
    return std::nullopt;
}

std::string multiNAPair() { return naFields(2); }

std::string multiPartPvalue(const std::optional<double>& pvalue) {
    // Absent and unprintable p-values both give "\tNA"; for example, 1.5 prints as NA.
    return pvalue && printablePvalue(*pvalue) ? format(kMultiPvalue, *pvalue) : std::string("\tNA");
}

std::string multiRho(const std::optional<double>& rho) {
    // Rho is checked only for presence, not for range.
    return rho ? format(kMultiRho, *rho) : std::string("\tNA");
}

std::string detailLeadVT(const std::string& id, double thresh, int mai, double U) {
    return format(kDetailVT, id.c_str(), thresh, mai, U);
}

std::string detailLeadSKAT(const std::string& id, const std::string& snpID, double maf, int mai,
                           double U) {
    return format(kDetailSKAT, id.c_str(), snpID.c_str(), maf, mai, U);
}

std::string detailLeadTmax(const std::string& id, int mac, double U) {
    return format(kDetailTmax, id.c_str(), mac, U);
}

std::string detailScore(double U) { return format(kDetailScore, U); }

std::string geneHeading(const std::string& id) { return formatS(kGeneHeading, id); }

std::string accuracyWarning(const std::string& id, const char* test) {
    return format(kAccuracyWarning, id.c_str(), test);
}

// The flag picks the message: a singular matrix, or otherwise a non-integer genotype under the
// recessive model.
std::string numericalTroubleWarning(const std::string& id, bool singular) {
    return format(kTroubleWarning, id.c_str(),
                  singular ? "singular matrix" : "non-integer genotype under the recessive model");
}

// The list is ordered: the results file, then the log if the layout has one. Next come the detail
// files of the traits that have one, in trait order, then the table file and the summary file when
// set.
std::vector<std::string> outputFileNames(const RunLayout& layout, const Settings& settings) {
    std::vector<std::string> names{settings.outFile()};
    if (layout.withLog) names.push_back(settings.logFile());
    for (const TraitLayout& trait : layout.traits)
        if (!trait.detailFile.empty()) names.push_back(trait.detailFile);
    if (settings.tableFile) names.push_back(*settings.tableFile);
    if (settings.summaryFile) names.push_back(*settings.summaryFile);
    return names;
}
