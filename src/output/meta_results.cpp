/*
 * Builds the meta-analysis results file's header and row fields from a test id and a list of group
 * labels. metaResultsHeader writes a title line with one "<label>_META" group per label. It then
 * writes an "ID" line that repeats the group's columns once per label. The row functions emit
 * fields that match those columns, using the NA and number formatters of output_files.
 * Burden-family tests take five fields per group; the other tests take two plus their extra
 * columns.
 */
#include "output/meta_results.h"

#include "output/output_files.h"

namespace {

constexpr const char* kMetaSuffix = "_META";
constexpr const char* kSingleTitle = "\t------\t------\t%s\t------\t------";
constexpr const char* kMultiTitle = "\t%s\t------";
constexpr const char* kTitleFiller = "\t------";
constexpr const char* kIdColumn = "\nID";
constexpr const char* kSingleColumns = "\tU\tV\tP-value\tBeta_est\tBeta_se";
constexpr const char* kMultiColumns = "\tStatistic\tP-value";

// A burden: one score per gene (T1, T5, MB).
bool singleScore(TestId test) { return testSpec(test).columns == ColumnKind::Burden; }

// Substitutes the first "%s" by plain string splicing, not printf, so a "%" inside the title is
// kept as is. fmt must contain "%s". For example, "\t%s\t------" with "BMI_META" gives
// "\tBMI_META\t------".
std::string withTitle(const char* fmt, const std::string& title) {
    const std::string f = fmt;
    const std::size_t at = f.find("%s");
    return f.substr(0, at) + title + f.substr(at + 2);
}

}  // namespace

std::string metaGroupTitle(const std::string& label) { return label + kMetaSuffix; }

std::string metaResultsHeader(const std::vector<std::string>& labels, TestId type) {
    const std::vector<std::string> extras = multiGroupExtras(type);
    std::string filler, extraColumns;
    for (const std::string& name : extras) {
        filler += kTitleFiller;
        extraColumns += "\t" + name;
    }
    std::string text;
    for (const std::string& label : labels)
        text += singleScore(type) ? withTitle(kSingleTitle, metaGroupTitle(label))
                                  : withTitle(kMultiTitle, metaGroupTitle(label)) + filler;
    text += kIdColumn;
    for (std::size_t k = 0; k < labels.size(); ++k)
        text += singleScore(type) ? std::string(kSingleColumns) : std::string(kMultiColumns) + extraColumns;
    text += "\n";
    return text;
}

std::string metaSingleFields(const std::optional<double>& U, const std::optional<double>& V,
                             const std::optional<double>& pvalue) {
    // If any one of the three values is absent, the whole group is written as five NA fields
    // rather than a mix of numbers and NA.
    if (!U || !V || !pvalue) return singleGroupUndefinedWithoutEstimate();
    return singleGroupWithoutEstimate(*U, *V, *pvalue);
}

std::string metaMultiFields(const std::optional<GeneTestResult>& result, TestId type) {
    // The width matches the header's columns: Statistic and P-value, plus one per extra column. A
    // test with two extra columns therefore writes four NA fields when its result is absent.
    const int width = 2 + static_cast<int>(testSpec(type).extraColumns.size());
    if (!result) return naFields(width);
    const std::string parts = extraColumnFields(type, result->parts);
    // The extra-column fields are still filled from the parts when only the statistic is missing.
    if (!result->statistic) return multiNAPair() + parts;
    return multiPair(*result->statistic, result->pvalue) + parts;
}
