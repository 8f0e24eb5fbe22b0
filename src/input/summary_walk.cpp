/*
 * Keeps one reader per file, along with the gene each has read ahead. next() advances only the
 * readers that supplied the last gene, takes the smallest ID among readers still holding a gene,
 * and marks each reader at that ID. `here_` starts at zero, so the first next() advances none.
 */
#include "input/summary_walk.h"

SummaryWalk::SummaryWalk(const std::vector<std::string>& paths)
    : current_(paths.size()), has_(paths.size(), 0), here_(paths.size(), 0) {
    for (const std::string& path : paths) readers_.push_back(std::make_unique<SummaryReader>(path));
    for (std::size_t s = 0; s < readers_.size(); ++s) has_[s] = readers_[s]->next(current_[s]) ? 1 : 0;
}

bool SummaryWalk::next() {
    // The files whose gene was the current one move on.
    for (std::size_t s = 0; s < readers_.size(); ++s)
        if (here_[s]) has_[s] = readers_[s]->next(current_[s]) ? 1 : 0;
    const std::string* least = nullptr;
    for (std::size_t s = 0; s < readers_.size(); ++s)
        if (has_[s] && (!least || current_[s].gene < *least)) least = &current_[s].gene;
    // With every reader exhausted, `here_` is cleared so that blocks() gives nullptr for each
    // study.
    if (!least) {
        here_.assign(here_.size(), 0);
        return false;
    }
    gene_ = *least;
    for (std::size_t s = 0; s < readers_.size(); ++s) here_[s] = has_[s] && current_[s].gene == gene_ ? 1 : 0;
    return true;
}
