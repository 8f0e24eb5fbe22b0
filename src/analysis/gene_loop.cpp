#include "analysis/gene_loop.h"

#include <cmath>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <thread>

#include "analysis/burden.h"
#include "base/console.h"
#include "study/gene_data.h"
#include "analysis/gene_pool.h"
#include "input/genotype_reader.h"
#include "input/genotype_source.h"
#include "output/gene_output.h"
#include "output/output_files.h"
#include "analysis/runner_multi.h"
#include "analysis/runner_single.h"
#include "analysis/summary_scores.h"
#include "analysis/variant_selection.h"
#include "output/summary_file.h"
#include "input/weight_file.h"
#include "base/errors.h"

namespace {

std::vector<int> allSubjects(int n1) {
    std::vector<int> subjects(static_cast<std::size_t>(n1));
    for (int i = 0; i < n1; ++i) subjects[static_cast<std::size_t>(i)] = i;
    return subjects;
}

// The T1, T5 and MB burden of a gene, then the single-score runner.
bool analyseBurdenGene(const Settings& settings, const Study& study, const GeneData& gene,
                       SingleScoreCache& cache, GeneRows& rows, SecondaryFitCovariates& fitCovariates) {
    const int n1 = study.pheno.n1;
    rows.unit = {gene.geneID, gene.region, burdenVariantCount(settings.burdenType, gene.N_SNP, gene.maf)};
    BurdenInput in;
    in.burdenType = settings.burdenType;
    in.model = settings.model;
    in.frequencies = study.map.frequencies;
    in.MAF_UB = settings.mafUpperBound();
    DVector x_all, wt;
    IVector mac_all;
    try {
        const BurdenVariants variants{n1, gene.N_SNP, gene.snp, gene.maf, gene.snp_q, gene.snp_mac,
                                      gene.snp_avc};
        if (!burdenScores(in, variants, x_all, mac_all, wt))
            return false;
    } catch (const NumericalExit& e) {
        if (e.kind() != NumericalExit::Kind::RecessiveType) throw;
        printMessage(numericalTroubleWarning(gene.geneID, false));
        writeUncomputedSingle(settings, study, runLayoutFor(settings, study, cache), gene.geneID,
                              carrierCount(settings.recessiveOption, n1, mac_all),
                              kTokenNonIntegerGenotype, allSubjects(n1), mac_all, x_all, rows);
        return true;
    }
    IVector index_NAscore = ivector(0, n1 - 1);
    runSingleScore(settings, study, gene.geneID, x_all, mac_all, index_NAscore, cache, rows, &fitCovariates);
    return true;
}

// The genotypes of a gene's variants, each line read once through the run's
// genotype source into one column-major block: the union of the test's and
// the summary statistics' selections, in genotype-file order. A line without
// a called genotype is a column of zeros.
class GeneLines {
public:
    GeneLines(const Study& study, std::span<const SelectedVariant> test, std::span<const SelectedVariant> summary,
              GenotypeSource& genotypes) {
        for (const SelectedVariant& v : test) lines_.push_back(v.line);
        for (const SelectedVariant& v : summary) lines_.push_back(v.line);
        std::sort(lines_.begin(), lines_.end());
        lines_.erase(std::unique(lines_.begin(), lines_.end()), lines_.end());
        auto block = std::make_shared<ColumnMatrix>(static_cast<std::size_t>(study.pheno.n1), lines_.size());
        for (std::size_t c = 0; c < lines_.size(); ++c) {
            const std::span<double> column = block->column(c);
            genotypes.read(lines_[c], column);
            if (study.geno.geno_AVC[lines_[c]] == 0) std::fill(column.begin(), column.end(), 0.0);
        }
        block_ = std::move(block);
    }
    const std::shared_ptr<const ColumnMatrix>& block() const { return block_; }
    // The genotypes of one of the lines read.
    const double* column(int line) const {
        const auto at = std::lower_bound(lines_.begin(), lines_.end(), line);
        if (at == lines_.end() || *at != line) throw std::logic_error("a gene's line that was not read");
        return block_->column(static_cast<std::size_t>(at - lines_.begin())).data();
    }

private:
    std::vector<int> lines_;
    std::shared_ptr<const ColumnMatrix> block_;
};

// The selected variants' genotypes (columns of the gene's lines, in place)
// and per-variant arrays.
void fillGeneVariants(const Study& study, const std::vector<SelectedVariant>& selected, const GeneLines& lines,
                      GeneData& gene) {
    const GenoSummary& geno = study.geno;
    const int N_SNP = static_cast<int>(selected.size());
    gene.N_SNP = N_SNP;
    gene.lines = lines.block();
    gene.snp.resize(static_cast<std::size_t>(N_SNP));
    gene.maf = dvector(0, N_SNP - 1);
    gene.snp_q = dvector(0, N_SNP - 1);
    gene.snp_mac = dvector(0, N_SNP - 1);
    gene.snp_avc = dvector(0, N_SNP - 1);
    gene.thresh = dvector(0, N_SNP - 1);
    gene.snpID.resize(static_cast<std::size_t>(N_SNP));
    for (int jj = 0; jj < N_SNP; ++jj) {
        const SelectedVariant& sel = selected[static_cast<std::size_t>(jj)];
        const int j = sel.line;
        gene.snp[static_cast<std::size_t>(jj)] = lines.column(j);
        gene.snpID[static_cast<std::size_t>(jj)] = geno.geno_snpID[static_cast<std::size_t>(j)];
        gene.maf[jj] = sel.genek;
        gene.snp_q[jj] = 1 - geno.geno_maf[j];
        gene.snp_mac[jj] = geno.geno_MAC[j];
        gene.snp_avc[jj] = geno.geno_AVC[j];
        if (study.map.vtFlags && sel.thresh_flag) gene.thresh[gene.n_thresh++] = gene.maf[jj];
    }
}

// The description of the summary file's variants (carriers are filled in
// per trait by the scores).
std::vector<SummaryVariant> describeSummaryVariants(const Study& study, const std::vector<SelectedVariant>& selected) {
    const GenoSummary& geno = study.geno;
    std::vector<SummaryVariant> out;
    out.reserve(selected.size());
    for (const SelectedVariant& sel : selected) {
        const auto j = static_cast<std::size_t>(sel.line);
        SummaryVariant v;
        v.id = geno.geno_snpID[j];
        if (j < geno.chrom.size()) {
            v.chrom = geno.chrom[j];
            v.pos = geno.pos[j];
        }
        if (j < geno.ref.size()) {
            v.ref = geno.ref[j];
            v.alt = geno.alt[j];
            // Counting "the other alleles" of a record with several ALT
            // alleles is no single allele.
            const bool other = geno.otherAllele[j] != 0;
            if (!other) v.counted = CountedAllele::Alt;
            else if (geno.alleleCount[j] == 2) v.counted = CountedAllele::Ref;
        }
        if (study.map.vtFlags) v.vtFlag = sel.thresh_flag ? 1 : 0;
        v.frequency = sel.genek;
        v.called = static_cast<int>(geno.geno_AVC[j]);
        out.push_back(std::move(v));
    }
    return out;
}

// A VCF/BCF variant's alleles for the table: REF, ALT and the counted one,
// REF where a biallelic record is counted on it; none where a record with
// several ALT alleles counts the other alleles, or for a text genotype file.
std::optional<TableAlleles> variantAlleles(const GenoSummary& geno, int variant) {
    const auto j = static_cast<std::size_t>(variant);
    if (j >= geno.ref.size()) return std::nullopt;
    TableAlleles alleles{geno.ref[j], geno.alt[j], std::nullopt};
    if (geno.otherAllele[j] == 0) alleles.counted = geno.alt[j];
    else if (geno.alleleCount[j] == 2) alleles.counted = geno.ref[j];
    return alleles;
}

// The units the run analyses (those inside -genes and -chunk).
int unitsAnalysed(const Study& study, int units) {
    int count = 0;
    for (int k = 0; k < units; ++k)
        if (study.analyses(k)) ++count;
    return count;
}

// The run's threads on this machine, with the note when fewer than asked.
ThreadPlan runThreads(const Settings& settings, int units, const char* unitName) {
    ThreadPlan plan = planThreads(settings.threads(), units, unitName, std::thread::hardware_concurrency());
    if (!plan.note.empty()) printMessage(plan.note);
    return plan;
}

// The secondary traits' null fits of a run: each worker's gene in progress
// holds one per trait for its tests and its summary statistics (two where
// the summary statistics fit a gene without a test, or a test fitted on
// fewer subjects), all kept while it runs.
SecondaryNullFits secondaryNullFits(const Settings& settings, const ThreadPlan& plan) {
    const int traits = std::max(1, settings.N_SEC);
    return SecondaryNullFits(plan.fitThreads, 2 * traits * plan.workers + 1);
}

// The run's least-squares engines, one per trait, shared by every worker
// (none under the likelihood method).
std::shared_ptr<const LeastSquaresEngines> leastSquaresEnginesOf(const Settings& settings, const Study& study) {
    if (settings.mleMode()) return nullptr;
    return buildLeastSquaresEngines(settings, study);
}

// The run's likelihood engine of the primary trait, shared by every worker
// (none under least squares or with secondary traits); its first null fit is
// made on the run's threads.
std::shared_ptr<const PrimaryLikelihoodEngine> primaryLikelihoodEngineOf(
    const Settings& settings, const std::shared_ptr<const LikelihoodFrames>& frames, const ThreadPlan& plan,
    PrimaryScoreForms forms) {
    if (!settings.mleMode() || settings.N_SEC != 0) return nullptr;
    return std::make_shared<const PrimaryLikelihoodEngine>(frames->primary, plan.fitThreads, forms);
}

RunCounts runBurdenLoop(const Settings& settings, const Study& study, const RunLayout& layout, RunFiles& files) {
    const Mapping& map = study.map;
    const GenoSummary& geno = study.geno;
    VariantIndex index(geno.geno_snpID);
    std::unique_ptr<GenotypeSource> genotypes = openGenotypeSource(settings, study.pheno, geno);
    std::unique_ptr<WeightFile> weights;
    const int units = unitsAnalysed(study, map.N_GENE);
    const std::unique_ptr<ProgressLine> progress = progressOnStandardError(units, false);
    const ThreadPlan plan = runThreads(settings, units, "genes");
    // What the workers use is declared before the pool, so that it outlives
    // every analysis still running when a stop unwinds the loop.
    const int workers = plan.workers;
    std::vector<SingleScoreCache> caches(static_cast<std::size_t>(workers));
    std::vector<MultiScoreCache> multiCaches(static_cast<std::size_t>(workers));
    SecondaryNullFits sharedSecNull = secondaryNullFits(settings, plan);
    const auto runLayout = std::make_shared<const RunLayout>(layout);
    const std::shared_ptr<const LeastSquaresEngines> ls = leastSquaresEnginesOf(settings, study);
    const std::shared_ptr<const LikelihoodFrames> frames =
        settings.mleMode() ? buildLikelihoodFrames(settings, study) : nullptr;
    const bool summary = files.writesSummary();
    // The summary statistics use the engine and null fits of the tests (one
    // EM per sample whatever asks for it); the secondary traits' fits of a
    // gene serve its summary statistics and its tests alike.
    const PrimaryScoreForms forms{!settings.multiScore(), settings.multiScore() || summary};
    const std::shared_ptr<const PrimaryLikelihoodEngine> primary = primaryLikelihoodEngineOf(settings, frames, plan, forms);
    for (SingleScoreCache& c : caches) {
        c.layout = runLayout;
        c.primary = primary;
        c.sharedSecNull = &sharedSecNull;
        c.ls = ls;
    }
    for (MultiScoreCache& c : multiCaches) {
        c.layout = runLayout;
        c.primary = primary;
        c.sharedSecNull = &sharedSecNull;
        c.ls = ls;
        c.frames = frames;
    }
    std::vector<MultiScoreCache> summaryCaches(static_cast<std::size_t>(workers));
    for (MultiScoreCache& c : summaryCaches) {
        c.layout = runLayout;
        c.primary = primary;
        c.sharedSecNull = &sharedSecNull;
        c.ls = ls;
        c.frames = frames;
    }
    GenePool pool(workers, files, progress.get());

    int map_index = 0;
    for (int k = 0; k < map.N_GENE && map_index < map.map_NROW; ++k) {
        const int rowBegin = map_index;
        int rowEnd = rowBegin + 1;
        while (rowEnd < map.map_NROW && map.map_geneID[rowEnd] == map.map_geneID[rowBegin]) ++rowEnd;
        map_index = rowEnd;
        if (!study.analyses(k)) continue;  // outside -genes / -chunk
        pool.add([&]() -> GenePool::Analysis {
            auto genePtr = std::make_shared<GeneData>();
            GeneData& gene = *genePtr;
            gene.geneID = map.map_geneID[rowBegin];
            printMessage(geneHeading(gene.geneID));

            // The summary statistics take every frequency: their variants
            // may differ from the test's. Every line either needs is read once.
            struct SummaryGene {
                GeneData data;
                std::vector<SummaryVariant> variants;
            };
            const std::vector<SelectedVariant> summaryChosen =
                summary ? selectSummaryVariants(study, index, rowBegin, rowEnd) : std::vector<SelectedVariant>{};
            const std::vector<SelectedVariant> selected = selectGeneVariants(settings, study, index, rowBegin, rowEnd);
            const GeneLines lines(study, selected, summaryChosen, *genotypes);
            std::shared_ptr<SummaryGene> summaryGene;
            if (!summaryChosen.empty()) {
                summaryGene = std::make_shared<SummaryGene>();
                summaryGene->data.geneID = gene.geneID;
                fillGeneVariants(study, summaryChosen, lines, summaryGene->data);
                summaryGene->variants = describeSummaryVariants(study, summaryChosen);
            }
            auto addSummary = [&settings, &study, &summaryCaches, summaryGene](
                                  int worker, GeneRows& rows, const SecondaryFitCovariates& fitCovariates) {
                if (!summaryGene) return;
                MultiScoreCache& cache = summaryCaches[static_cast<std::size_t>(worker)];
                GeneResult blocks;
                blocks.id = summaryGene->data.geneID;
                blocks.summary =
                    summaryScores(settings, study, summaryGene->data, summaryGene->variants, cache, fitCovariates);
                appendGeneRows(runLayoutFor(settings, study, cache), blocks, rows);
            };

            if (selected.empty()) {
                printMessage(kSkipLine);
                if (!summaryGene) return {};
                // No test, but summary statistics.
                return [addSummary](int worker, GeneRows& rows) {
                    addSummary(worker, rows, SecondaryFitCovariates{});
                    return false;
                };
            }
            gene.region = geneRegion(study, k, selected);
            fillGeneVariants(study, selected, lines, gene);

            if (settings.test().columns == ColumnKind::WeightColumns) {
                if (!weights) weights = std::make_unique<WeightFile>(settings.wfile());
                gene.n_weight = weights->geneWeights(gene.geneID, gene.snpID, gene.customized_wt);
            }

            // The test first: the summary statistics take its secondary
            // traits' fits (the summary writes to its own file and prints
            // nothing, so the order changes no output).
            return [&settings, &study, &caches, &multiCaches, genePtr, addSummary](int worker, GeneRows& rows) {
                SecondaryFitCovariates fitCovariates;
                const bool written =
                    settings.multiScore()
                        ? runMultiScore(settings, study, *genePtr, multiCaches[worker], rows, &fitCovariates)
                        : analyseBurdenGene(settings, study, *genePtr, caches[worker], rows, fitCovariates);
                addSummary(worker, rows, fitCovariates);
                return written;
            };
        });
    }
    pool.finish();
    if (progress) progress->finish();
    return pool.counts();
}

RunCounts runSingleVariantLoop(const Settings& settings, const Study& study, const RunLayout& layout,
                               RunFiles& files) {
    const GenoSummary& geno = study.geno;
    const int n1 = study.pheno.n1;
    std::unique_ptr<GenotypeSource> genotypes = openGenotypeSource(settings, study.pheno, geno);
    const int units = unitsAnalysed(study, geno.N_SNP_ALL);
    const std::unique_ptr<ProgressLine> progress = progressOnStandardError(units, true);
    const ThreadPlan plan = runThreads(settings, units, "variants");
    const int workers = plan.workers;
    std::vector<SingleScoreCache> caches(static_cast<std::size_t>(workers));
    SecondaryNullFits sharedSecNull = secondaryNullFits(settings, plan);
    const auto runLayout = std::make_shared<const RunLayout>(layout);
    const std::shared_ptr<const LeastSquaresEngines> ls = leastSquaresEnginesOf(settings, study);
    const std::shared_ptr<const LikelihoodFrames> frames =
        settings.mleMode() ? buildLikelihoodFrames(settings, study) : nullptr;
    const std::shared_ptr<const PrimaryLikelihoodEngine> primary =
        primaryLikelihoodEngineOf(settings, frames, plan, PrimaryScoreForms{true, false});
    for (SingleScoreCache& c : caches) {
        c.layout = runLayout;
        c.primary = primary;
        c.sharedSecNull = &sharedSecNull;
        c.ls = ls;
    }
    GenePool pool(workers, files, progress.get());
    for (int k = 0; k < geno.N_SNP_ALL; ++k) {
        if (!study.analyses(k)) continue;  // outside -chunk
        if (geno.geno_AVC[k] < study.pheno.CRC_LB) {
            pool.skip();
            continue;
        }
        pool.add([&]() -> GenePool::Analysis {
            // The unit's data travel with its analysis.
            struct Unit {
                std::string geneID;
                DVector x_all;
                IVector mac_all, index_NAscore;
                std::optional<GenomicRegion> region;
                std::optional<TableAlleles> alleles;
            };
            auto unit = std::make_shared<Unit>();
            if (static_cast<std::size_t>(k) < geno.chrom.size())
                unit->region = GenomicRegion{geno.chrom[static_cast<std::size_t>(k)], geno.pos[static_cast<std::size_t>(k)],
                                             geno.pos[static_cast<std::size_t>(k)]};
            unit->alleles = variantAlleles(geno, k);
            unit->x_all = dvector(0, n1 - 1);
            unit->mac_all = ivector(0, n1 - 1);
            unit->index_NAscore = ivector(0, n1 - 1);
            unit->geneID = geno.geno_snpID[static_cast<std::size_t>(k)];
            genotypes->read(k, std::span<double>(unit->x_all.data(), static_cast<std::size_t>(n1)));
            printMessage(geneHeading(unit->geneID));
            for (int i = 0; i < n1; ++i) {
                unit->mac_all[i] = singleVariantAlleleCount(unit->x_all[i]);
                unit->index_NAscore[i] = std::isnan(unit->x_all[i]) ? 1 : 0;
            }
            return [&settings, &study, &caches, unit](int worker, GeneRows& rows) {
                rows.unit = {unit->geneID, unit->region, 1, unit->alleles};
                runSingleScore(settings, study, unit->geneID, unit->x_all, unit->mac_all,
                               unit->index_NAscore, caches[worker], rows);
                return true;
            };
        });
    }
    pool.finish();
    if (progress) progress->finish();
    return pool.counts();
}

}  // namespace

RunCounts runGeneLoop(const Settings& settings, const Study& study, const RunLayout& layout, RunFiles& files) {
    if (settings.burden()) return runBurdenLoop(settings, study, layout, files);
    return runSingleVariantLoop(settings, study, layout, files);
}
