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

bool singleScore(BurdenType type) {
    return type == BurdenType::T1 || type == BurdenType::T5 || type == BurdenType::MB;
}

std::string withTitle(const char* fmt, const std::string& title) {
    const std::string f = fmt;
    const std::size_t at = f.find("%s");
    return f.substr(0, at) + title + f.substr(at + 2);
}

}  // namespace

std::string metaGroupTitle(const std::string& label) { return label + kMetaSuffix; }

std::string metaResultsHeader(const std::vector<std::string>& labels, BurdenType type) {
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
    if (!U || !V || !pvalue) return singleGroupUndefinedWithoutEstimate();
    return singleGroupWithoutEstimate(*U, *V, *pvalue);
}

std::string metaMultiFields(const std::optional<GeneTestResult>& result, BurdenType type) {
    const int width = 2 + static_cast<int>(multiGroupExtras(type).size());
    if (!result) return naFields(width);
    std::string parts;
    if (type == BurdenType::SKATO)
        parts = multiRho(result->parts.rho) + multiPartPvalue(result->parts.pBurden) +
                multiPartPvalue(result->parts.pSkat);
    else if (type == BurdenType::ACATO)
        parts = multiPartPvalue(result->parts.pBurden) + multiPartPvalue(result->parts.pSkat) +
                multiPartPvalue(result->parts.pAcatv);
    if (!result->statistic) return multiNAPair() + parts;
    return multiPair(*result->statistic, result->pvalue) + parts;
}
