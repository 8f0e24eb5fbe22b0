#include "analysis/runner_multi.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "base/console.h"
#include "base/console_sink.h"
#include "analysis/gene_trouble.h"
#include "analysis/runner_single.h"
#include "analysis/trait_frames.h"
#include "study/settings.h"
#include "study/study.h"
#include "study/test_registry.h"
#include "base/errors.h"
#include "stats/coded_columns.h"
#include "stats/em_tds.h"
#include "stats/gene_tests.h"
#include "stats/primary_likelihood_engine.h"
#include "stats/secondary_engines.h"
#include "stats/thresholds.h"

namespace {

// Printed (without a line end) when the SKAT covariance has no positive eigenvalue.
constexpr const char* kNoEigenvalueNotice = "No Eigenvalue is bigger than 0!!";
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
    int groupWidth;                 // fields of one test group of the results row
};

// The gene's columns over the genotypes' subjects.
CodedColumns codeGene(const GeneColumns& g, const GeneGenotypes& genotypes, SkatCoding coding) {
    if (g.test.columns == ColumnKind::Thresholds)
        return codeVtColumns(g.model, genotypes, g.gene.maf, g.thresholds, g.K);
    if (g.test.columns == ColumnKind::Variants) return codeVariantColumns(coding, g.model, genotypes);
    return codeWeightColumns(genotypes, g.gene.customized_wt, g.gene.n_weight);
}

