#include "analysis/gene_loop.h"

#include <cmath>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>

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
#include "output/summary_file.h"
#include "input/weight_file.h"
#include "base/errors.h"

namespace {

constexpr double kMapMafLowerBound = 1e-10;

std::vector<int> allSubjects(int n1) {
    std::vector<int> subjects(static_cast<std::size_t>(n1));
    for (int i = 0; i < n1; ++i) subjects[static_cast<std::size_t>(i)] = i;
    return subjects;
}

// The T1, T5 and MB burden of a gene, then the single-score runner.
bool analyseBurdenGene(const Settings& settings, const Study& study, const GeneData& gene,
                       SingleScoreCache& cache, GeneRows& rows) {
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
        writeUncomputedSingle(settings, study, gene.geneID, carrierCount(settings.recessiveOption, n1, mac_all),
                              kTokenNonIntegerGenotype, allSubjects(n1), mac_all, x_all, rows);
        return true;
    }
    IVector index_NAscore = ivector(0, n1 - 1);
    runSingleScore(settings, study, gene.geneID, x_all, mac_all, index_NAscore, cache, rows);
    return true;
}

// The selected variants' genotypes and per-variant arrays, read through the
// run's genotype source.
void readGeneVariants(const Study& study, const std::vector<SelectedVariant>& selected,
                      GenotypeSource& genotypes, std::vector<double>& buffer, GeneData& gene) {
    const GenoSummary& geno = study.geno;
    const int n1 = study.pheno.n1;
    const int N_SNP = static_cast<int>(selected.size());
    gene.N_SNP = N_SNP;
    gene.snp = dmatrix(0, n1 - 1, 0, N_SNP - 1);
    gene.maf = dvector(0, N_SNP - 1);
    gene.snp_q = dvector(0, N_SNP - 1);
    gene.snp_mac = dvector(0, N_SNP - 1);
    gene.snp_avc = dvector(0, N_SNP - 1);
    gene.thresh = dvector(0, N_SNP - 1);
    gene.snpID.resize(static_cast<std::size_t>(N_SNP));
    for (int jj = 0; jj < N_SNP; ++jj) {
        const SelectedVariant& sel = selected[static_cast<std::size_t>(jj)];
        const int j = sel.line;
        genotypes.read(j, buffer);
        gene.snpID[static_cast<std::size_t>(jj)] = geno.geno_snpID[static_cast<std::size_t>(j)];
        const bool noCall = geno.geno_AVC[j] == 0;
        for (int i = 0; i < n1; ++i) gene.snp[i][jj] = noCall ? 0.0 : buffer[static_cast<std::size_t>(i)];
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
// holds one per trait for its tests and one per trait for its summary
// statistics, all kept while it runs.
SharedNullFits<PrimaryFullFit> secondaryNullFits(const Settings& settings, const ThreadPlan& plan) {
    const int traits = std::max(1, settings.N_SEC);
    return SharedNullFits<PrimaryFullFit>(plan.fitThreads, 2 * traits * plan.workers + 1);
}

// The run's least-squares engines, one per trait, shared by every worker
// (none under the likelihood method).
std::shared_ptr<const LeastSquaresEngines> leastSquaresEnginesOf(const Settings& settings, const Study& study) {
    if (settings.mleMode()) return nullptr;
    return buildLeastSquaresEngines(settings, study);
}

RunCounts runBurdenLoop(const Settings& settings, const Study& study, RunFiles& files) {
    const Mapping& map = study.map;
    const GenoSummary& geno = study.geno;
    const int n1 = study.pheno.n1;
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
    SharedNullFits<PrimaryNullModel> sharedNull(plan.fitThreads);
    SharedNullFits<PrimLikelihoodNull> sharedMultiNull(plan.fitThreads);
    SharedNullFits<PrimaryFullFit> sharedSecNull = secondaryNullFits(settings, plan);
    const std::shared_ptr<const LeastSquaresEngines> ls = leastSquaresEnginesOf(settings, study);
    for (SingleScoreCache& c : caches) {
        c.sharedPrimNull = &sharedNull;
        c.sharedSecNull = &sharedSecNull;
        c.ls = ls;
    }
    const std::shared_ptr<const LikelihoodFrames> frames =
        settings.mleMode() ? buildLikelihoodFrames(settings, study) : nullptr;
    for (MultiScoreCache& c : multiCaches) {
        c.sharedPrimNull = &sharedMultiNull;
        c.sharedSecNull = &sharedSecNull;
        c.ls = ls;
        c.frames = frames;
    }
    // The summary statistics use the null fits of the tests: those of the
    // multi-score tests, or one derived from the single-score null model of
    // the same sample (the same EM); the secondary traits' fits of a gene
    // serve its summary statistics and its tests alike.
    std::vector<MultiScoreCache> summaryCaches(static_cast<std::size_t>(workers));
    for (MultiScoreCache& c : summaryCaches) {
        c.sharedPrimNull = &sharedMultiNull;
        if (!settings.multiScore()) c.sharedPrimModel = &sharedNull;
        c.sharedSecNull = &sharedSecNull;
        c.ls = ls;
        c.frames = frames;
    }
    GenePool pool(workers, files, progress.get());
    const bool summary = files.writesSummary();
    std::vector<double> buffer(static_cast<std::size_t>(n1));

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

            // The summary statistics take every frequency; their variants
            // are read apart from the test's.
            struct SummaryGene {
                GeneData data;
                std::vector<SummaryVariant> variants;
            };
            std::shared_ptr<SummaryGene> summaryGene;
            if (summary) {
                const std::vector<SelectedVariant> chosen = selectSummaryVariants(study, index, rowBegin, rowEnd);
                if (!chosen.empty()) {
                    summaryGene = std::make_shared<SummaryGene>();
                    summaryGene->data.geneID = gene.geneID;
                    readGeneVariants(study, chosen, *genotypes, buffer, summaryGene->data);
                    summaryGene->variants = describeSummaryVariants(study, chosen);
                }
            }
            auto addSummary = [&settings, &study, &summaryCaches, summaryGene](int worker, GeneRows& rows) {
                if (!summaryGene) return;
                MultiScoreCache& cache = summaryCaches[static_cast<std::size_t>(worker)];
                GeneResult blocks;
                blocks.id = summaryGene->data.geneID;
                blocks.summary = summaryScores(settings, study, summaryGene->data, summaryGene->variants, cache);
                appendGeneRows(runLayoutFor(settings, study, cache), blocks, rows);
            };

            std::vector<SelectedVariant> selected =
                selectGeneVariants(settings, study, index, rowBegin, rowEnd);
            if (selected.empty()) {
                printMessage(kSkipLine);
                if (!summaryGene) return {};
                // No test, but summary statistics.
                return [addSummary](int worker, GeneRows& rows) {
                    addSummary(worker, rows);
                    return false;
                };
            }
            gene.region = geneRegion(study, k, selected);
            readGeneVariants(study, selected, *genotypes, buffer, gene);

            if (settings.test().columns == ColumnKind::WeightColumns) {
                if (!weights) weights = std::make_unique<WeightFile>(settings.wfile());
                gene.n_weight = weights->geneWeights(gene.geneID, gene.snpID, gene.customized_wt);
            }

            return [&settings, &study, &caches, &multiCaches, genePtr, addSummary](int worker, GeneRows& rows) {
                addSummary(worker, rows);
                if (settings.multiScore())
                    return runMultiScore(settings, study, *genePtr, multiCaches[worker], rows);
                return analyseBurdenGene(settings, study, *genePtr, caches[worker], rows);
            };
        });
    }
    pool.finish();
    if (progress) progress->finish();
    return pool.counts();
}

