#include "input/genotype_summary.h"

#include <optional>
#include <utility>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "input/genotype_reader.h"
#include "input/tab_file.h"
#include "input/text_fields.h"
#include "base/errors.h"

namespace {

// One genotype line: its ID, field count, and over its genotype fields the
// called genotypes, their sum, smallest and largest value, and the first
// field that is neither a number nor a missing code.
struct LineSummary {
    std::string_view id;
    int fields = 1;
    int calls = 0;
    double mac = 0.0;
    double lo = 0.0;
    double hi = 0.0;
    std::optional<int> badColumn;  // 0-based
    std::string_view badField;
};

LineSummary summariseLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    LineSummary s;
    const char* p = line.data();
    const char* const end = p + line.size();
    const char* fieldEnd = p;
    while (fieldEnd < end && *fieldEnd != '\t') ++fieldEnd;
    s.id = std::string_view(p, static_cast<std::size_t>(fieldEnd - p));
    p = fieldEnd;
    auto take = [&s](double g) {
        if (s.calls == 0) {
            s.lo = g;
            s.hi = g;
        } else {
            if (g < s.lo) s.lo = g;
            if (g > s.hi) s.hi = g;
        }
        ++s.calls;
        // A zero leaves the sum as it is; skipping it saves the add.
        if (g != 0.0) s.mac += g;
    };
    while (p < end) {  // at the tab before a field
        if (eightZeroFields(p, end)) {
            take(0.0);
            s.calls += 7;
            s.fields += 8;
            p += 16;
            continue;
        }
        ++p;
        fieldEnd = p;
        while (fieldEnd < end && *fieldEnd != '\t') ++fieldEnd;
        const std::string_view f(p, static_cast<std::size_t>(fieldEnd - p));
        const int column = s.fields++;
        p = fieldEnd;
        double g = 0.0;
        if (f.size() == 1 && f[0] >= '0' && f[0] <= '9') {
            g = f[0] - '0';  // the common one-digit genotype
        } else {
            if (isNAField(f)) continue;
            if (!parseNumber(f, g)) {
                if (!s.badColumn) {
                    s.badColumn = column;
                    s.badField = f;
                }
                continue;
            }
            if (g == kMissingNumber) continue;
        }
        take(g);
    }
    return s;
}

// The first genotype field of a line whose value lies outside [0, 2]: its
// 0-based column and text (the rare path after the line's summary found one).
std::pair<int, std::string_view> firstOutOfRange(std::string_view line) {
    std::vector<std::string_view> fields;
    splitTabs(line, fields);
    for (std::size_t c = 1; c < fields.size(); ++c) {
        double g = 0.0;
        if (isNAField(fields[c]) || !parseNumber(fields[c], g) || g == kMissingNumber) continue;
        if (g < 0.0 || g > 2.0) return {static_cast<int>(c), fields[c]};
    }
    return {0, std::string_view()};
}

}  // namespace

GenoSummary readGenotypeSummary(const Settings& settings, const PhenoSeq& pheno) {
    printMessage("\nGENOTYPE FILE ..........");
    const std::string& file = settings.scoreFile();
    TabFile tab(file, formatText("fail\nError: Cannot open genotype file '%s'.\n", file.c_str()));
    // Genes read their lines by offset, which a plain gzip stream cannot do.
    if (tab.compression() == Compression::Gzip) throw FatalError(gzipGenotypeMessage(file));

    const int n1 = pheno.n1;
    GenoSummary gs;
    std::string_view line;
    while (tab.nextLine(line)) {
        const LineSummary summary = summariseLine(line);
        tab.checkFieldCount(summary.fields);
        if (tab.lineNumber() == 1) {
            gs.ncolFirstLine = summary.fields;
            if (gs.ncolFirstLine != n1 + 1)
                throw FatalError("fail\nError: subject number not match in genetic variable file and phenotype "
                                 "file for sequenced subjects.");
        }
        if (summary.badColumn)
            throw FatalError(notAValueMessage(tab.lineNumber(), *summary.badColumn + 1, file, summary.badField));
        // A genotype counts copies of an allele; the range is checked on the
        // line's smallest and largest value, off the per-field path.
        if (summary.calls > 0 && (summary.lo < 0.0 || summary.hi > 2.0)) {
            const auto [column, field] = firstOutOfRange(line);
            throw FatalError(formatText("fail\nError: line %d, column %d of '%s': the genotype '%s' is outside [0, 2].",
                                        tab.lineNumber(), column + 1, file.c_str(), std::string(field).c_str()));
        }
        if (summary.id.find('\0') != std::string_view::npos)
            throw FatalError(nulByteMessage(tab.lineNumber(), 1, file, summary.id));

        const double called = summary.calls;
        gs.lineOffset.push_back(tab.offset());
        gs.geno_snpID.emplace_back(summary.id);
        gs.geno_AVC.push_back(called);
        gs.geno_MAC.push_back(summary.mac);
        // A variant without a called genotype has no frequency; 0 and
        // "constant" keep it out of every frequency-based selection.
        gs.geno_maf.push_back(called > 0.0 ? summary.mac / (2.0 * called) : 0.0);
        gs.geno_singular.push_back(called == 0.0 || summary.lo == summary.hi ? 1 : 0);
    }
    tab.requireLines();
    gs.N_SNP_ALL = static_cast<int>(gs.geno_AVC.size());
    printMessage("successful");
    // Only a VCF names its samples; -id then matches nothing here.
    if (settings.idColumn)
        printMessage(formatText("Note: the text genotype file '%s' carries no subject IDs: its columns are matched "
                                "to the subjects of '%s' by position (the first genotype column is the first subject "
                                "line), not by -id.\n",
                                file.c_str(), settings.seqPheno().c_str()));
    return gs;
}