// The test of a score set as the results pair, with its console notices;
// `record` receives the statistic and p-value the pair shows.
std::string testFields(const GeneColumns& g, const ScoreSet& scores, TableTest& record) {
    const GeneTestResult result = g.test.test(scores, g.gene.maf);
    if (result.noPositiveEigenvalue) consoleWrite(kNoEigenvalueNotice);
    if (result.accuracyWarning) printMessage(accuracyWarning(g.gene.geneID, g.test.consoleName));
    const std::string parts = extraColumnFields(g.test.id, result.parts);
    if (!result.statistic) return multiNAPair() + parts;
    record.statistic = result.statistic;
    record.pvalue = printedMultiPvalue(result.pvalue);
    return multiPair(*result.statistic, result.pvalue) + parts;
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

// Detail lines of one trait: the scores, their covariance rows and, with the
// conditional test, the conditional score and covariance row.
std::string detailLines(const GeneColumns& g, const ScoreSet& s, const ScoreSet* cond, bool fullRow) {
    const GeneData& d = g.gene;
    std::string text;
    for (int i = 0; i < g.K; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        if (g.test.columns == ColumnKind::Thresholds)
            text += detailLeadVT(d.geneID, g.thresholds[i], s.carrierCounts[ii], s.U[i]);
        else if (g.test.columns == ColumnKind::WeightColumns)
            text += detailLeadTmax(d.geneID, s.minorAlleleCounts[ii], s.U[i]);
        else
            text += detailLeadSKAT(d.geneID, d.snpID[i], d.maf[i], s.carrierCounts[ii], s.U[i]);
        text += detailCovRow(s.V, i, g.K, fullRow);
        if (cond) {
            text += detailScore(cond->U[i]);
            text += detailCovRow(cond->V, i, g.K, false);
        }
        text += "\n";
    }
    return text;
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

ScoreSet secondaryLikelihoodScoresFor(const SecondaryLikelihoodSample& sample, const std::optional<DVector>& S0,
                                      const CodedColumns& columns, int minCarriers, MultiScoreCache& cache) {
    if (!S0) return secondaryLikelihoodScores(sample, S0, columns, minCarriers);
    const auto fit = primaryFullFitFor(sample.primary, *S0, cache.sharedSecNull);
    return secondaryLikelihoodScores(*fit, sample, *S0, columns, minCarriers);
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

bool runMultiScore(const Settings& settings, const Study& study, const GeneData& gene,
                   MultiScoreCache& cache, GeneRows& rows) {
    const GeneTestEntry& test = settings.test();
    const PhenoSeq& ph = study.pheno;
    const int n1 = ph.n1;
    const bool mle = settings.mleMode();
    const int minCarriers = settings.macLowerBound();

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
    if (K < 1) return false;

    const int groupWidth = 2 + static_cast<int>(test.extraColumns.size());
    const GeneColumns g{test, settings.model, minCarriers, K, gene, thresholds, groupWidth};

    rows.results += gene.geneID;
    const std::vector<char> used = variantsInColumns(g);
    rows.unit.id = gene.geneID;
    rows.unit.region = gene.region;
    rows.unit.nVariants = static_cast<int>(std::count(used.begin(), used.end(), 1));

    // One trait's pairs and detail lines; a singular system or a
    // non-integer recessive count gives this gene NA pairs and the run goes on.
    auto guarded = [&](auto&& compute, const std::vector<TableTest>& records, const std::string& detailPath,
                       const DMatrix& nullDesign, int nullRows) {
        std::string results, details;
        std::vector<TableTest> tests = records;
        try {
            compute(results, details, tests);
        } catch (const NumericalExit& e) {
            acceptGeneTrouble(e, nullDesign, nullRows, gene.geneID);
            results.clear();
            for (std::size_t k = 0; k < records.size(); ++k) results += naFields(groupWidth);
            details.clear();
            tests = records;
        }
        rows.results += results;
        rows.details.emplace_back(detailPath, details);
        rows.tests.insert(rows.tests.end(), tests.begin(), tests.end());
    };
    // The table's records of one trait, before the tests fill in their results.
    auto records = [&](int trait, const GeneGenotypes& x, std::initializer_list<TableMethod> methods) {
        std::vector<TableTest> out;
        const int subjects = x.subjects;
        const MinorAlleles count = minorAllelesAt(x, used, g.model == GeneticModel::Recessive);
        for (TableMethod method : methods) {
            out.push_back({ph.traitHeader[static_cast<std::size_t>(trait)], method, subjects, count.alleles,
                           std::nullopt, std::nullopt, std::nullopt, std::nullopt});
            out.back().carriers = count.carriers;
        }
        return out;
    };

    if (settings.N_SEC == 0) {
        const GeneGenotypes genotypes{gene.snp, gene.snp_q, n1};
        // The trait's engine and its null fit are the run's.
        const PrimaryLikelihoodEngine* primary = mle ? &primaryLikelihoodEngineFor(settings, study, cache) : nullptr;
        const LeastSquaresEngine* engine = mle ? nullptr : &leastSquaresEnginesFor(settings, study, cache).trait(0);
        guarded(
            [&](std::string& results, std::string& details, std::vector<TableTest>& tests) {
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
                reportStatus(scores.status);
                details = detailLines(g, scores, nullptr, false);
                results = testFields(g, scores, tests[0]);
            },
            records(0, genotypes, {mle ? TableMethod::MLE : TableMethod::LS}),
            detailFileName(settings.outFile(), ph.traitHeader[0]), mle ? primary->frame().z : engine->design(LsModel::Primary), n1);
        rows.results += "\n";
        return true;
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
        const std::string detailPath = detailFileName(settings.outFile(), ph.traitHeader[s]);

        if (!mle) {
            // The trait's frame and null fits are the run's.
            const LeastSquaresEngine& engine = leastSquaresEnginesFor(settings, study, cache).trait(s);
            const DMatrix& z2 = engine.design(LsModel::Marginal);
            if (settings.design == Design::Random) {
                guarded(
                    [&](std::string& results, std::string& details, std::vector<TableTest>& tests) {
                        const CodedColumns columns = codeGene(g, geno2, SkatCoding::SecondaryLS);
                        const ScoreSet scores = engine.score(columns, LsModel::Marginal, minCarriers);
                        reportStatus(scores.status);
                        details = detailLines(g, scores, nullptr, test.columns != ColumnKind::Thresholds);
                        results = testFields(g, scores, tests[0]);
                    },
                    records(s, geno2, {TableMethod::LSMarginal}), detailPath, z2, n2);
                continue;
            }
            guarded(
                [&](std::string& results, std::string& details, std::vector<TableTest>& tests) {
                    const CodedColumns columns = codeGene(g, geno2, SkatCoding::SecondaryLS);
                    const ScoreSet marginal = engine.score(columns, LsModel::Marginal, minCarriers);
                    reportStatus(marginal.status);
                    results = testFields(g, marginal, tests[0]);
                    const ScoreSet conditional = engine.score(columns, LsModel::Conditional, minCarriers);
                    reportStatus(conditional.status);
                    // The counts come from the column checks, which do not
                    // depend on the design: the two score sets agree on them.
                    details = detailLines(g, marginal, &conditional, false);
                    results += testFields(g, conditional, tests[1]);
                },
                records(s, geno2, {TableMethod::LSMarginal, TableMethod::LSConditional}), detailPath, z2, n2);
            continue;
        }

        // The trait's frame is the run's.
        const LikelihoodFrames::Secondary& frame = frames->trait(s);
        guarded(
            [&](std::string& results, std::string& details, std::vector<TableTest>& tests) {
                std::optional<DVector> S0;
                if (anyMinorAllele(geno)) S0 = allVariantCount(geno);
                const CodedColumns columns = codeGene(g, geno, SkatCoding::SecondaryEM);
                const SecondaryLikelihoodSample sample{frame.primary, n2, frame.y2, frame.z2,
                                                       settings.secondaryVariance()};
                const ScoreSet scores = secondaryLikelihoodScoresFor(sample, S0, columns, minCarriers, cache);
                reportStatus(scores.status);
                details = detailLines(g, scores, nullptr, false);
                results = testFields(g, scores, tests[0]);
            },
            records(s, geno2, {TableMethod::MLE}), detailPath, frame.z2, n2);
    }
    rows.results += "\n";
    return true;
}
