/*
 * Formats the rows of the results table and writes them through an OutputStream. tableRows renders
 * one row per test of a unit, filling "NA" wherever a region, alleles or a value is absent. A
 * TableFile writes the header when it is constructed, then appends each unit's rows, and close()
 * or complete() followed by publish() ends it.
 */
#include "output/results_table.h"

#include <cinttypes>
#include <cmath>

#include "base/console.h"
#include "base/errors.h"

namespace {

// Nineteen fields in kTableHeader's column order; the three %d are n_variants, mac and n.
constexpr const char* kTableRow =
    "%s\t%s\t%s\t%s\t%d\t%d\t%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n";
constexpr const char* kTableCount = "%d";
constexpr const char* kTablePosition = "%" PRId64;
// Nine digits after the point: 1.5 gives "1.500000000E+00".
constexpr const char* kTableStatistic = "%.9E";
// Four digits after the point: 0.000123456 gives "1.2346E-04".
constexpr const char* kTableValue = "%.4E";  // p, beta, se: as in the results file; freq
constexpr const char* kTableNA = "NA";

// A value that is absent, or not a finite number, is "NA".
std::string valueOrNA(const char* fmt, const std::optional<double>& value) {
    // NaN and infinities print as "NA", the same as an absent value.
    return value && std::isfinite(*value) ? formatText(fmt, *value) : std::string(kTableNA);
}

}  // namespace

const char* const kTableHeader =
    "gene\tchrom\tstart\tend\tn_variants\tmac\tn\ttrait\tmethod\ttest\tstatistic\tp\tbeta\tse\t"
    "carriers\tref\talt\tcounted\tfreq\n";

const char* tableMethodName(TableMethod method) {
    switch (method) {
    case TableMethod::MLE: return "MLE";
    case TableMethod::LS: return "LS";
    case TableMethod::LSMarginal: return "LS-M";
    case TableMethod::LSConditional: return "LS-C";
    case TableMethod::Meta: return "META";
    case TableMethod::MetaConditional: return "META-C";
    }
    // Reached only for a value outside the listed enumerators, which gets an empty name.
    return "";
}

const char* tableTestName(TestId test) { return testSpec(test).tableName; }

std::string tableRows(const TableUnit& unit, const std::vector<TableTest>& tests, const char* testName) {
    // Computed once per unit and shared by all of its rows.
    std::string chrom = kTableNA, start = kTableNA, end = kTableNA;
    if (unit.region) {
        chrom = unit.region->chrom;
        start = formatText(kTablePosition, unit.region->start);
        end = formatText(kTablePosition, unit.region->end);
    }
    std::string ref = kTableNA, alt = kTableNA, counted = kTableNA;
    if (unit.alleles) {
        ref = unit.alleles->ref;
        alt = unit.alleles->alt;
        // Alleles without a counted allele keep counted as "NA".
        if (unit.alleles->counted) counted = *unit.alleles->counted;
    }
    std::string text;
    // One row per test, so an empty tests vector yields an empty string.
    for (const TableTest& t : tests) {
        const std::string carriers = t.carriers ? formatText(kTableCount, *t.carriers) : std::string(kTableNA);
        text += formatText(kTableRow, unit.id.c_str(), chrom.c_str(), start.c_str(), end.c_str(), unit.nVariants,
                       t.mac, t.n, t.trait.c_str(), tableMethodName(t.method), testName,
                       valueOrNA(kTableStatistic, t.statistic).c_str(), valueOrNA(kTableValue, t.pvalue).c_str(),
                       valueOrNA(kTableValue, t.beta).c_str(), valueOrNA(kTableValue, t.se).c_str(),
                       carriers.c_str(), ref.c_str(), alt.c_str(), counted.c_str(),
                       valueOrNA(kTableValue, t.frequency).c_str());
    }
    return text;
}

TableFile::TableFile(const std::string& path, TestId burden)
    : TableFile(std::make_unique<OutputStream>(path), burden) {}

TableFile::TableFile(std::unique_ptr<OutputStream> out, TestId burden)
    : testName_(tableTestName(burden)), out_(std::move(out)) {
    // The header is written even if no unit is ever appended.
    out_->write(kTableHeader);
}

TableFile::~TableFile() = default;

void TableFile::append(const TableUnit& unit, const std::vector<TableTest>& tests) {
    out_->write(tableRows(unit, tests, testName_));
}

// After this, append throws through OutputStream::write's completed check.
void TableFile::close() { out_->finish(); }

void TableFile::complete() { out_->complete(); }

void TableFile::publish() { out_->publish(); }
