#include "analysis/runner_multi.h"

#include <algorithm>
#include <cmath>

#include "analysis/gene_trouble.h"
#include "analysis/gene_writing.h"
#include "analysis/runner_single.h"
#include "analysis/trait_frames.h"
#include "output/gene_output.h"
#include "study/gene_result.h"
#include "study/settings.h"
#include "study/study.h"
#include "study/test_registry.h"
#include "base/errors.h"
#include "stats/coded_columns.h"
#include "stats/em_tds.h"
#include "stats/gene_tests.h"
#include "stats/primary_likelihood_engine.h"
#include "stats/secondary_likelihood_engine.h"
#include "stats/thresholds.h"

namespace {

// A weight of at most this size leaves its variant out of a weighted column.
constexpr double kWeightZero = 1e-10;

// What the coding and the test of one gene need.
struct GeneColumns {
    const GeneTestEntry& test;
    GeneticModel model;
    int minCarriers;
    int K;                          // thresholds, variants or weight columns
    const GeneData& gene;
    const DVector& thresholds;      // VT
};

// The gene's columns over the genotypes' subjects.
CodedColumns codeGene(const GeneColumns& g, const GeneGenotypes& genotypes, SkatCoding coding) {
    if (g.test.columns == ColumnKind::Thresholds)
        return codeVtColumns(g.model, genotypes, g.gene.maf, g.thresholds, g.K);
    if (g.test.columns == ColumnKind::Variants) return codeVariantColumns(coding, g.model, genotypes);
    return codeWeightColumns(genotypes, g.gene.customized_wt, g.gene.n_weight);
}

// The test of a score set, its statuses and the test's warnings noted in
// the order they arise; `group` keeps the scores and the test's result.
void testScores(const GeneColumns& g, const ScoreSet& computed, GroupResult& group, std::vector<Notice>& notices) {
    noteStatus(computed.status, notices);
    const auto scores = std::make_shared<const ScoreSet>(computed);
    const GeneTestResult result = g.test.test(*scores, g.gene.maf);
    if (result.noPositiveEigenvalue) notices.push_back({NoticeKind::NoPositiveEigenvalue});
    if (result.accuracyWarning) notices.push_back({NoticeKind::InaccuratePvalue});
    group.test = result;
    group.scores = scores;
}

// The variants a gene's columns are coded from: those at or below the largest
// VT threshold, every variant for SKAT, those with a weight in some column of
// the customized test.
std::vector<char> variantsInColumns(const GeneColumns& g) {
    const GeneData& d = g.gene;
    std::vector<char> used(static_cast<std::size_t>(d.N_SNP), 0);
    for (int j = 0; j < d.N_SNP; ++j) {
        bool in = false;
        if (g.test.columns == ColumnKind::Thresholds) {
            for (int t = 0; t < g.K && !in; ++t) in = d.maf[j] <= g.thresholds[t];
        } else if (g.test.columns == ColumnKind::WeightColumns) {
            for (int k = 0; k < g.K && !in; ++k) in = std::fabs(d.customized_wt[k][j]) > kWeightZero;
        } else {
            in = true;
        }
        used[static_cast<std::size_t>(j)] = in ? 1 : 0;
    }
    return used;
}

// Minor alleles of the genotypes' subjects at the variants marked in
// `used`, counted as the column checks count them (the integer part of a
// genotype of at least 1), and the subjects that carry at least one of them
// (two under the recessive model).
struct MinorAlleles {
    int alleles = 0;
    int carriers = 0;
};
MinorAlleles minorAllelesAt(const GeneGenotypes& x, const std::vector<char>& used, bool recessive) {
    MinorAlleles count;
    for (int i = 0; i < x.subjects; ++i) {
        int own = 0;
        for (std::size_t j = 0; j < used.size(); ++j) {
            if (!used[j]) continue;
            const double value = x.x(i, static_cast<int>(j));
            if (value >= 1.0) own += static_cast<int>(value);
        }
        count.alleles += own;
        if (own >= (recessive ? 2 : 1)) ++count.carriers;
    }
    return count;
}

// What the detail lines say of each column: its VT threshold, or its
// variant's ID and frequency; nothing for a weight column.
std::vector<ColumnLabel> columnLabels(const GeneColumns& g) {
    std::vector<ColumnLabel> labels(static_cast<std::size_t>(g.K));
    for (int i = 0; i < g.K; ++i) {
        ColumnLabel& label = labels[static_cast<std::size_t>(i)];
        if (g.test.columns == ColumnKind::Thresholds) {
            label.frequency = g.thresholds[i];
        } else if (g.test.columns == ColumnKind::Variants) {
            label.variant = g.gene.snpID[i];
            label.frequency = g.gene.maf[i];
        }
    }
    return labels;
}

}  // namespace

