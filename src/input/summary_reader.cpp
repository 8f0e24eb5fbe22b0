#include "input/summary_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "base/console.h"
#include "base/errors.h"
#include "input/line_reader.h"

namespace {

std::vector<std::string_view> splitTabsView(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return fields;
}

[[noreturn]] void badLine(const std::string& path, int line, const std::string& what) {
    throw FatalError(formatText("Error: line %d of '%s': %s", line, path.c_str(), what.c_str()));
}

double number(std::string_view text, const std::string& path, int line) {
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value))
        badLine(path, line, "'" + copy + "' is not a number.");
    return value;
}

int integer(std::string_view text, const std::string& path, int line) {
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        badLine(path, line, "'" + std::string(text) + "' is not a whole number.");
    return value;
}

std::optional<std::string> optionalText(std::string_view text) {
    if (text == kSummaryNA) return std::nullopt;
    return std::string(text);
}

// The value of a header line "#key<TAB>value...": the fields after the key.
void readHeaderLine(const std::vector<std::string_view>& f, SummaryHeader& h, const std::string& path, int line) {
    const std::string_view key = f[0];
    auto one = [&]() -> std::string {
        if (f.size() < 2) badLine(path, line, "a header line without its value.");
        return std::string(f[1]);
    };
    if (key == kSummaryKeyProgram) h.program = one();
    else if (key == kSummaryKeyFormat) h.formatVersion = integer(one(), path, line);
    else if (key == kSummaryKeyDesign) h.design = one();
    else if (key == kSummaryKeyLog) h.logTrait = one() == "yes";
    else if (key == kSummaryKeySecvar) h.secvar = one();
    else if (key == kSummaryKeySequenced) h.sequenced = integer(one(), path, line);
    else if (key == kSummaryKeyNonsequenced) h.nonsequenced = integer(one(), path, line);
    else if (key == kSummaryKeyModel) h.model = one();
    else if (key == kSummaryKeyFrequency) h.observedFrequency = one() == kSummaryObserved;
    else if (key == kSummaryKeyGroup) {
        if (f.size() != 5)
            badLine(path, line, "a #group line needs a trait, a method, a subject count and a coefficient count.");
        h.groups.push_back({std::string(f[1]), std::string(f[2]), integer(f[3], path, line),
                            f[4] == kSummaryNA ? std::nullopt : std::optional<int>(integer(f[4], path, line))});
    }
    // Other header lines (the column names) carry nothing to keep.
}

}  // namespace

SummaryStudy readSummaryFile(const std::string& path) {
    LineReader reader(path);
    if (!reader.isOpen()) throw FatalError(formatText("Error: cannot open the summary file '%s'.", path.c_str()));
    SummaryStudy study;
    study.path = path;
    SummaryHeader& h = study.header;
    std::string_view line;
    if (!reader.next(line) || line.substr(0, std::string_view(kSummaryMagic).size()) != kSummaryMagic)
        throw FatalError(formatText("Error: '%s' is not a summary file written with -meta.", path.c_str()));
    bool formatSeen = false;
    bool rows = false;
    // The block being filled: its rows' covariance entries arrive row by row.
    std::vector<std::vector<double>> lower;
    std::vector<double> scores;
    auto finishBlock = [&]() {
        if (study.records.empty() || scores.empty()) return;
        SummaryBlock& b = study.records.back().block;
        const int m = static_cast<int>(scores.size());
        b.U = dvector(0, m - 1);
        b.V = dmatrix(0, m - 1, 0, m - 1);
        for (int j = 0; j < m; ++j) {
            b.U[j] = scores[static_cast<std::size_t>(j)];
            for (int k = 0; k <= j; ++k) {
                b.V[j][k] = lower[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
                b.V[k][j] = b.V[j][k];
            }
        }
        scores.clear();
        lower.clear();
    };
    while (reader.next(line)) {
        const int number_ = reader.lineNumber();
        if (line.empty()) continue;
        const std::vector<std::string_view> f = splitTabsView(line);
        if (!rows && line.front() == '#') {
            readHeaderLine(f, h, path, number_);
            if (f[0] == kSummaryKeyFormat) {
                formatSeen = true;
                if (h.formatVersion != kSummaryFormatVersion)
                    throw FatalError(formatText("Error: '%s' is a summary file of format version %d; this "
                                                "program reads format version %d only.",
                                                path.c_str(), h.formatVersion, kSummaryFormatVersion));
            }
            continue;
        }
        if (!formatSeen)
            throw FatalError(formatText("Error: '%s' does not state its format version (#format).", path.c_str()));
        rows = true;
        if (static_cast<int>(f.size()) < kSummaryFixedFields + 1)
            badLine(path, number_, "a summary row needs at least 15 fields.");
        const bool sameBlock = !study.records.empty() && study.records.back().block.gene == f[0] &&
                               study.records.back().trait == f[1] && study.records.back().method == f[2];
        if (!sameBlock) {
            finishBlock();
            SummaryRecord record;
            record.block.gene = std::string(f[0]);
            record.trait = std::string(f[1]);
            record.method = std::string(f[2]);
            study.records.push_back(std::move(record));
        }
        SummaryBlock& b = study.records.back().block;
        const std::size_t j = b.variants.size();
        if (f.size() != static_cast<std::size_t>(kSummaryFixedFields) + j + 1)
            badLine(path, number_,
                    formatText("variant %zu of its gene needs %zu covariance entries.", j + 1, j + 1));
        SummaryVariant v;
        v.id = std::string(f[3]);
        v.chrom = optionalText(f[4]);
        if (f[5] != kSummaryNA) v.pos = static_cast<std::int64_t>(number(f[5], path, number_));
        v.ref = optionalText(f[6]);
        v.alt = optionalText(f[7]);
        if (f[8] == kSummaryRef) v.counted = CountedAllele::Ref;
        else if (f[8] == kSummaryAlt) v.counted = CountedAllele::Alt;
        else if (f[8] != kSummaryNA) badLine(path, number_, "the counted allele is REF, ALT or NA.");
        if (f[9] != kSummaryNA) v.vtFlag = integer(f[9], path, number_);
        v.frequency = number(f[10], path, number_);
        v.carriers = integer(f[11], path, number_);
        v.called = integer(f[12], path, number_);
        scores.push_back(number(f[13], path, number_));
        std::vector<double> row;
        for (std::size_t k = 0; k <= j; ++k)
            row.push_back(number(f[static_cast<std::size_t>(kSummaryFixedFields) + k], path, number_));
        lower.push_back(std::move(row));
        b.variants.push_back(std::move(v));
    }
    if (!formatSeen)
        throw FatalError(formatText("Error: '%s' does not state its format version (#format).", path.c_str()));
    finishBlock();
    return study;
}
