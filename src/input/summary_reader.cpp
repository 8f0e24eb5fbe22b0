#include "input/summary_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include "base/console.h"
#include "base/errors.h"
#include "input/line_reader.h"

namespace {

// The largest size of a score or covariance entry read: far beyond the
// scores of any study (a trait would have to be measured on a scale near
// 1e-25), and far enough below the largest double that the sums over the
// studies and the weighted products of the tests stay finite.
constexpr double kLargestScore = 1e50;
constexpr const char* kLargestScoreText = "1e50";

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

// A count or position: a whole number of 0 or more; `what` names the field.
template <typename Int>
Int count(std::string_view text, const char* what, const std::string& path, int line) {
    Int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < 0)
        badLine(path, line, formatText("%s '%s' is not a whole number of 0 or more.", what, std::string(text).c_str()));
    return value;
}

double frequency(std::string_view text, const std::string& path, int line) {
    const double f = number(text, path, line);
    if (!(f >= 0.0 && f <= 1.0))
        badLine(path, line, "the frequency '" + std::string(text) + "' is not between 0 and 1.");
    return f;
}

// A score or covariance entry; `what` names its column.
double score(std::string_view text, const char* what, const std::string& path, int line) {
    const double value = number(text, path, line);
    if (std::fabs(value) > kLargestScore)
        badLine(path, line,
                formatText("%s '%s' is out of range: a score or covariance is at most %s in size.", what,
                           std::string(text).c_str(), kLargestScoreText));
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
    else if (key == kSummaryKeySequenced) h.sequenced = count<int>(one(), kSummaryKeySequenced, path, line);
    else if (key == kSummaryKeyNonsequenced) h.nonsequenced = count<int>(one(), kSummaryKeyNonsequenced, path, line);
    else if (key == kSummaryKeyModel) h.model = one();
    else if (key == kSummaryKeyFrequency) h.observedFrequency = one() == kSummaryObserved;
    else if (key == kSummaryKeyGroup) {
        if (f.size() != 5)
            badLine(path, line, "a #group line needs a trait, a method, a subject count and a coefficient count.");
        for (const SummaryGroup& g : h.groups)
            if (g.trait == f[1] && g.method == f[2])
                badLine(path, line, formatText("a second #group line of trait %s, method %s.",
                                               std::string(f[1]).c_str(), std::string(f[2]).c_str()));
        std::optional<int> coefficients;
        if (f[4] != kSummaryNA) coefficients = count<int>(f[4], "the coefficient count", path, line);
        h.groups.push_back(
            {std::string(f[1]), std::string(f[2]), count<int>(f[3], "the subject count", path, line), coefficients});
    }
    // Other header lines (the column names) carry nothing to keep.
}

// 64-bit FNV-1a, over the file's text line by line.
class TextHash {
public:
    void add(std::string_view line) {
        for (char c : line) mix(static_cast<unsigned char>(c));
        mix('\n');
    }
    std::uint64_t value() const { return hash_; }

private:
    void mix(unsigned char c) {
        hash_ ^= c;
        hash_ *= 0x100000001b3ULL;
    }
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

}  // namespace

