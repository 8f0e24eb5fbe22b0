/*
 * Parses a summary file written with -meta. The constructor checks the first line's magic and
 * reads "#" lines into the header up to the first data row, which it keeps in `pending_`; that row
 * and every line before it go into the opening hash. Each next() starts a gene from the pending
 * row and reads rows until one of another gene, which becomes the new pending row. addRow splits a
 * gene's rows into blocks of one trait and method, gathering each variant's score and
 * lower-triangle covariance row. finishBlock turns these into the block's U vector and symmetric V
 * matrix when the block ends. Every error becomes a FatalError naming the file and line through
 * badLine.
 */
#include "input/summary_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <unordered_map>

#include "base/console.h"
#include "base/errors.h"

namespace {

// The largest size of a score or covariance entry read: far beyond the
// scores of any study (a trait would have to be measured on a scale near
// 1e-25), and far enough below the largest double that the sums over the
// studies and the weighted products of the tests stay finite.
constexpr double kLargestScore = 1e50;
// The limit as text, for the error message.
constexpr const char* kLargestScoreText = "1e50";

// One trailing carriage return is dropped. Every tab starts a field, so "a\t\tb" gives "a", "",
// "b" and an empty line gives one empty field. The views point into `line`'s storage.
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

// strtod needs a NUL-terminated string, hence the copy. The value is refused when the text is
// empty, has trailing characters ("1.5x") or gives infinity or NaN, which includes overflow.
double number(std::string_view text, const std::string& path, int line) {
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value))
        badLine(path, line, "'" + copy + "' is not a number.");
    return value;
}

// from_chars takes no leading '+' or whitespace; a value outside int's range fails with
// result_out_of_range.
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
    // from_chars accepts a leading '-', so negative values are refused here.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < 0)
        badLine(path, line, formatText("%s '%s' is not a whole number of 0 or more.", what, std::string(text).c_str()));
    return value;
}

double frequency(std::string_view text, const std::string& path, int line) {
    const double f = number(text, path, line);
    // The range is inclusive: both 0 and 1 are accepted.
    if (!(f >= 0.0 && f <= 1.0))
        badLine(path, line, "the frequency '" + std::string(text) + "' is not between 0 and 1.");
    return f;
}

// A score or covariance entry; `what` names its column.
double score(std::string_view text, const char* what, const std::string& path, int line) {
    const double value = number(text, path, line);
    // The limit applies to the magnitude, so negative scores and covariances are checked too.
    if (std::fabs(value) > kLargestScore)
        badLine(path, line,
                formatText("%s '%s' is out of range: a score or covariance is at most %s in size.", what,
                           std::string(text).c_str(), kLargestScoreText));
    return value;
}

std::optional<std::string> optionalText(std::string_view text) {
    // The file's missing-value marker becomes an absent value.
    if (text == kSummaryNA) return std::nullopt;
    return std::string(text);
}

// The value of a header line "#key<TAB>value...": the fields after the key.
void readHeaderLine(const std::vector<std::string_view>& f, SummaryHeader& h, const std::string& path, int line) {
    const std::string_view key = f[0];
    // Takes the first value field; any further fields are ignored.
    auto one = [&]() -> std::string {
        if (f.size() < 2) badLine(path, line, "a header line without its value.");
        return std::string(f[1]);
    };
    // Keys not listed fall through unchanged. A repeated key overwrites the earlier value, except
    // #group, which refuses repeats. `logTrait` is set only by the exact text "yes".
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
        // The five fields are the key, trait, method, subject count and coefficient count.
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
    // FNV-1a step: XOR the byte in, then multiply by the FNV prime modulo 2^64. The '\n' added
    // after each line keeps "ab"+"c" apart from "a"+"bc".
    void mix(unsigned char c) {
        hash_ ^= c;
        hash_ *= 0x100000001b3ULL;
    }
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// The fields of a row before its covariance entries, checked: a row has
// them and at least its first covariance entry.
void checkRowSize(const std::vector<std::string_view>& f, std::size_t fixed, const std::string& path, int line) {
    // This is only a lower bound; addRow checks the exact count, which grows with the variant's
    // place in its block.
    if (f.size() < fixed + 1) badLine(path, line, formatText("a summary row needs at least %zu fields.", fixed + 1));
}

// Fields are split on tabs, so no field holds one and each trait and method pair gives a distinct
// key.
std::string blockKey(std::string_view trait, std::string_view method) {
    std::string key(trait);
    key += '\t';
    key += method;
    return key;
}

}  // namespace

