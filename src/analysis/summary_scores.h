// The summary statistics of one gene for meta-analysis (-meta): the
// per-variant additive scores and their covariance for every trait and
// method the run analyses, from the same score engines as the SKAT test
// (one column per variant), none dropped for its carriers. A trait
// and method whose scores cannot be computed for the gene (a singular
// system, a numerical stop) leave no block: the meta-analysis then counts
// the gene as missing from this study for that trait and method.
#pragma once

#include <string>
#include <vector>

#include "analysis/runner_multi.h"
#include "stats/summary_block.h"
#include "study/gene_data.h"

struct Settings;
struct Study;

// The rows of the gene's blocks, trait by trait (and marginal before
// conditional), as the summary file writes them. `variants` describes the
// columns of gene.snp; nothing is printed.
std::string summaryBlocks(const Settings& settings, const Study& study, const GeneData& gene,
                          const std::vector<SummaryVariant>& variants, MultiScoreCache& cache);
