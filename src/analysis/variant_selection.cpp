/*
 * Chooses, for the mapping rows of one gene, the genotype lines the gene analyses, and works out
 * where the gene lies. Each mapping row gives candidate lines: the one line a regions file names,
 * or every line the VariantIndex lists for the row's SNP ID. The first candidate that passes the
 * rule of the active branch is taken, and the rest of that row's candidates are skipped. A line
 * chosen by several rows is kept once, with the values of the last of those rows. The result is
 * then sorted into genotype-file order, which geneRegion expects.
 */
#include "analysis/variant_selection.h"

#include <algorithm>
#include <unordered_map>

#include "input/genotype_reader.h"

namespace {

// The lowest frequency a row may carry: a frequency of 0, or any value below this bound, fails the
// check and drops the row. NaN also fails, because every comparison with NaN is false.
constexpr double kMapMafLowerBound = 1e-10;

}  // namespace

std::vector<SelectedVariant> selectGeneVariants(const Settings& settings, const Study& study,
                                                const VariantIndex& index, int rowBegin,
                                                int rowEnd) {
    const Mapping& map = study.map;
    const GenoSummary& geno = study.geno;
    const double CRC_LB = study.pheno.CRC_LB;
    const double MAF_UB = settings.mafUpperBound();
    const bool external = map.vtFlags;
    const bool skat = settings.perVariantScores();
    // With a two-column mapping file there is no frequency column, so map_maf is not read, and the
    // branches below use the observed geno_maf instead.
    const bool twoColumns = map.frequencies == FrequencySource::Observed;

    std::vector<SelectedVariant> selected;
    std::unordered_map<int, std::size_t> position;  // line -> entry of `selected`
    auto take = [&](int line, double genek, bool flag) {
        auto [it, inserted] = position.try_emplace(line, selected.size());
        if (inserted) selected.push_back({line, genek, flag});
        else selected[it->second] = {line, genek, flag};
    };
    auto frequencyInRange = [&](double f) { return f >= kMapMafLowerBound && f <= MAF_UB; };

    // Scratch buffer reused across rows; it holds at most one line, so `lines` can refer to it
    // without a copy per row.
    std::vector<int> regionLine;
    for (int r = rowBegin; r < rowEnd; ++r) {
        // Rows of a regions file name their variant directly.
        if (!map.map_variant.empty()) {
            regionLine.clear();
            // A negative entry names no genotype line, so `lines` is empty and the row adds
            // nothing.
            if (map.map_variant[r] >= 0) regionLine.push_back(map.map_variant[r]);
        }
        const std::vector<int>& lines = map.map_variant.empty() ? index.linesOf(map.map_snpID[r]) : regionLine;
        const double f = twoColumns ? 0.0 : map.map_maf[r];
        // With external thresholds, or per-variant scores and a frequency column, the mapping
        // frequency must pass both bounds and the genotype is checked only for call rate.
        if (external || (skat && !twoColumns)) {
            if (!frequencyInRange(f)) continue;
            for (int j : lines) {
                if (geno.geno_AVC[j] >= CRC_LB) {
                    take(j, f, external && map.map_thresh[r]);
                    // Only the first passing line of a row is taken, even when the SNP ID matches
                    // several genotype lines.
                    break;
                }
            }
        } else if (skat) {
            // No frequency column: the observed frequency stands in for it.
            for (int j : lines) {
                // Without a frequency column, the observed frequency must pass both bounds itself
                // before it becomes genek.
                if (geno.geno_AVC[j] >= CRC_LB && frequencyInRange(geno.geno_maf[j])) {
                    take(j, geno.geno_maf[j], false);
                    break;
                }
            }
        } else if (!twoColumns) {
            if (!frequencyInRange(f)) continue;
            for (int j : lines) {
                // Burden scores also need at least one minor allele and a genotype that is not
                // flagged singular.
                if (geno.geno_AVC[j] >= CRC_LB && geno.geno_MAC[j] >= 1 && geno.geno_singular[j] == 0) {
                    take(j, f, false);
                    break;
                }
            }
        } else {
            // The observed frequency is checked only against the upper bound here; the lower bound
            // is not applied.
            for (int j : lines) {
                if (geno.geno_AVC[j] >= CRC_LB && geno.geno_MAC[j] >= 1 &&
                    geno.geno_singular[j] == 0 && geno.geno_maf[j] <= MAF_UB) {
                    take(j, geno.geno_maf[j], false);
                    break;
                }
            }
        }
    }
    // Entries were appended in mapping-row order, so sorting by line restores genotype-file order.
    std::sort(selected.begin(), selected.end(),
              [](const SelectedVariant& a, const SelectedVariant& b) { return a.line < b.line; });
    return selected;
}

