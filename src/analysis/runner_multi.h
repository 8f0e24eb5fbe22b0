// The multi-score test runner shared by VT (one burden per frequency
// threshold), SKAT (one score per variant, Beta(1, 25) weights) and the
// customized test (one score per weight column, maximum statistic). For every
// trait and framework one gene goes coding -> score engine -> test -> the
// gene's result (study/gene_result.h): per trait its test groups with their
// counts, scores and test results, and the console notices in the order the
// computation met them. The writers (output/gene_output.h) format its rows.
#pragma once

#include <memory>
#include <optional>

#include "analysis/secondary_fit_covariates.h"
#include "analysis/trait_frames.h"
#include "study/gene_data.h"
#include "study/gene_result.h"
#include "study/run_layout.h"
#include "output/output_files.h"
#include "stats/primary_likelihood_engine.h"
#include "stats/secondary_likelihood_engine.h"

struct Settings;
struct Study;

// Null fits of the traits, the same for every gene (every gene of a
// multi-score test uses all sequenced subjects in file order): fitted at the
// first gene and reused, or the run's.
struct MultiScoreCache {
    // The run's likelihood engine of the primary trait, whose null fits the
    // workers share, the tests and the summary statistics alike (absent:
    // built here on first use).
    std::shared_ptr<const PrimaryLikelihoodEngine> primary;
    // The secondary traits' null fits (the primary fit with the gene's
    // count), shared by the workers, the tests and the summary statistics.
    SecondaryNullFits* sharedSecNull = nullptr;
    // The run's least-squares engines and likelihood frames (absent: built
    // here on first use).
    std::shared_ptr<const LeastSquaresEngines> ls;
    std::shared_ptr<const LikelihoodFrames> frames;
    // The run's layout of the rows (absent: built here on first use).
    std::shared_ptr<const RunLayout> layout;
};

// The likelihood engine of the primary trait: the run's, else built here
// (the K-column form, every sequenced subject) and kept in the cache.
const PrimaryLikelihoodEngine& primaryLikelihoodEngineFor(const Settings& settings, const Study& study,
                                                          MultiScoreCache& cache);

// The result of one gene under the run's `layout`: one results row whose
// groups follow the layout's, the columns' labels for the detail lines and
// the notices. Not written when the gene has nothing to test (no VT
// threshold, no weight column). When the run stops while the gene is
// analysed, the notices met so far are printed first. `fitCovariates`
// (when given) receives the secondary traits' likelihood fit covariates.
GeneResult multiScoreGene(const Settings& settings, const Study& study, const RunLayout& layout,
                          const GeneData& gene, MultiScoreCache& cache,
                          SecondaryFitCovariates* fitCovariates = nullptr);

// Analyses one gene and hands its result to the writers (its notices
// printed, its rows appended to `rows`); false when the gene has nothing to
// test and so leaves no row anywhere.
bool runMultiScore(const Settings& settings, const Study& study, const GeneData& gene,
                   MultiScoreCache& cache, GeneRows& rows, SecondaryFitCovariates* fitCovariates = nullptr);

// The least-squares engines and likelihood frames of the cache: the run's,
// else built here.
const LeastSquaresEngines& leastSquaresEnginesFor(const Settings& settings, const Study& study,
                                                  MultiScoreCache& cache);
const LikelihoodFrames& likelihoodFramesFor(const Settings& settings, const Study& study, MultiScoreCache& cache);
// The run's layout of the cache, else one built here.
const RunLayout& runLayoutFor(const Settings& settings, const Study& study, MultiScoreCache& cache);
