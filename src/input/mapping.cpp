/*
 * Reads the mapping file into parallel column vectors, one entry per row, then reorders all of
 * them by gene ID so that each gene's rows are adjacent. The first line's column count fixes which
 * optional columns are read. map_line keeps each row's file line, so checkMappedVariants() can
 * report in file order after the sort. expandSharedIDs() repeats a row once per variant sharing
 * its ID, and countGenes() relies on the sorted order.
 */
#include "input/mapping.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/console.h"
#include "input/tab_file.h"
#include "input/text_fields.h"
#include "base/errors.h"

namespace {

template <typename T>
void permute(std::vector<T>& values, const std::vector<std::size_t>& order) {
    // Optional columns that were never filled stay empty instead of being indexed by order.
    if (values.empty()) return;
    std::vector<T> sorted;
    sorted.reserve(values.size());
    // Element k of the result is values[order[k]], moved rather than copied.
    for (std::size_t k : order) sorted.push_back(std::move(values[k]));
    values.swap(sorted);
}

}  // namespace

void sortMappingByGene(Mapping& map) {
    std::vector<std::size_t> order(map.map_geneID.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // std::string compares through char_traits<char>::compare, i.e. memcmp:
    // unsigned byte order, as strcmp.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return map.map_geneID[a] < map.map_geneID[b];
    });
    permute(map.map_geneID, order);
    permute(map.map_snpID, order);
    permute(map.map_maf, order);
    permute(map.map_thresh, order);
    permute(map.map_line, order);
    permute(map.map_variant, order);
}

int countGenes(const Mapping& map) {
    const std::size_t n = map.map_geneID.size();
    if (n == 0) return 0;
    int genes = 1;
    // Counts runs of equal IDs, which equals the number of distinct genes only because the rows
    // are sorted.
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (map.map_geneID[i] != map.map_geneID[i + 1]) ++genes;
    return genes;
}

Mapping readMapping(const Settings& settings) {
    printMessage("\nMAPPING FILE..........");
    const std::string& file = settings.mapFile();
    TabFile tab(file, formatText("fail\nError: Cannot open mapping file '%s'.\n", file.c_str()));

    Mapping map;
    while (tab.next()) {
        const std::vector<std::string_view>& fields = tab.fields();
        const int lineNo = tab.lineNumber();
        const int count = tab.fieldCount();
        // Only the first line sets the layout: ncol, whether threshold flags are read and where
        // frequencies come from.
        if (lineNo == 1) {
            map.ncol = count;
            if (count == 1)
                throw FatalError("fail\nError: Need at least two columns in the mapping file: first column for "
                                 "geneID, second column for SNPID.");
            if (count > 4)
                throw FatalError(formatText("fail\nError: the mapping file '%s' has %d columns; it may have 2, 3 or 4.",
                                            file.c_str(), count));
            if (count == 4) {
                if (settings.test().columns != ColumnKind::Thresholds)
                    throw FatalError("Error: the external threshold in the mapping file will not be used since VT "
                                     "test is not requested.");
                map.vtFlags = true;
            }
            // Two columns take frequencies from the genotypes; three or four take them from the
            // mapping file.
            map.frequencies = count == 2 ? FrequencySource::Observed : FrequencySource::Mapping;
        }
        map.map_line.push_back(lineNo);
        map.map_geneID.emplace_back(fields[0]);
        map.map_snpID.emplace_back(fields[1]);
        if (count >= 3) {
            // A variant without its frequency cannot be placed against -MAF.
            if (isMissingEntry(fields[2]))
                throw FatalError(formatText("fail\nError: line %d, column 3 of '%s': the frequency is missing; every "
                                            "row of a mapping file with a frequency column needs one.",
                                            lineNo, file.c_str()));
            map.map_maf.push_back(tab.number(2));
        }
        if (count == 4) {
            const double flag = tab.number(3);
            // Only 0 and 1 are flags; a value such as 0.5 or 2 stops the run.
            if (flag != 0.0 && flag != 1.0)
                throw FatalError(formatText("fail\nError: line %d of '%s': the threshold flag must be 0 or 1.", lineNo,
                                            file.c_str()));
            map.map_thresh.push_back(flag == 1.0);
        }
    }
    tab.requireLines();
    map.map_NROW = static_cast<int>(map.map_geneID.size());
    sortMappingByGene(map);
    map.N_GENE = countGenes(map);
    printMessage("successful");
    return map;
}