const PrimaryLikelihoodEngine& primaryLikelihoodEngineFor(const Settings& settings, const Study& study,
                                                          MultiScoreCache& cache) {
    if (!cache.primary) {
        const PrimaryScoreForms columns{false, true};
        cache.primary = std::make_shared<const PrimaryLikelihoodEngine>(
            likelihoodFramesFor(settings, study, cache).primary, 1, columns);
    }
    return *cache.primary;
}

const LeastSquaresEngines& leastSquaresEnginesFor(const Settings& settings, const Study& study,
                                                  MultiScoreCache& cache) {
    if (!cache.ls) cache.ls = buildLeastSquaresEngines(settings, study);
    return *cache.ls;
}

const LikelihoodFrames& likelihoodFramesFor(const Settings& settings, const Study& study, MultiScoreCache& cache) {
    if (!cache.frames) cache.frames = buildLikelihoodFrames(settings, study);
    return *cache.frames;
}

const RunLayout& runLayoutFor(const Settings& settings, const Study& study, MultiScoreCache& cache) {
    if (!cache.layout) cache.layout = std::make_shared<const RunLayout>(makeRunLayout(settings, study));
    return *cache.layout;
}

GeneResult multiScoreGene(const Settings& settings, const Study& study, const RunLayout& layout,
                          const GeneData& gene, MultiScoreCache& cache, SecondaryFitCovariates* fitCovariates) {
    const GeneTestEntry& test = settings.test();
    const PhenoSeq& ph = study.pheno;
    const int n1 = ph.n1;
    const bool mle = settings.mleMode();
    const int minCarriers = settings.macLowerBound();

    GeneResult result;
    result.id = gene.geneID;

    // The gene's columns: thresholds, variants or weight columns.
    DVector thresholds;
    int K = 0;
    if (test.columns == ColumnKind::Thresholds) {
        if (study.map.vtFlags) {
            thresholds = gene.thresh;
            K = gene.n_thresh;
        } else {
            VtThresholds own = vtThresholds(gene.N_SNP, gene.maf, gene.snp_mac, settings.macLowerBound());
            thresholds = std::move(own.values);
            K = own.count;
        }
    } else if (test.columns == ColumnKind::Variants) {
        K = gene.N_SNP;
    } else {
        K = gene.n_weight;
    }
    if (K < 1) return result;

    const GeneColumns g{test, settings.model, minCarriers, K, gene, thresholds};

    const std::vector<char> used = variantsInColumns(g);
    result.written = true;
    result.region = gene.region;
    result.variantsUsed = static_cast<int>(std::count(used.begin(), used.end(), 1));
    result.columns = columnLabels(g);
    std::vector<GroupResult>& row = result.rows.emplace_back().groups;
    const NoticesOnStop stop(layout, result);

    // One trait's groups (trait 0 the primary trait, s secondary trait s)
    // over the subjects of x; `compute` fills in their tests. A
    // singular system or a non-integer recessive count gives this trait NA
    // groups and the run goes on.
    auto guarded = [&](int trait, const GeneGenotypes& x, auto&& compute, const DMatrix& nullDesign, int nullRows) {
        const int subjects = x.subjects;
        const MinorAlleles count = minorAllelesAt(x, used, g.model == GeneticModel::Recessive);
        GroupResult counted;
        counted.subjects = subjects;
        counted.minorAlleles = count.alleles;
        counted.carriers = count.carriers;
        const std::size_t width = layout.traits[static_cast<std::size_t>(trait == 0 ? 0 : trait - 1)].groups.size();
        std::vector<GroupResult> groups(width, counted);
        try {
            compute(groups);
        } catch (const NumericalExit& e) {
            const GeneTrouble trouble = acceptedGeneTrouble(e, nullDesign, nullRows);
            result.notices.push_back({NoticeKind::Trouble, trouble});
            counted.state = GroupState::Trouble;
            counted.trouble = trouble;
            groups.assign(width, counted);
        }
        row.insert(row.end(), groups.begin(), groups.end());
    };

    if (settings.N_SEC == 0) {
        const GeneGenotypes genotypes{gene.snp, gene.snp_q, n1};
        // The trait's engine and its null fit are the run's.
        const PrimaryLikelihoodEngine* primary = mle ? &primaryLikelihoodEngineFor(settings, study, cache) : nullptr;
        const LeastSquaresEngine* engine = mle ? nullptr : &leastSquaresEnginesFor(settings, study, cache).trait(0);
        guarded(
            0, genotypes,
            [&](std::vector<GroupResult>& groups) {
                ScoreSet scores;
                if (mle) {
                    // Fitted once per analysis sample; every score set reports
                    // the fit's outcome where a fit for that gene would.
                    const CodedColumns columns = codeGene(g, genotypes, SkatCoding::Primary);
                    scores = primary->score(columns, SampleKey{}, minCarriers);
                } else {
                    const CodedColumns columns = codeGene(g, genotypes, SkatCoding::Primary);
                    scores = engine->score(columns, LsModel::Primary, minCarriers);
                }
                testScores(g, scores, groups[0], result.notices);
            },
            mle ? primary->frame().z : engine->design(LsModel::Primary), n1);
        return result;
    }

    std::vector<int> subjects(static_cast<std::size_t>(n1));
    for (int i = 0; i < n1; ++i) subjects[static_cast<std::size_t>(i)] = i;
    const LikelihoodFrames* frames = mle ? &likelihoodFramesFor(settings, study, cache) : nullptr;
    for (int s = 1; s <= settings.N_SEC; ++s) {
        SecondaryOrder own;
        if (!mle) own = secondaryTraitOrder(study, s, subjects);
        const SecondaryOrder& ordered = mle ? frames->trait(s).order : own;
        const std::vector<int>& order = ordered.order;
        const int n2 = ordered.n2;
        // The genotypes in the trait's subject order, read in place: every
        // subject (the likelihood's coding) or the trait's n2 first.
        const GeneGenotypes geno{gene.snp, gene.snp_q, n1, order};
        const GeneGenotypes geno2{gene.snp, gene.snp_q, n2, order};

        if (!mle) {
            // The trait's frame and null fits are the run's.
            const LeastSquaresEngine& engine = leastSquaresEnginesFor(settings, study, cache).trait(s);
            const DMatrix& z2 = engine.design(LsModel::Marginal);
            if (settings.design == Design::Random) {
                guarded(
                    s, geno2,
                    [&](std::vector<GroupResult>& groups) {
                        const CodedColumns columns = codeGene(g, geno2, SkatCoding::SecondaryLS);
                        const ScoreSet scores = engine.score(columns, LsModel::Marginal, minCarriers);
                        testScores(g, scores, groups[0], result.notices);
                    },
                    z2, n2);
                continue;
            }
            guarded(
                s, geno2,
                [&](std::vector<GroupResult>& groups) {
                    const CodedColumns columns = codeGene(g, geno2, SkatCoding::SecondaryLS);
                    const ScoreSet marginal = engine.score(columns, LsModel::Marginal, minCarriers);
                    testScores(g, marginal, groups[0], result.notices);
                    const ScoreSet conditional = engine.score(columns, LsModel::Conditional, minCarriers);
                    testScores(g, conditional, groups[1], result.notices);
                },
                z2, n2);
            continue;
        }

        // The trait's frame is the run's.
        const LikelihoodFrames::Secondary& frame = frames->trait(s);
        guarded(
            s, geno2,
            [&](std::vector<GroupResult>& groups) {
                std::optional<DVector> S0;
                if (anyMinorAllele(geno)) S0 = allVariantCount(geno);
                if (S0 && fitCovariates) fitCovariates->set(s, *S0);
                const CodedColumns columns = codeGene(g, geno, SkatCoding::SecondaryEM);
                const SecondaryLikelihoodEngine engine(frame.sample(settings.secondaryVariance()), cache.sharedSecNull);
                const ScoreSet scores = engine.score(S0, columns, minCarriers);
                testScores(g, scores, groups[0], result.notices);
            },
            frame.z2, n2);
    }
    return result;
}

bool runMultiScore(const Settings& settings, const Study& study, const GeneData& gene,
                   MultiScoreCache& cache, GeneRows& rows, SecondaryFitCovariates* fitCovariates) {
    const RunLayout& layout = runLayoutFor(settings, study, cache);
    const GeneResult result = multiScoreGene(settings, study, layout, gene, cache, fitCovariates);
    if (!result.written) return false;
    rows.unit.id = result.id;
    rows.unit.region = result.region;
    rows.unit.nVariants = result.variantsUsed;
    writeGene(layout, result, rows);
    return true;
}
