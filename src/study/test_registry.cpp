/*
 * Keeps one constant entry per TestId, in enum order, and answers every lookup from that table.
 * testSpec indexes it by the enum value, findTest scans it for a -burden value, and tableTestNames
 * and metaForm derive the results-table names and the meta-analysis form from the entries' fields.
 * The None entry sits at index 0 so that indexing works, and geneTests leaves it out of the option
 * list.
 */
#include "study/test_registry.h"

#include <array>
#include <cstddef>

namespace {

// These are static arrays because the extraColumns spans of the SKAT-O and ACAT-O entries point
// into them for the whole run.
constexpr ExtraColumn kSkatoColumns[] = {ExtraColumn::Rho, ExtraColumn::PBurden, ExtraColumn::PSkat};
constexpr ExtraColumn kAcatoColumns[] = {ExtraColumn::PBurden, ExtraColumn::PSkat, ExtraColumn::PAcatv};

// VT and Tmax read no frequencies.
GeneTestResult vt(const ScoreSet& scores, const DVector&) { return vtTest(scores); }
GeneTestResult tmax(const ScoreSet& scores, const DVector&) { return tmaxTest(scores); }

// In the order of TestId.
constexpr auto kTests = std::to_array<GeneTestEntry>({
    {TestId::None, "", "variant", "", ColumnKind::SingleVariant, std::nullopt, true, {}, nullptr, false,
     false, ""},
    {TestId::T1, "T1", "T1", "T1", ColumnKind::Burden, WeightRule::T1, true, {}, nullptr, true, false, ""},
    {TestId::T5, "T5", "T5", "T5", ColumnKind::Burden, WeightRule::T5, true, {}, nullptr, true, false, ""},
    {TestId::MB, "MB", "MB", "MB", ColumnKind::Burden, WeightRule::MadsenBrowning, false, {}, nullptr, true,
     false, ""},
    {TestId::VT, "VT", "VT", "VT", ColumnKind::Thresholds, std::nullopt, true, {}, vt, true, false, ""},
    {TestId::SKAT, "SKAT", "SKAT", "SKAT", ColumnKind::Variants, WeightRule::Beta, true, {}, skatTest, true,
     false, ""},
    {TestId::Customized, "customized", "customized", "Tmax", ColumnKind::WeightColumns, std::nullopt, false, {}, tmax,
     false, false, ""},
    {TestId::SKATO, "SKATO", "SKATO", "SKAT-O", ColumnKind::Variants, WeightRule::Beta, true, kSkatoColumns,
     skatoTest, true, true, "SKAT-O, exact p-value"},
    {TestId::ACATV, "ACATV", "ACATV", "ACAT-V", ColumnKind::Variants, WeightRule::Beta, true, {}, acatvTest,
     true, true, "ACAT-V"},
    {TestId::ACATO, "ACATO", "ACATO", "ACAT-O", ColumnKind::Variants, WeightRule::Beta, true, kAcatoColumns,
     acatoTest, true, true, "ACAT-O: burden, SKAT and ACAT-V"},
});

// Checked at compile time: entry k must carry TestId k. An enumerator added without its entry, or
// out of order, fails the build instead of making testSpec return the wrong test.
constexpr bool inIdOrder() {
    for (std::size_t k = 0; k < kTests.size(); ++k)
        if (kTests[k].id != static_cast<TestId>(k)) return false;
    return true;
}
static_assert(inIdOrder(), "the entries follow TestId");

}  // namespace

// Drops the None entry at index 0, so the list starts at T1.
std::span<const GeneTestEntry> geneTests() { return std::span<const GeneTestEntry>(kTests).subspan(1); }

const GeneTestEntry& testSpec(TestId id) { return kTests[static_cast<std::size_t>(id)]; }

// Only Burden, Thresholds and Variants columns have a form. A Burden entry's weight rule is
// dereferenced, so a meta Burden entry needs weights; T1, T5 and MB have them.
std::optional<MetaTest> metaForm(const GeneTestEntry& test) {
    if (!test.meta) return std::nullopt;
    switch (test.columns) {
    case ColumnKind::Burden: return MetaBurden{*test.weights};
    case ColumnKind::Thresholds: return MetaThresholds{};
    case ColumnKind::Variants: return MetaVariantTest{test.test};
    case ColumnKind::SingleVariant:
    case ColumnKind::WeightColumns: break;
    }
    return std::nullopt;
}

// Gives ten names: the nine -burden tests in TestId order, then "variant" last.
std::vector<std::string> tableTestNames() {
    std::vector<std::string> names;
    for (const GeneTestEntry& test : geneTests()) names.emplace_back(test.tableName);
    names.emplace_back(testSpec(TestId::None).tableName);
    return names;
}

// Compares the whole string exactly. None cannot match, even for an empty value, because geneTests
// excludes it.
const GeneTestEntry* findTest(std::string_view option) {
    for (const GeneTestEntry& entry : geneTests())
        if (entry.option == option) return &entry;
    return nullptr;
}