std::vector<SelectedVariant> selectSummaryVariants(const Study& study, const VariantIndex& index, int rowBegin,
                                                   int rowEnd) {
    const Mapping& map = study.map;
    const GenoSummary& geno = study.geno;
    const double CRC_LB = study.pheno.CRC_LB;
    const bool twoColumns = map.frequencies == FrequencySource::Observed;

    std::vector<SelectedVariant> selected;
    std::unordered_map<int, std::size_t> position;  // line -> entry of `selected`
    std::vector<int> regionLine;
    for (int r = rowBegin; r < rowEnd; ++r) {
        if (!map.map_variant.empty()) {
            regionLine.clear();
            if (map.map_variant[r] >= 0) regionLine.push_back(map.map_variant[r]);
        }
        const std::vector<int>& lines = map.map_variant.empty() ? index.linesOf(map.map_snpID[r]) : regionLine;
        // With a frequency column, a row whose frequency is below the bound, or NaN, is dropped
        // before its lines are looked at. No upper bound applies to the summary statistics.
        if (!twoColumns && !(map.map_maf[r] >= kMapMafLowerBound)) continue;
        for (int j : lines) {
            if (geno.geno_AVC[j] >= CRC_LB && geno.geno_MAC[j] >= 1 && geno.geno_singular[j] == 0) {
                // The flag is set only when the mapping file carries VT threshold flags; otherwise
                // it is false.
                const SelectedVariant sel{j, twoColumns ? geno.geno_maf[j] : map.map_maf[r],
                                          map.vtFlags && map.map_thresh[r]};
                // Same duplicate handling as selectGeneVariants: one entry per line, and the later
                // row wins.
                auto [it, inserted] = position.try_emplace(j, selected.size());
                if (inserted) selected.push_back(sel);
                else selected[it->second] = sel;
                break;
            }
        }
    }
    std::sort(selected.begin(), selected.end(),
              [](const SelectedVariant& a, const SelectedVariant& b) { return a.line < b.line; });
    return selected;
}

std::optional<GenomicRegion> geneRegion(const Study& study, int gene, const std::vector<SelectedVariant>& selected) {
    // A regions file gives the region directly, indexed by gene, and the selection is ignored.
    if (!study.map.geneRegion.empty()) return study.map.geneRegion[static_cast<std::size_t>(gene)];
    const GenoSummary& geno = study.geno;
    // There is no region when no chromosome data exist or when nothing was selected.
    if (geno.chrom.empty() || selected.empty()) return std::nullopt;
    const auto first = static_cast<std::size_t>(selected.front().line);
    // The span starts as the first selected variant's position; the loop visits that variant
    // again, which leaves the span unchanged.
    GenomicRegion span{geno.chrom[first], geno.pos[first], geno.pos[first]};
    for (const SelectedVariant& sel : selected) {
        const auto j = static_cast<std::size_t>(sel.line);
        // If any selected variant lies on another chromosome, no region is returned rather than a
        // span across chromosomes.
        if (geno.chrom[j] != span.chrom) return std::nullopt;
        span.start = std::min(span.start, geno.pos[j]);
        span.end = std::max(span.end, geno.pos[j]);
    }
    return span;
}
