/*
 * Decides which genes or variants a run analyses, as a vector of flags. selectUnits starts either
 * from the gene list, matched against the sorted mapping's gene IDs, or from every unit. It then
 * keeps only the ranks that chunkRange assigns to this part, so the parts of a split run divide
 * the chosen units between them in their order.
 */
#include "input/gene_selection.h"

#include <algorithm>

#include "base/console.h"
#include "input/line_reader.h"
#include "input/text_fields.h"
#include "base/errors.h"

namespace {

// The gene IDs of the sorted mapping rows, one per gene, in gene order.
std::vector<std::string> geneIDs(const Mapping& map) {
    std::vector<std::string> ids;
    for (int r = 0; r < map.map_NROW; ++r)
        if (r == 0 || map.map_geneID[r] != map.map_geneID[r - 1]) ids.push_back(map.map_geneID[r]);
    return ids;
}

// Flags of the genes named in the list file; prints the stage and warning.
std::vector<char> listedGenes(const Settings& settings, const Mapping& map) {
    printMessage("\nGENE LIST FILE..........");
    const std::string& file = *settings.geneListFile;
    const std::vector<std::string> listed = readGeneList(file);
    // A list file with no words at all is an error before any matching is tried.
    if (listed.empty()) throw FatalError(emptyFileMessage(file));
    const std::vector<std::string> ids = geneIDs(map);
    std::vector<char> flags(ids.size(), 0);
    std::vector<std::string> unknown;
    bool any = false;
    for (const std::string& name : listed) {
        // The rows are sorted in byte order, which is std::string's order.
        auto it = std::lower_bound(ids.begin(), ids.end(), name);
        if (it != ids.end() && *it == name) {
            flags[static_cast<std::size_t>(it - ids.begin())] = 1;
            any = true;
        } else {
            unknown.push_back(name);
        }
    }
    // Under -regions the genes come from the regions file, not a mapping file.
    const char* source = settings.regionsFile ? "regions file" : "mapping file";
    // Listed names that match no gene only cause a warning; the run stops only when none of them
    // matches.
    if (!any)
        throw FatalError(formatText("fail\nError: None of the genes listed in '%s' is in the %s.\n",
                                    file.c_str(), source));
    printMessage("successful");
    std::sort(unknown.begin(), unknown.end());
    // A missing name listed several times is counted once in the warning.
    const auto distinct = std::unique(unknown.begin(), unknown.end()) - unknown.begin();
    if (distinct > 0)
        printMessage(formatText("Warning: %d gene(s) of '%s' are not in the %s.\n",
                                static_cast<int>(distinct), file.c_str(), source));
    return flags;
}

}  // namespace

UnitRange chunkRange(int count, int part, int parts) {
    const int base = count / parts;
    const int extra = count % parts;
    const int k = part - 1;
    UnitRange range;
    // Worked example: 10 units in 3 parts give base 3 and extra 1, so part 1 is [0,4), part 2 is
    // [4,7) and part 3 is [7,10).
    range.begin = k * base + std::min(k, extra);
    range.end = range.begin + base + (k < extra ? 1 : 0);
    return range;
}

std::vector<std::string> readGeneList(const std::string& path) {
    LineReader reader(path);
    if (!reader.isOpen())
        throw FatalError(formatText("fail\nError: Cannot open gene list file '%s'.\n", path.c_str()));
    std::vector<std::string> names;
    std::string_view line;
    constexpr std::string_view kBlank = " \t\r";
    while (reader.next(line)) {
        const std::size_t start = line.find_first_not_of(kBlank);
        if (start == std::string_view::npos) continue;
        const std::size_t stop = line.find_first_of(kBlank, start);
        const std::string_view name = line.substr(start, stop == std::string_view::npos ? line.npos : stop - start);
        if (name.find('\0') != std::string_view::npos)
            throw FatalError(nulByteMessage(reader.lineNumber(), 1, path, name));
        names.emplace_back(name);
    }
    return names;
}

std::vector<char> selectUnits(const Settings& settings, const Study& study) {
    // The gene list only narrows genes, so without a burden it is ignored and only a chunk can
    // narrow the variants.
    const bool byList = settings.geneListFile && settings.burden();
    if (!byList && !settings.chunk) return {};

    std::vector<char> flags;
    if (byList)
        flags = listedGenes(settings, study.map);
    else
        flags.assign(static_cast<std::size_t>(settings.burden() ? study.map.N_GENE : study.geno.N_SNP_ALL), 1);
    if (!settings.chunk) return flags;

    // Part K of N of the chosen units, counted in their order.
    int count = 0;
    for (char f : flags) count += f;
    const UnitRange range = chunkRange(count, settings.chunk->k, settings.chunk->n);
    int rank = 0;
    for (char& f : flags) {
        if (!f) continue;
        // rank counts only the units already chosen, so a chunk splits the listed genes evenly
        // rather than all genes.
        f = rank >= range.begin && rank < range.end ? 1 : 0;
        ++rank;
    }
    return flags;
}