SummaryReader::SummaryReader(const std::string& path) : path_(path), reader_(path) {
    if (!reader_.isOpen()) throw FatalError(formatText("Error: cannot open the summary file '%s'.", path.c_str()));
    TextHash hash;
    std::string_view line;
    // The magic is compared as a prefix of the first line.
    if (!reader_.next(line) || line.substr(0, std::string_view(kSummaryMagic).size()) != kSummaryMagic)
        throw FatalError(formatText("Error: '%s' is not a summary file written with -meta.", path.c_str()));
    hash.add(line);
    bool formatSeen = false;
    while (reader_.next(line)) {
        // Blank lines and the first data row are hashed as well, so the opening hash covers
        // everything up to and including that row.
        hash.add(line);
        const int number = reader_.lineNumber();
        if (line.empty()) continue;
        if (line.front() != '#') {
            // The row is copied, since the view may not survive the next read.
            pending_ = std::string(line);
            pendingLine_ = number;
            break;
        }
        const std::vector<std::string_view> f = splitTabsView(line);
        readHeaderLine(f, header_, path, number);
        // The version is checked as soon as #format is read, and the row width is fixed from it.
        // splitTabsView always returns at least one field, so `f[0]` exists.
        if (f[0] == kSummaryKeyFormat) {
            formatSeen = true;
            if (header_.formatVersion < kSummaryOldestFormatVersion || header_.formatVersion > kSummaryFormatVersion)
                throw FatalError(formatText("Error: '%s' is a summary file of format version %d; this "
                                            "program reads format versions %d and %d.",
                                            path.c_str(), header_.formatVersion, kSummaryOldestFormatVersion,
                                            kSummaryFormatVersion));
            fixed_ = static_cast<std::size_t>(summaryFixedFields(header_.formatVersion));
        }
    }
    // A file with a header but no rows is accepted; its first next() returns false.
    if (!formatSeen)
        throw FatalError(formatText("Error: '%s' does not state its format version (#format).", path.c_str()));
    openingHash_ = hash.value();
}

bool SummaryReader::next(SummaryGene& gene) {
    // Cleared first so that a false return leaves `gene` empty.
    gene.gene.clear();
    gene.records.clear();
    if (!pending_) return false;
    // The row read ahead begins the gene (its size and order were checked then).
    const std::string first = std::move(*pending_);
    pending_.reset();
    std::vector<std::string_view> f = splitTabsView(first);
    checkRowSize(f, fixed_, path_, pendingLine_);
    gene.gene = std::string(f[0]);
    previous_ = gene.gene;
    previousLine_ = pendingLine_;
    // Block lines are kept per gene, so the same trait and method may recur in every gene.
    blockLines_.clear();
    addRow(f, pendingLine_, gene);
    std::string_view line;
    while (reader_.next(line)) {
        const int number = reader_.lineNumber();
        if (line.empty()) continue;
        f = splitTabsView(line);
        checkRowSize(f, fixed_, path_, number);
        // A row of another gene ends this one. A smaller ID stops the read; a larger one becomes
        // the next gene's pending row.
        if (f[0] != gene.gene) {
            if (f[0] < std::string_view(gene.gene)) outOfOrder(f[0], f[1], f[2], number);
            pending_ = std::string(line);
            pendingLine_ = number;
            break;
        }
        addRow(f, number, gene);
    }
    // Closes the gene's last block, which no new block has closed.
    finishBlock(gene);
    return true;
}

