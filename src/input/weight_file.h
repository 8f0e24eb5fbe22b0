// The weight file of the customized test: read once, with each gene's first
// block of lines (consecutive lines of the gene) kept; a later block of the
// same gene is never read.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "numeric/containers.h"

struct WeightLine {
    std::string snpID;
    std::vector<double> weights;
};

class WeightFile {
public:
    // Reads and indexes the file; "fail\nError: Cannot open weight file '%s'.\n"
    // when it cannot be opened.
    explicit WeightFile(const std::string& path);
    // Builds the gene's weights customized_wt (n_weight x N_SNP) for its
    // selected variants snpID. Lines of other variants are passed over; the
    // first matching line fixes n_weight, every later one must carry as many
    // weights. A selected variant without a line gets weight 0. Returns
    // n_weight (0 when the gene has no matching line).
    int geneWeights(const std::string& geneID, const std::vector<std::string>& snpID,
                    DMatrix& customized_wt) const;

private:
    std::string path_;
    std::unordered_map<std::string, std::vector<WeightLine>> blocks_;
};
