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

#include "analysis/shared_null_fits.h"
#include "analysis/trait_frames.h"
#include "study/gene_data.h"
#include "study/gene_result.h"
#include "study/run_layout.h"
#include "output/output_files.h"
#include "stats/primary_engines.h"
#include "stats/secondary_engines.h"

struct Settings;
struct Study;

// Null fits of the traits, the same for every gene (every gene of a
// multi-score test uses all sequenced subjects in file order): fitted at the
// first gene and reused, or the run's.
struct MultiScoreCache {
    std::shared_ptr<const PrimLikelihoodNull> primNull;
    // The run's null fit shared by its workers (absent: fitted here alone).
    SharedNullFits<PrimLikelihoodNull>* sharedPrimNull = nullptr;
    // The run's single-score null models, when it has them (the summary
    // statistics of a T1, T5 or MB run): the fit above is then derived from
    // the model of the same sample, whose EM is the same.
    SharedNullFits<PrimaryNullModel>* sharedPrimModel = nullptr;
    // The secondary traits' null fits (the primary fit with the gene's
    // count), shared by the workers, the tests and the summary statistics.
    SharedNullFits<PrimaryFullFit>* sharedSecNull = nullptr;
    // The run's least-squares engines and likelihood frames (absent: built
    // here on first use).
    std::shared_ptr<const LeastSquaresEngines> ls;
    std::shared_ptr<const LikelihoodFrames> frames;
    // The run's layout of the rows (absent: built here on first use).
    std::shared_ptr<const RunLayout> layout;
};

// The null likelihood fit of the primary trait for `sample`: the cache's, else
// the run's shared one (or one fitted here when the cache has no run behind
// it), kept in the cache for the next genes.
const PrimLikelihoodNull& primaryLikelihoodNullFor(const TdsSample& sample, MultiScoreCache& cache);

// The secondary likelihood scores of `sample` with the gene's all-variant
// count S0 (absent: no minor allele, every column dropped), their primary fit
// taken from the cache's shared fits.
ScoreSet secondaryLikelihoodScoresFor(const SecondaryLikelihoodSample& sample, const std::optional<DVector>& S0,
                                      const CodedColumns& columns, int minCarriers, MultiScoreCache& cache);

// The result of one gene under the run's `layout`: one results row whose
// groups follow the layout's, the columns' labels for the detail lines and
// the notices. Not written when the gene has nothing to test (no VT
// threshold, no weight column). When the run stops while the gene is
// analysed, the notices met so far are printed first.
GeneResult multiScoreGene(const Settings& settings, const Study& study, const RunLayout& layout,
                          const GeneData& gene, MultiScoreCache& cache);

// Analyses one gene and hands its result to the writers (its notices
// printed, its rows appended to `rows`); false when the gene has nothing to
// test and so leaves no row anywhere.
bool runMultiScore(const Settings& settings, const Study& study, const GeneData& gene,
                   MultiScoreCache& cache, GeneRows& rows);

// The least-squares engines and likelihood frames of the cache: the run's,
// else built here.
const LeastSquaresEngines& leastSquaresEnginesFor(const Settings& settings, const Study& study,
                                                  MultiScoreCache& cache);
const LikelihoodFrames& likelihoodFramesFor(const Settings& settings, const Study& study, MultiScoreCache& cache);
// The run's layout of the cache, else one built here.
const RunLayout& runLayoutFor(const Settings& settings, const Study& study, MultiScoreCache& cache);
