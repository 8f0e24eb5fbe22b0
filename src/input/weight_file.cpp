/*
 * Reads the weight file once into blocks keyed by each line's first word, the gene. Only the first
 * run of consecutive lines of a gene is kept; a later run of the same gene finds its key already
 * taken and is passed over. Each kept line holds its second word as the variant ID and every later
 * word parsed as a number. geneWeights later matches a gene's selected variant IDs to columns and
 * fills a weights-by-variants matrix from that gene's block.
 */
#include "input/weight_file.h"

#include "input/line_reader.h"
#include "input/text_fields.h"
#include "base/errors.h"

namespace {

constexpr const char* kCannotOpen = "fail\nError: Cannot open weight file '%s'.\n";
constexpr const char* kCountDiffers =
    "fail\nError: The number of weights can not be different between SNPs within one gene.";
constexpr const char* kNoWeight = "fail\nError: The weight line of SNP '%s' in gene '%s' has no weight.";

// Puts `a` in place of the first "%s" and `b` in place of the next; a format with fewer "%s" keeps
// the rest of its text as it is.
std::string fillIn(const char* fmt, const std::string& a, const std::string& b = "") {
    std::string out(fmt);
    auto put = [&out](const std::string& value) {
        auto pos = out.find("%s");
        if (pos != std::string::npos) out.replace(pos, 2, value);
    };
    put(a);
    put(b);
    return out;
}

// Whitespace-separated words of one line.
void splitWords(std::string_view line, std::vector<std::string_view>& words) {
    words.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == '\t' || line[i] == ' ' || line[i] == '\r')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != '\t' && line[i] != ' ' && line[i] != '\r') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
}

}  // namespace

WeightFile::WeightFile(const std::string& path) : path_(path) {
    LineReader in(path);
    if (!in.isOpen()) throw FatalError(fillIn(kCannotOpen, path));
    std::string_view line;
    std::vector<std::string_view> words;
    std::string currentGene;
    std::vector<WeightLine>* currentBlock = nullptr;  // null: a later block, not kept
    while (in.next(line)) {
        const int lineNo = in.lineNumber();
        splitWords(line, words);
        if (words.empty()) continue;
        // Only the gene and variant words are checked for NUL bytes here.
        for (std::size_t k = 0; k < words.size() && k < 2; ++k)
            if (words[k].find('\0') != std::string_view::npos)
                throw FatalError(nulByteMessage(lineNo, static_cast<int>(k) + 1, path, words[k]));
        // For lines of genes A, B, A, the second A finds its key already present, so currentBlock
        // becomes null and those lines are dropped.
        if (words[0] != currentGene) {
            currentGene = std::string(words[0]);
            auto [it, inserted] = blocks_.try_emplace(currentGene);
            currentBlock = inserted ? &it->second : nullptr;
        }
        if (!currentBlock) continue;
        WeightLine wl;
        // A line holding only a gene word keeps an empty ID and no weights.
        if (words.size() > 1) wl.snpID = std::string(words[1]);
        for (std::size_t k = 2; k < words.size(); ++k) {
            double value = 0;
            if (!parseNumber(words[k], value))
                throw FatalError(notANumberMessage(lineNo, static_cast<int>(k) + 1, path, words[k]));
            wl.weights.push_back(value);
        }
        currentBlock->push_back(std::move(wl));
    }
}

int WeightFile::geneWeights(const std::string& geneID, const std::vector<std::string>& snpID,
                            DMatrix& customized_wt) const {
    auto it = blocks_.find(geneID);
    if (it == blocks_.end()) return 0;
    const int N_SNP = static_cast<int>(snpID.size());
    std::unordered_map<std::string_view, int> column;
    // Going from the last index down lets the earliest index win for a repeated ID: {x, y, x} maps
    // x to 0.
    for (int j = N_SNP - 1; j >= 0; --j) column[snpID[j]] = j;

    int n_weight = 0;
    for (const WeightLine& wl : it->second) {
        auto found = column.find(wl.snpID);
        if (found == column.end()) continue;
        const int j = found->second;
        const int count = static_cast<int>(wl.weights.size());
        // The matrix is built only on the first matching line, so a gene without one leaves
        // customized_wt untouched and returns 0.
        if (n_weight == 0) {
            if (count == 0) throw FatalError(fillIn(kNoWeight, wl.snpID, geneID));
            n_weight = count;
            customized_wt = dmatrix(0, n_weight - 1, 0, N_SNP - 1);
        } else if (count != n_weight) {
            throw FatalError(kCountDiffers);
        }
        // A variant named on several lines ends with the last line's weights.
        for (int k = 0; k < n_weight; ++k) customized_wt[k][j] = wl.weights[k];
    }
    return n_weight;
}
