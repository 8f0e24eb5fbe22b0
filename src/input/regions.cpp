/*
 * Reads the regions file into gene and stretch records, checking each line's four columns, then
 * sorts the genotype summary's variants by chromosome and position so that two binary searches
 * find the variants of each region. Each region adds one mapping row per variant inside it, or a
 * single row with variant -1 when it holds none. The rows are then sorted by gene and the genes
 * counted. Each gene also gets one span that covers all its regions when they lie on one
 * chromosome. The warning about contigs without variants is printed only after the stage reports
 * success.
 */
#include "input/regions.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/console.h"
#include "base/errors.h"
#include "input/mapping.h"
#include "input/tab_file.h"
#include "input/text_fields.h"

namespace {

// One line of the file: the gene ID and its 1-based, inclusive stretch of a chromosome.
struct Region {
    std::string gene;
    GenomicRegion where;
};

// Largest position taken: beyond it a double no longer holds every integer.
constexpr double kLargestPosition = 9007199254740992.0;  // 2^53

// Warns of the genes with a region on a contig that holds no variant of the
// genotype file (chr1 against 1, say), naming up to three such contigs in
// file order. `byPlace` orders the variants by chromosome.
void warnAbsentContigs(const std::vector<Region>& regions, const std::vector<int>& byPlace, const GenoSummary& geno,
                       const std::string& file, const std::string& genoFile) {
    // The views point into `geno.chrom`, which outlives this function's use of the set.
    std::unordered_set<std::string_view> contigs;
    for (std::size_t k = 0; k < byPlace.size(); ++k) {
        const std::string& chrom = geno.chrom[static_cast<std::size_t>(byPlace[k])];
        // Because `byPlace` groups each chromosome's variants together, an insert is tried only
        // where the chromosome changes.
        if (k == 0 || chrom != geno.chrom[static_cast<std::size_t>(byPlace[k - 1])]) contigs.insert(chrom);
    }
    std::unordered_set<std::string_view> genes, absent;
    std::string first;
    int named = 0;
    for (const Region& r : regions) {
        if (contigs.count(r.where.chrom)) continue;
        genes.insert(r.gene);
        // The insert succeeds only for a contig's first region, so each contig is named once, and
        // at most three are named. For example, regions on chr1, chr1, chr2, chrX and chrY give
        // "chr1, chr2, chrX".
        if (absent.insert(r.where.chrom).second && named < 3) {
            first += (named++ ? ", " : "") + r.where.chrom;
        }
    }
    // The count is of distinct gene IDs, so a gene with several regions on absent contigs counts
    // once.
    if (genes.empty()) return;
    printMessage(formatText("Warning: %d gene(s) of '%s' have regions on a contig without any variant in '%s' "
                            "(first: %s).\n",
                            static_cast<int>(genes.size()), file.c_str(), genoFile.c_str(), first.c_str()));
}

}  // namespace

