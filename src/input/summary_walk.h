// The summary files of several studies read in step, gene by gene. Every
// file holds its genes in byte order of their IDs (SummaryReader refuses
// one that does not), so a k-way walk over the files' current genes meets
// the genes of all the studies in that order, each once, with the blocks of
// every study that has it; a study without the gene has none. Only one gene
// of each file is held at a time: the memory is bounded by the largest
// gene, whatever the number of genes.
//
// Every file's header and first gene are read when the walk opens, so a
// file that is no summary file, or whose first gene is bad, stops the run
// before anything is written.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "input/summary_reader.h"

class SummaryWalk {
public:
    explicit SummaryWalk(const std::vector<std::string>& paths);

    std::size_t studies() const { return readers_.size(); }
    const SummaryReader& study(std::size_t s) const { return *readers_[s]; }

    // Moves to the next gene; false after the last.
    bool next();
    // The current gene's ID.
    const std::string& gene() const { return gene_; }
    // The current gene's blocks in study s; nullptr when the study does not
    // have the gene.
    const SummaryGene* blocks(std::size_t s) const { return here_[s] ? &current_[s] : nullptr; }

private:
    std::vector<std::unique_ptr<SummaryReader>> readers_;
    // Each file's gene read and not yet walked past, whether there is one,
    // and whether it is the walk's current gene.
    std::vector<SummaryGene> current_;
    std::vector<char> has_, here_;
    std::string gene_;
};