void checkMappedVariants(const Mapping& map, const GenoSummary& geno, const std::string& mapFile,
                         const std::string& genoFile) {
    const std::unordered_set<std::string> inGenotypes(geno.geno_snpID.begin(), geno.geno_snpID.end());
    // The rows in file order.
    std::vector<std::size_t> rows(map.map_snpID.size());
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    // Sorting the indices by map_line undoes the gene sort, so the warning names the first missing
    // IDs as they appear in the file; if map_line does not cover every row, the rows keep their
    // current order.
    if (map.map_line.size() == rows.size())
        std::sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) { return map.map_line[a] < map.map_line[b]; });

    std::unordered_set<std::string> seen;
    std::vector<std::string> first;
    int missing = 0;
    for (std::size_t r : rows) {
        const std::string& id = map.map_snpID[r];
        // An ID named on several rows is counted once, and an ID found in the genotypes is never
        // counted.
        if (!seen.insert(id).second || inGenotypes.count(id)) continue;
        ++missing;
        if (first.size() < 3) first.push_back(id);
    }
    if (missing == 0) return;
    // seen holds every distinct mapped ID, so equality means none is in the genotypes, which stops
    // the run; a partial miss is only a warning.
    if (missing == static_cast<int>(seen.size()))
        throw FatalError(formatText("Error: none of the variants named in '%s' is in '%s'.", mapFile.c_str(),
                                    genoFile.c_str()));
    std::string names;
    for (const std::string& id : first) names += (names.empty() ? "" : ", ") + id;
    printMessage(formatText("Warning: %d variant(s) named in '%s' are not in '%s' (first: %s).\n", missing,
                            mapFile.c_str(), genoFile.c_str(), names.c_str()));
}

void expandSharedIDs(Mapping& map, const GenoSummary& geno) {
    if (geno.sharedIDs.empty()) return;
    std::unordered_map<std::string_view, const SharedVariantID*> shared;
    // Keys are views into geno.sharedIDs, which outlives this local map.
    for (const SharedVariantID& s : geno.sharedIDs) shared.emplace(s.id, &s);
    Mapping out = map;
    out.map_geneID.clear();
    out.map_snpID.clear();
    out.map_maf.clear();
    out.map_thresh.clear();
    out.map_line.clear();
    for (std::size_t r = 0; r < map.map_snpID.size(); ++r) {
        const auto at = shared.find(map.map_snpID[r]);
        // A row whose ID is shared by several variants is repeated once per variant; every other
        // row is copied once.
        const std::size_t copies = at == shared.end() ? 1 : at->second->variants.size();
        for (std::size_t k = 0; k < copies; ++k) {
            out.map_geneID.push_back(map.map_geneID[r]);
            // Each copy gets its own variant's entry of geno_snpID, while gene, frequency, flag
            // and line stay those of the original row.
            out.map_snpID.push_back(at == shared.end()
                                        ? map.map_snpID[r]
                                        : geno.geno_snpID[static_cast<std::size_t>(at->second->variants[k])]);
            // Optional columns are copied only when present, so an absent one stays empty.
            if (!map.map_maf.empty()) out.map_maf.push_back(map.map_maf[r]);
            if (!map.map_thresh.empty()) out.map_thresh.push_back(map.map_thresh[r]);
            if (!map.map_line.empty()) out.map_line.push_back(map.map_line[r]);
        }
    }
    out.map_NROW = static_cast<int>(out.map_geneID.size());
    // Copies take the place of their original row, so the gene order from sortMappingByGene is
    // kept.
    map = std::move(out);
}