Mapping readRegions(const Settings& settings, const GenoSummary& geno) {
    printMessage("\nREGIONS FILE..........");
    const std::string& file = *settings.regionsFile;
    TabFile tab(file, formatText("fail\nError: Cannot open regions file '%s'.\n", file.c_str()));
    std::vector<Region> regions;
    while (tab.next()) {
        const int lineNo = tab.lineNumber();
        // The count is checked on the first line only; TabFile holds every later line to the first
        // line's field count.
        if (lineNo == 1 && tab.fieldCount() != 4)
            throw FatalError(formatText("fail\nError: the regions file '%s' has %d column(s); it needs 4: gene, "
                                        "chromosome, start, end.",
                                        file.c_str(), tab.fieldCount()));
        const std::vector<std::string_view>& f = tab.fields();
        // A header line or BED's order (chromosome, start, end, name) puts
        // text where a position belongs.
        double start = 0.0, end = 0.0;
        // The indices are 0-based (start, end); messages report them plus 1.
        for (int column : {2, 3}) {
            double& value = column == 2 ? start : end;
            if (!parseNumber(f[static_cast<std::size_t>(column)], value))
                throw FatalError(formatText("fail\nError: line %d, column %d of '%s': '%s' is not a position; the "
                                            "columns must be gene, chromosome, start, end, with no header line (not "
                                            "BED's chromosome, start, end, name).",
                                            lineNo, column + 1, file.c_str(),
                                            printableField(f[static_cast<std::size_t>(column)]).c_str()));
        }
        // The positions are parsed before the text fields are checked, so a header line or a BED
        // line reports the position message first.
        if (f[0].empty())
            throw FatalError(formatText("fail\nError: line %d, column 1 of '%s': the gene ID is empty.", lineNo,
                                        file.c_str()));
        if (f[1].empty())
            throw FatalError(formatText("fail\nError: line %d, column 2 of '%s': the chromosome is empty.", lineNo,
                                        file.c_str()));
        // This rejects fractions such as 10.5, reversed stretches and starts below 1. The cap
        // keeps the cast to int64 exact.
        if (start != std::floor(start) || end != std::floor(end) || start < 1 || start > end ||
            end > kLargestPosition)
            throw FatalError(formatText("fail\nError: line %d of '%s': a region needs whole-number positions with "
                                        "1 <= start <= end.",
                                        lineNo, file.c_str()));
        regions.push_back({std::string(f[0]), {std::string(f[1]), static_cast<std::int64_t>(start),
                                               static_cast<std::int64_t>(end)}});
    }
    // Throws when not even one line was read, that is, on an empty file.
    tab.requireLines();

    // The variants ordered by chromosome and position, so that each region
    // finds its own by binary search.
    std::vector<int> byPlace(geno.pos.size());
    std::iota(byPlace.begin(), byPlace.end(), 0);
    // Tuple comparison is lexicographic: chromosomes are compared as strings (so "10" sorts before
    // "2"), then positions. The search below relies on the same order.
    auto place = [&](int v) { return std::tie(geno.chrom[static_cast<std::size_t>(v)], geno.pos[static_cast<std::size_t>(v)]); };
    std::stable_sort(byPlace.begin(), byPlace.end(), [&](int a, int b) { return place(a) < place(b); });

    Mapping map;
    map.ncol = 2;
    map.frequencies = FrequencySource::Observed;
    bool anyVariant = false;
    for (const Region& r : regions) {
        // The first variant not before (chrom, start), and then the first variant after (chrom,
        // end), bound the region inclusively. For example, region chr2 100–200 over variants at
        // chr2:99, 100, 200 and 201 keeps the variants at 100 and 200.
        const auto first = std::partition_point(byPlace.begin(), byPlace.end(), [&](int v) {
            return place(v) < std::tie(r.where.chrom, r.where.start);
        });
        // The second search starts from `first`, since the end bound can only lie at or after it.
        const auto last = std::partition_point(first, byPlace.end(), [&](int v) {
            return place(v) <= std::tie(r.where.chrom, r.where.end);
        });
        std::vector<int> inside(first, last);
        std::sort(inside.begin(), inside.end());  // genotype-file order
        for (int v : inside) {
            map.map_geneID.push_back(r.gene);
            map.map_snpID.push_back(geno.geno_snpID[static_cast<std::size_t>(v)]);
            map.map_variant.push_back(v);
        }
        // A region with no variant still yields a row with an empty SNP ID and variant -1.
        if (!inside.empty()) {
            anyVariant = true;
        } else {
            map.map_geneID.push_back(r.gene);
            map.map_snpID.emplace_back();
            map.map_variant.push_back(-1);
        }
    }
    // Thrown only when every region came up empty. The message names the VCF when one is set,
    // otherwise the score file.
    if (!anyVariant)
        throw FatalError(formatText("fail\nError: none of the regions of '%s' holds a variant of '%s'.", file.c_str(),
                                    settings.vcfFile ? settings.vcfFile->c_str() : settings.scoreFile().c_str()));
    map.map_NROW = static_cast<int>(map.map_geneID.size());
    sortMappingByGene(map);
    map.N_GENE = countGenes(map);

    // Each gene's region: the span of its regions on one chromosome.
    std::vector<const Region*> byGene;
    for (const Region& r : regions) byGene.push_back(&r);
    // The stable sort groups regions by gene ID in std::string order, so `geneRegion` gets one
    // entry per distinct gene, in ascending ID order.
    std::stable_sort(byGene.begin(), byGene.end(), [](const Region* a, const Region* b) { return a->gene < b->gene; });
    for (std::size_t k = 0; k < byGene.size();) {
        std::optional<GenomicRegion> span = byGene[k]->where;
        std::size_t j = k + 1;
        for (; j < byGene.size() && byGene[j]->gene == byGene[k]->gene; ++j) {
            const GenomicRegion& w = byGene[j]->where;
            // Once a second chromosome has cleared the span, the rest of the gene's regions are
            // still stepped over so that `j` reaches the next gene. For example, chr1 100–200 and
            // chr1 500–600 give chr1 100–600, while chr1 and chr2 regions give no span.
            if (!span) continue;
            if (w.chrom != span->chrom) {
                span.reset();
                continue;
            }
            span->start = std::min(span->start, w.start);
            span->end = std::max(span->end, w.end);
        }
        map.geneRegion.push_back(span);
        k = j;
    }
    printMessage("successful");
    // Printed after "successful" so that the warning stands on its own line.
    warnAbsentContigs(regions, byPlace, geno, file, settings.vcfFile ? *settings.vcfFile : settings.scoreFile());
    return map;
}
