#include "analysis/summary_scores.h"

#include <cmath>
#include <functional>
#include <memory>

#include "analysis/trait_frames.h"
#include "base/errors.h"
#include "stats/coded_columns.h"
#include "stats/em_tds.h"
#include "stats/genetic_model.h"
#include "stats/primary_likelihood_engine.h"
#include "stats/secondary_likelihood_engine.h"
#include "study/settings.h"
#include "study/study.h"

namespace {

// No column is dropped for its carriers: a variant without a carrier among
// the trait's subjects but with missing genotypes (filled in by their
// expectation) still enters a burden, and the meta-analysis applies the
// carrier rule of each test to the pooled counts. Constant columns are
// dropped by the engines (U = 0, V row 0).
constexpr int kSummaryMinCarriers = 0;

// The carriers of the allele a study does not count, among the trait's
// subjects: the calls of at most one counted allele, as the engines'
// carriers of the counted allele are the calls of at least one (every call
// taken as two alleles).
std::vector<int> otherAlleleCarriers(const GeneGenotypes& g) {
    std::vector<int> count(static_cast<std::size_t>(g.variants()), 0);
    for (int j = 0; j < g.variants(); ++j)
        for (int i = 0; i < g.subjects; ++i) {
            const double x = g.x(i, j);
            if (!std::isnan(x) && x <= 1.0) ++count[static_cast<std::size_t>(j)];
        }
    return count;
}

// The block of one score set for the summary file's group `group`; the
// counted allele's carriers from the engine's column checks. A score set
// that could not be computed gives no block.
void addBlock(const std::function<ScoreSet()>& compute, std::size_t group, const GeneData& gene,
              const std::vector<SummaryVariant>& variants, const std::vector<int>& otherCarriers,
              std::vector<SummaryScores>& blocks) {
    ScoreSet scores;
    try {
        scores = compute();
    } catch (const NumericalExit&) {
        return;
    }
    if (scores.status.failure) return;
    SummaryBlock block;
    block.gene = gene.geneID;
    block.variants = variants;
    for (std::size_t j = 0; j < block.variants.size(); ++j) {
        block.variants[j].carriers = j < scores.carrierCounts.size() ? scores.carrierCounts[j] : 0;
        block.variants[j].otherCarriers = otherCarriers[j];
    }
    block.U = std::move(scores.U);
    block.V = std::move(scores.V);
    blocks.push_back({group, std::move(block)});
}

}  // namespace

std::vector<SummaryScores> summaryScores(const Settings& settings, const Study& study, const GeneData& gene,
                                         const std::vector<SummaryVariant>& variants, MultiScoreCache& cache,
                                         const SecondaryFitCovariates& testCovariates) {
    const PhenoSeq& ph = study.pheno;
    const int n1 = ph.n1;
    const bool mle = settings.mleMode();
    const GeneticModel additive = GeneticModel::Additive;

    // The blocks in the order of the summary file's groups (marginal before
    // conditional); `group` counts them, also those the gene leaves out.
    std::vector<SummaryScores> blocks;
    std::size_t group = 0;

    if (settings.N_SEC == 0) {
        const GeneGenotypes genotypes{gene.snp, gene.snp_q, n1};
        const CodedColumns columns = codeVariantColumns(SkatCoding::Primary, additive, genotypes);
        addBlock(
            [&]() {
                if (mle)
                    return primaryLikelihoodEngineFor(settings, study, cache)
                        .score(columns, SampleKey{}, kSummaryMinCarriers);
                return leastSquaresEnginesFor(settings, study, cache)
                    .trait(0)
                    .score(columns, LsModel::Primary, kSummaryMinCarriers);
            },
            group, gene, variants, otherAlleleCarriers(genotypes), blocks);
        return blocks;
    }

    std::vector<int> subjects(static_cast<std::size_t>(n1));
    for (int i = 0; i < n1; ++i) subjects[static_cast<std::size_t>(i)] = i;
    const LikelihoodFrames* frames = mle ? &likelihoodFramesFor(settings, study, cache) : nullptr;
    for (int s = 1; s <= settings.N_SEC; ++s) {
        SecondaryOrder own;
        if (!mle) own = secondaryTraitOrder(study, s, subjects);
        const SecondaryOrder& ordered = mle ? frames->trait(s).order : own;
        const int n2 = ordered.n2;
        // The genotypes in the trait's subject order, read in place.
        const GeneGenotypes genotypes{gene.snp, gene.snp_q, n1, ordered.order};
        const std::vector<int> otherCarriers =
            otherAlleleCarriers(GeneGenotypes{gene.snp, gene.snp_q, n2, ordered.order});

        if (mle) {
            // The trait's frame is the run's.
            const LikelihoodFrames::Secondary& frame = frames->trait(s);
            addBlock(
                [&]() {
                    // The primary fit of the gene's test, else one on the
                    // all-variant count of the summary's variants.
                    std::optional<DVector> g1;
                    if (const DVector* own = testCovariates.of(s)) g1 = *own;
                    else if (anyMinorAllele(genotypes)) g1 = allVariantCount(genotypes);
                    const CodedColumns columns = codeVariantColumns(SkatCoding::SecondaryEM, additive, genotypes);
                    const SecondaryLikelihoodEngine engine(frame.sample(settings.secondaryVariance()),
                                                           cache.sharedSecNull);
                    return engine.score(g1, columns, kSummaryMinCarriers);
                },
                group++, gene, variants, otherCarriers, blocks);
            continue;
        }
        // The trait's frame and null fits are the run's.
        const CodedColumns columns =
            codeVariantColumns(SkatCoding::SecondaryLS, additive, GeneGenotypes{gene.snp, gene.snp_q, n2, ordered.order});
        const LeastSquaresEngine& engine = leastSquaresEnginesFor(settings, study, cache).trait(s);
        addBlock([&]() { return engine.score(columns, LsModel::Marginal, kSummaryMinCarriers); }, group++, gene,
                 variants, otherCarriers, blocks);
        if (settings.design == Design::Random) continue;
        addBlock([&]() { return engine.score(columns, LsModel::Conditional, kSummaryMinCarriers); }, group++, gene,
                 variants, otherCarriers, blocks);
    }
    return blocks;
}