SummaryStudy readSummaryFile(const std::string& path) {
    LineReader reader(path);
    if (!reader.isOpen()) throw FatalError(formatText("Error: cannot open the summary file '%s'.", path.c_str()));
    SummaryStudy study;
    study.path = path;
    SummaryHeader& h = study.header;
    TextHash hash;
    std::string_view line;
    if (!reader.next(line) || line.substr(0, std::string_view(kSummaryMagic).size()) != kSummaryMagic)
        throw FatalError(formatText("Error: '%s' is not a summary file written with -meta.", path.c_str()));
    hash.add(line);
    bool formatSeen = false;
    bool rows = false;
    std::size_t fixed = 0;  // fields of a row before its covariance entries
    // The first line of every block (gene, trait and method) met so far.
    std::unordered_map<std::string, int> blockLines;
    // The block being filled: its rows' covariance entries arrive row by
    // row; its variants' lines by site (or by ID without one).
    std::vector<std::vector<double>> lower;
    std::vector<double> scores;
    std::unordered_map<std::string, int> variantLines;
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
        variantLines.clear();
    };
    while (reader.next(line)) {
        hash.add(line);
        const int number_ = reader.lineNumber();
        if (line.empty()) continue;
        const std::vector<std::string_view> f = splitTabsView(line);
        if (!rows && line.front() == '#') {
            readHeaderLine(f, h, path, number_);
            if (f[0] == kSummaryKeyFormat) {
                formatSeen = true;
                if (h.formatVersion < kSummaryOldestFormatVersion || h.formatVersion > kSummaryFormatVersion)
                    throw FatalError(formatText("Error: '%s' is a summary file of format version %d; this "
                                                "program reads format versions %d and %d.",
                                                path.c_str(), h.formatVersion, kSummaryOldestFormatVersion,
                                                kSummaryFormatVersion));
                fixed = static_cast<std::size_t>(summaryFixedFields(h.formatVersion));
            }
            continue;
        }
        if (!formatSeen)
            throw FatalError(formatText("Error: '%s' does not state its format version (#format).", path.c_str()));
        rows = true;
        if (f.size() < fixed + 1)
            badLine(path, number_, formatText("a summary row needs at least %zu fields.", fixed + 1));
        const bool sameBlock = !study.records.empty() && study.records.back().block.gene == f[0] &&
                               study.records.back().trait == f[1] && study.records.back().method == f[2];
        if (!sameBlock) {
            finishBlock();
            std::string key(f[0]);
            key += '\t';
            key += f[1];
            key += '\t';
            key += f[2];
            const auto [first, isNew] = blockLines.try_emplace(std::move(key), number_);
            if (!isNew)
                badLine(path, number_,
                        formatText("a second block of gene %s, trait %s, method %s (the first begins on line %d).",
                                   std::string(f[0]).c_str(), std::string(f[1]).c_str(), std::string(f[2]).c_str(),
                                   first->second));
            bool grouped = false;
            for (const SummaryGroup& g : h.groups) grouped = grouped || (g.trait == f[1] && g.method == f[2]);
            if (!grouped)
                badLine(path, number_,
                        formatText("trait %s, method %s has no #group line.", std::string(f[1]).c_str(),
                                   std::string(f[2]).c_str()));
            SummaryRecord record;
            record.block.gene = std::string(f[0]);
            record.trait = std::string(f[1]);
            record.method = std::string(f[2]);
            study.records.push_back(std::move(record));
        }
        SummaryBlock& b = study.records.back().block;
        const std::size_t j = b.variants.size();
        if (f.size() != fixed + j + 1)
            badLine(path, number_,
                    formatText("variant %zu of its gene needs %zu covariance entries.", j + 1, j + 1));
        std::size_t column = 3;
        auto next = [&]() { return f[column++]; };
        SummaryVariant v;
        v.id = std::string(next());
        v.chrom = optionalText(next());
        if (const std::string_view pos = next(); pos != kSummaryNA)
            v.pos = count<std::int64_t>(pos, "pos", path, number_);
        v.ref = optionalText(next());
        v.alt = optionalText(next());
        if (const std::string_view counted = next(); counted == kSummaryRef) v.counted = CountedAllele::Ref;
        else if (counted == kSummaryAlt) v.counted = CountedAllele::Alt;
        else if (counted != kSummaryNA) badLine(path, number_, "the counted allele is REF, ALT or NA.");
        if (const std::string_view flag = next(); flag != kSummaryNA) {
            v.vtFlag = integer(flag, path, number_);
            if (*v.vtFlag != 0 && *v.vtFlag != 1)
                badLine(path, number_, "vt_flag '" + std::string(flag) + "' is not 0, 1 or NA.");
        }
        v.frequency = frequency(next(), path, number_);
        v.carriers = count<int>(next(), "carriers", path, number_);
        if (h.formatVersion >= 2) {
            if (const std::string_view other = next(); other != kSummaryNA)
                v.otherCarriers = count<int>(other, "other_carriers", path, number_);
        }
        v.called = count<int>(next(), "called", path, number_);
        scores.push_back(score(next(), "U", path, number_));
        std::vector<double> row;
        for (std::size_t k = 0; k <= j; ++k) row.push_back(score(next(), "V", path, number_));
        if (row.back() < 0.0)
            badLine(path, number_,
                    "the variance '" + std::string(f[fixed + j]) + "' of variant " + v.id + " is negative.");
        lower.push_back(std::move(row));
        // The same variant twice in a block: by its site where the file
        // gives one, else by its ID.
        const std::optional<std::string> site = variantSite(v);
        const auto [earlier, isNew] = variantLines.try_emplace(site ? *site : "\t" + v.id, number_);
        if (!isNew)
            badLine(path, number_,
                    formatText("variant %s is the variant of line %d again (gene %s, trait %s, method %s).",
                               v.id.c_str(), earlier->second, b.gene.c_str(), study.records.back().trait.c_str(),
                               study.records.back().method.c_str()));
        b.variants.push_back(std::move(v));
    }
    if (!formatSeen)
        throw FatalError(formatText("Error: '%s' does not state its format version (#format).", path.c_str()));
    finishBlock();
    study.contentHash = hash.value();
    return study;
}