RunCounts runSingleVariantLoop(const Settings& settings, const Study& study, RunFiles& files) {
    const GenoSummary& geno = study.geno;
    const int n1 = study.pheno.n1;
    std::unique_ptr<GenotypeSource> genotypes = openGenotypeSource(settings, study.pheno, geno);
    const int units = unitsAnalysed(study, geno.N_SNP_ALL);
    const std::unique_ptr<ProgressLine> progress = progressOnStandardError(units, true);
    const ThreadPlan plan = runThreads(settings, units, "variants");
    const int workers = plan.workers;
    std::vector<SingleScoreCache> caches(static_cast<std::size_t>(workers));
    SharedNullFits<PrimaryNullModel> sharedNull(plan.fitThreads);
    SharedNullFits<PrimaryFullFit> sharedSecNull = secondaryNullFits(settings, plan);
    const std::shared_ptr<const LeastSquaresEngines> ls = leastSquaresEnginesOf(settings, study);
    for (SingleScoreCache& c : caches) {
        c.sharedPrimNull = &sharedNull;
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

std::vector<SelectedVariant> selectGeneVariants(const Settings& settings, const Study& study,
                                                const VariantIndex& index, int rowBegin,
                                                int rowEnd) {
    const Mapping& map = study.map;
    const GenoSummary& geno = study.geno;
    const double CRC_LB = study.pheno.CRC_LB;
    const double MAF_UB = settings.mafUpperBound();
    const bool external = map.vtFlags;
    const bool skat = settings.perVariantScores();
    const bool twoColumns = map.frequencies == FrequencySource::Observed;

    std::vector<SelectedVariant> selected;
    std::unordered_map<int, std::size_t> position;  // line -> entry of `selected`
    auto take = [&](int line, double genek, bool flag) {
        auto [it, inserted] = position.try_emplace(line, selected.size());
        if (inserted) selected.push_back({line, genek, flag});
        else selected[it->second] = {line, genek, flag};
    };
    auto frequencyInRange = [&](double f) { return f >= kMapMafLowerBound && f <= MAF_UB; };

    std::vector<int> regionLine;
    for (int r = rowBegin; r < rowEnd; ++r) {
        // Rows of a regions file name their variant directly.
        if (!map.map_variant.empty()) {
            regionLine.clear();
            if (map.map_variant[r] >= 0) regionLine.push_back(map.map_variant[r]);
        }
        const std::vector<int>& lines = map.map_variant.empty() ? index.linesOf(map.map_snpID[r]) : regionLine;
        const double f = twoColumns ? 0.0 : map.map_maf[r];
        if (external || (skat && !twoColumns)) {
            if (!frequencyInRange(f)) continue;
            for (int j : lines) {
                if (geno.geno_AVC[j] >= CRC_LB) {
                    take(j, f, external && map.map_thresh[r]);
                    break;
                }
            }
        } else if (skat) {
            // No frequency column: the observed frequency stands in for it.
            for (int j : lines) {
                if (geno.geno_AVC[j] >= CRC_LB && frequencyInRange(geno.geno_maf[j])) {
                    take(j, geno.geno_maf[j], false);
                    break;
                }
            }
        } else if (!twoColumns) {
            if (!frequencyInRange(f)) continue;
            for (int j : lines) {
                if (geno.geno_AVC[j] >= CRC_LB && geno.geno_MAC[j] >= 1 && geno.geno_singular[j] == 0) {
                    take(j, f, false);
                    break;
                }
            }
        } else {
            for (int j : lines) {
                if (geno.geno_AVC[j] >= CRC_LB && geno.geno_MAC[j] >= 1 &&
                    geno.geno_singular[j] == 0 && geno.geno_maf[j] <= MAF_UB) {
                    take(j, geno.geno_maf[j], false);
                    break;
                }
            }
        }
    }
    std::sort(selected.begin(), selected.end(),
              [](const SelectedVariant& a, const SelectedVariant& b) { return a.line < b.line; });
    return selected;
}

std::vector<SelectedVariant> selectSummaryVariants(const Study& study, const VariantIndex& index, int rowBegin,
                                                   int rowEnd) {
    const Mapping& map = study.map;
    const GenoSummary& geno = study.geno;
    const double CRC_LB = study.pheno.CRC_LB;
    const bool twoColumns = map.frequencies == FrequencySource::Observed;

    std::vector<SelectedVariant> selected;
    std::unordered_map<int, std::size_t> position;  // line -> entry of `selected`
    std::vector<int> regionLine;
    for (int r = rowBegin; r < rowEnd; ++r) {
        if (!map.map_variant.empty()) {
            regionLine.clear();
            if (map.map_variant[r] >= 0) regionLine.push_back(map.map_variant[r]);
        }
        const std::vector<int>& lines = map.map_variant.empty() ? index.linesOf(map.map_snpID[r]) : regionLine;
        if (!twoColumns && !(map.map_maf[r] >= kMapMafLowerBound)) continue;
        for (int j : lines) {
            if (geno.geno_AVC[j] >= CRC_LB && geno.geno_MAC[j] >= 1 && geno.geno_singular[j] == 0) {
                const SelectedVariant sel{j, twoColumns ? geno.geno_maf[j] : map.map_maf[r],
                                          map.vtFlags && map.map_thresh[r]};
                auto [it, inserted] = position.try_emplace(j, selected.size());
                if (inserted) selected.push_back(sel);
                else selected[it->second] = sel;
                break;
            }
        }
    }
    std::sort(selected.begin(), selected.end(),
              [](const SelectedVariant& a, const SelectedVariant& b) { return a.line < b.line; });
    return selected;
}

std::optional<GenomicRegion> geneRegion(const Study& study, int gene, const std::vector<SelectedVariant>& selected) {
    if (!study.map.geneRegion.empty()) return study.map.geneRegion[static_cast<std::size_t>(gene)];
    const GenoSummary& geno = study.geno;
    if (geno.chrom.empty() || selected.empty()) return std::nullopt;
    const auto first = static_cast<std::size_t>(selected.front().line);
    GenomicRegion span{geno.chrom[first], geno.pos[first], geno.pos[first]};
    for (const SelectedVariant& sel : selected) {
        const auto j = static_cast<std::size_t>(sel.line);
        if (geno.chrom[j] != span.chrom) return std::nullopt;
        span.start = std::min(span.start, geno.pos[j]);
        span.end = std::max(span.end, geno.pos[j]);
    }
    return span;
}

RunCounts runGeneLoop(const Settings& settings, const Study& study, RunFiles& files) {
    if (settings.burden()) return runBurdenLoop(settings, study, files);
    return runSingleVariantLoop(settings, study, files);
}