void SummaryReader::addRow(const std::vector<std::string_view>& f, int line, SummaryGene& gene) {
    const SummaryHeader& h = header_;
    const std::string& path = path_;
    // A block is a run of consecutive rows with one trait and method; a row with another pair
    // starts a new block.
    const bool sameBlock = !gene.records.empty() && gene.records.back().trait == f[1] &&
                           gene.records.back().method == f[2];
    if (!sameBlock) {
        // This must run before the new record is pushed, because finishBlock fills
        // `records.back()`.
        finishBlock(gene);
        // try_emplace keeps the first line of a pair, so a later, non-adjacent block of that pair
        // is caught with that line.
        const auto [first, isNew] = blockLines_.try_emplace(blockKey(f[1], f[2]), line);
        if (!isNew)
            badLine(path, line,
                    formatText("a second block of gene %s, trait %s, method %s (the first begins on line %d).",
                               std::string(f[0]).c_str(), std::string(f[1]).c_str(), std::string(f[2]).c_str(),
                               first->second));
        bool grouped = false;
        for (const SummaryGroup& g : h.groups) grouped = grouped || (g.trait == f[1] && g.method == f[2]);
        if (!grouped)
            badLine(path, line,
                    formatText("trait %s, method %s has no #group line.", std::string(f[1]).c_str(),
                               std::string(f[2]).c_str()));
        SummaryRecord record;
        record.block.gene = gene.gene;
        record.trait = std::string(f[1]);
        record.method = std::string(f[2]);
        gene.records.push_back(std::move(record));
    }
    SummaryRecord& r = gene.records.back();
    SummaryBlock& b = r.block;
    // `j` is this variant's index in its block. Its row carries covariances with variants 0..j, so
    // the third variant (j = 2) needs `fixed_` + 3 fields.
    const std::size_t j = b.variants.size();
    if (f.size() != fixed_ + j + 1)
        badLine(path, line, formatText("variant %zu of its gene needs %zu covariance entries.", j + 1, j + 1));
    // Fields 0 to 2 hold the gene, trait and method. The reads below follow the column order one
    // by one.
    std::size_t column = 3;
    auto next = [&]() { return f[column++]; };
    SummaryVariant v;
    v.id = std::string(next());
    v.chrom = optionalText(next());
    if (const std::string_view pos = next(); pos != kSummaryNA) v.pos = count<std::int64_t>(pos, "pos", path, line);
    v.ref = optionalText(next());
    v.alt = optionalText(next());
    if (const std::string_view counted = next(); counted == kSummaryRef) v.counted = CountedAllele::Ref;
    else if (counted == kSummaryAlt) v.counted = CountedAllele::Alt;
    else if (counted != kSummaryNA) badLine(path, line, "the counted allele is REF, ALT or NA.");
    if (const std::string_view flag = next(); flag != kSummaryNA) {
        v.vtFlag = integer(flag, path, line);
        if (*v.vtFlag != 0 && *v.vtFlag != 1)
            badLine(path, line, "vt_flag '" + std::string(flag) + "' is not 0, 1 or NA.");
    }
    v.frequency = frequency(next(), path, line);
    v.carriers = count<int>(next(), "carriers", path, line);
    // Format 1 rows have no such column; reading one would shift every later field.
    if (h.formatVersion >= 2) {
        if (const std::string_view other = next(); other != kSummaryNA)
            v.otherCarriers = count<int>(other, "other_carriers", path, line);
    }
    v.called = count<int>(next(), "called", path, line);
    scores_.push_back(score(next(), "U", path, line));
    std::vector<double> row;
    row.reserve(j + 1);
    // The last entry read is the diagonal, the variant's own variance, which is why `row.back()`
    // is the one tested.
    for (std::size_t k = 0; k <= j; ++k) row.push_back(score(next(), "V", path, line));
    if (row.back() < 0.0)
        badLine(path, line, "the variance '" + std::string(f[fixed_ + j]) + "' of variant " + v.id + " is negative.");
    lower_.push_back(std::move(row));
    // The same variant twice in a block: by its site where the file gives
    // one, else by its ID.
    const std::optional<std::string> site = variantSite(v);
    // A variant without a site is keyed by its ID with a tab in front.
    const auto [earlier, isNew] = variantLines_.try_emplace(site ? *site : "\t" + v.id, line);
    if (!isNew)
        badLine(path, line,
                formatText("variant %s is the variant of line %d again (gene %s, trait %s, method %s).", v.id.c_str(),
                           earlier->second, b.gene.c_str(), r.trait.c_str(), r.method.c_str()));
    b.variants.push_back(std::move(v));
}

void SummaryReader::finishBlock(SummaryGene& gene) {
    // Returns when the gene has no record yet, or when the block has already been finished
    // (`scores_` cleared), so a second call does nothing.
    if (gene.records.empty() || scores_.empty()) return;
    SummaryBlock& b = gene.records.back().block;
    const int m = static_cast<int>(scores_.size());
    b.U = dvector(0, m - 1);
    b.V = dmatrix(0, m - 1, 0, m - 1);
    for (int j = 0; j < m; ++j) {
        b.U[j] = scores_[static_cast<std::size_t>(j)];
        // Each lower-triangle entry is mirrored across the diagonal. For example, m = 2 with rows
        // {a} and {b, c} gives V = [[a, b], [b, c]].
        for (int k = 0; k <= j; ++k) {
            b.V[j][k] = lower_[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
            b.V[k][j] = b.V[j][k];
        }
    }
    scores_.clear();
    lower_.clear();
    // Variant duplicates are checked per block, so this map starts empty again.
    variantLines_.clear();
}

void SummaryReader::outOfOrder(std::string_view gene, std::string_view trait, std::string_view method,
                               int line) const {
    // A block given twice (a file joined to itself, a part merged twice)
    // is named as such: the file is read again up to this line for the
    // first line of that block.
    std::error_code error;
    // Only a regular file is read again; a pipe or unreadable path falls through to the order
    // message.
    if (std::filesystem::is_regular_file(path_, error)) {
        LineReader again(path_);
        std::string_view text;
        // The search stops before the offending line and skips header and blank lines. The
        // three-field guard keeps short rows from being indexed.
        while (again.isOpen() && again.next(text) && again.lineNumber() < line) {
            if (text.empty() || text.front() == '#') continue;
            const std::vector<std::string_view> f = splitTabsView(text);
            if (f.size() >= 3 && f[0] == gene && f[1] == trait && f[2] == method)
                badLine(path_, line,
                        formatText("a second block of gene %s, trait %s, method %s (the first begins on line %d).",
                                   std::string(gene).c_str(), std::string(trait).c_str(),
                                   std::string(method).c_str(), again.lineNumber()));
        }
    }
    badLine(path_, line,
            formatText("gene %s comes after gene %s (line %d); a summary file holds its genes in byte order, as "
                       "-meta writes them.",
                       std::string(gene).c_str(), previous_.c_str(), previousLine_));
}

// Uses the same line-by-line FNV-1a as the opening hash, but over every line.
std::uint64_t summaryContentHash(const std::string& path) {
    LineReader reader(path);
    if (!reader.isOpen()) throw FatalError(formatText("Error: cannot open the summary file '%s'.", path.c_str()));
    TextHash hash;
    std::string_view line;
    while (reader.next(line)) hash.add(line);
    return hash.value();
}
