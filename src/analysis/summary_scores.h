// The summary statistics of one gene for meta-analysis (-meta): the
// per-variant additive scores and their covariance for every trait and
// method the run analyses, from the same score engines as the SKAT test
// (one column per variant), none dropped for its carriers. A trait
// and method whose scores cannot be computed for the gene (a singular
// system, a numerical stop) leave no block: the meta-analysis then counts
// the gene as missing from this study for that trait and method.
#pragma once

#include <vector>

#include "analysis/runner_multi.h"
#include "stats/summary_block.h"
#include "study/gene_data.h"
#include "study/gene_result.h"

struct Settings;
struct Study;

// The gene's blocks, trait by trait (and marginal before conditional), each
// with its group of the summary file (RunLayout::summaryGroups), for the
// writers to format (output/gene_output.h). `variants` describes the
// columns of gene.snp; nothing is printed. A secondary trait's likelihood
// scores take the primary fit of the gene's test (`testCovariates`: its
// genotype covariate), or, where the test made none for every subject, a
// fit on the all-variant count of gene.snp.
std::vector<SummaryScores> summaryScores(const Settings& settings, const Study& study, const GeneData& gene,
                                         const std::vector<SummaryVariant>& variants, MultiScoreCache& cache,
                                         const SecondaryFitCovariates& testCovariates = {});
