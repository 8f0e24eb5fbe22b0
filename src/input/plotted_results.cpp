/*
 * Reads the program's results back through htslib's BGZF reader, which takes plain and compressed
 * files alike. Its line buffer lives in `State`, behind a pointer, so the header needs no htslib.
 * `readTableTest` expects a `ResultLines` already past the header line and finds the trait, method
 * and test columns by name. It filters rows by `TableChoice`, records each distinct label and
 * hands every chosen row to `take` as it is read. Only after the whole file is read does it check
 * that exactly one test was chosen, so `take` may already have seen rows of several tests when
 * that error is thrown.
 */
#include "input/plotted_results.h"

#include <algorithm>
#include <cstdlib>

#include <htslib/bgzf.h>
#include <htslib/kstring.h>

#include "base/errors.h"

const char* const kResultsTableHeaderStart = "gene\tchrom\tstart\tend\t";

struct ResultLines::State {
    // `bgzf_getline` grows this buffer, and it is reused for every line; the destructor frees it.
    kstring_t text = KS_INITIALIZE;
};

ResultLines::ResultLines(const std::string& path)
    : path_(path), file_(bgzf_open(path.c_str(), "r")), state_(std::make_unique<State>()) {
    // `bgzf_open` returns null when the file cannot be opened.
    if (!file_) throw FatalError("Error: cannot read '" + path + "'.");
}

ResultLines::~ResultLines() {
    if (file_) bgzf_close(static_cast<BGZF*>(file_));
    std::free(state_->text.s);
}

bool ResultLines::line(std::string& out) {
    kstring_t& text = state_->text;
    const int got = bgzf_getline(static_cast<BGZF*>(file_), '\n', &text);
    // `bgzf_getline` returns -1 at end of file and a value below -1 on a read error.
    if (got < -1) throw FatalError("Error: cannot read '" + path_ + "'.");
    if (got == -1) return false;
    ++lineNumber_;
    out.assign(text.s, text.l);
    // Dropping a trailing '\r' makes lines ending in CRLF split into the same fields as lines
    // ending in LF.
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return true;
}

std::vector<std::string> splitResultFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        // When no tab is left, `tab` is npos and `npos - start` takes the rest of the line. So
        // "a\t\tb" gives "a", "", "b", and a trailing tab gives a final empty field.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

std::string resultLinePlace(long lineNumber, const std::string& path) {
    return "line " + std::to_string(lineNumber) + " of '" + path + "'";
}

std::optional<double> parsePValueField(const std::string& field, long lineNumber, const std::string& path) {
    // `rfind` at position 0 tests for a prefix, so "NA" and "NA_x" are both absent.
    if (field.rfind("NA", 0) == 0) return std::nullopt;
    char* end = nullptr;
    const double p = std::strtod(field.c_str(), &end);
    // The empty check is needed because strtod on "" yields 0 with `end` at the terminator, which
    // would otherwise pass. The negated range test also rejects a NaN.
    if (field.empty() || *end != '\0' || !(p >= 0.0 && p <= 1.0))
        throw FatalError("Error: " + resultLinePlace(lineNumber, path) + ": '" + field + "' is not a p-value.");
    return p;
}

std::size_t tableColumn(const std::vector<std::string>& names, const std::string& name, const std::string& path) {
    // When two columns share a name, the first one is used.
    for (std::size_t j = 0; j < names.size(); ++j)
        if (names[j] == name) return j;
    throw FatalError("Error: the table '" + path + "' has no column \"" + name + "\".");
}

std::string readTableTest(ResultLines& in, const std::vector<std::string>& names, const TableChoice& choice,
                          std::size_t width,
                          const std::function<void(const std::vector<std::string>& fields, long lineNumber)>& take) {
    const std::string& path = in.path();
    const std::size_t trait_col = tableColumn(names, "trait", path);
    const std::size_t method_col = tableColumn(names, "method", path);
    const std::size_t test_col = tableColumn(names, "test", path);
    // Raising `width` makes the size check below guarantee that the three looked-up columns exist
    // in every row.
    width = std::max({width, trait_col + 1, method_col + 1, test_col + 1});

    std::vector<std::string> tests;  // the tests of the rows chosen, in order of appearance
    std::string line;
    while (in.line(line)) {
        // Blank lines, such as one at the end of the file, are skipped, not rejected.
        if (line.empty()) continue;
        const std::vector<std::string> fields = splitResultFields(line);
        if (fields.size() < width)
            throw FatalError("Error: " + resultLinePlace(in.lineNumber(), path) + " has too few fields.");
        const std::string& trait = fields[trait_col];
        const std::string& method = fields[method_col];
        const std::string& test = fields[test_col];
        if ((!choice.trait.empty() && trait != choice.trait) || (!choice.method.empty() && method != choice.method) ||
            (!choice.test.empty() && test != choice.test))
            continue;
        const std::string label = trait + " " + method + " " + test;
        // Each trait/method/test combination is recorded once, in order of first appearance.
        if (std::find(tests.begin(), tests.end(), label) == tests.end()) tests.push_back(label);
        take(fields, in.lineNumber());
    }
    if (tests.empty()) {
        std::vector<std::string> asked;
        if (!choice.trait.empty()) asked.push_back("trait '" + choice.trait + "'");
        if (!choice.method.empty()) asked.push_back("method '" + choice.method + "'");
        if (!choice.test.empty()) asked.push_back("test '" + choice.test + "'");
        std::string wanted;
        for (std::size_t k = 0; k < asked.size(); ++k)
            wanted += (k == 0 ? "" : (k + 1 == asked.size() ? " and " : ", ")) + asked[k];
        // With no choice given every row qualifies, so an empty list here means the table had no
        // data rows.
        if (wanted.empty()) throw FatalError("Error: the table '" + path + "' has no rows.");
        throw FatalError("Error: no row of the table '" + path + "' has " + wanted + ".");
    }
    if (tests.size() > 1) {
        std::string list;
        for (const std::string& t : tests) list += (list.empty() ? "" : ", ") + t;
        throw FatalError("Error: the rows chosen from '" + path + "' hold " + std::to_string(tests.size()) +
                         " tests (" + list + "); choose one with -trait, -method and -test.");
    }
    return tests.front();
}
