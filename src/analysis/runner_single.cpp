#include "analysis/runner_single.h"

#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "analysis/gene_writing.h"
#include "analysis/trait_frames.h"
#include "output/gene_output.h"
#include "study/settings.h"
#include "study/study.h"
#include "base/errors.h"
#include "stats/gene_tests.h"
#include "stats/checks.h"
#include "stats/em_tds.h"
#include "stats/least_squares_engine.h"
#include "stats/secondary_burden_score.h"
#include "stats/primary_likelihood_engine.h"
#include "stats/score_set.h"

namespace {

// Result of one score test; pvalue is absent when V is not positive (T undefined).
struct TestResult {
    double U = 0, V = 0;
    std::optional<double> pvalue;
    std::optional<EffectEstimate> effect;  // absent with -estimates none
    std::optional<EmOutcome> em;  // likelihood tests
};

// Least-squares test of the scan's score in `model`; U and V on the scale
// of the error variance.
TestResult lsTest(const LeastSquaresEngine& engine, ScanScore& column, LsModel model) {
    TestResult r;
    const ScoreTestResult score = engine.scoreOne(column, model);
    r.effect = engine.effect(column, model);
    r.U = score.U;
    r.V = score.V;
    r.pvalue = singleScorePvalue(score.T);
    return r;
}

// The result of a likelihood score test whose status has been reported.
TestResult mleResult(const ScoreTestResult& score, const std::optional<EffectEstimate>& effect) {
    TestResult r;
    r.U = score.U;
    r.V = score.V;
    r.pvalue = singleScorePvalue(score.T);
    r.effect = effect;
    r.em = score.em;
    return r;
}

// A results group of `counts`' subjects, without its results; the trait's
// log field shows `carriersLogged`.
GroupResult untestedGroup(GroupState state, const TraitSubjects& counts, int carriersLogged) {
    GroupResult g;
    g.state = state;
    g.subjects = counts.n;
    g.minorAlleles = counts.mac;
    g.carriers = counts.carriers;
    g.frequency = counts.frequency;
    g.carriersLogged = carriersLogged;
    return g;
}

// The results group of a test that ran.
GroupResult testedGroup(const TestResult& r, const TraitSubjects& counts) {
    GroupResult g = untestedGroup(GroupState::Tested, counts, counts.carriers);
    g.U = r.U;
    g.V = r.V;
    g.pvalue = r.pvalue;
    g.effect = r.effect;
    g.em = r.em;
    return g;
}

// The layout's trait of trait `trait` (0 primary, s secondary).
const TraitLayout& traitLayout(const RunLayout& layout, int trait) {
    return layout.traits[static_cast<std::size_t>(trait == 0 ? 0 : trait - 1)];
}

// The groups of a trait whose tests did not run, one per group of its layout.
void addUntestedGroups(const RunLayout& layout, int trait, const GroupResult& untested, GeneResult& gene) {
    for (std::size_t k = 0; k < traitLayout(layout, trait).groups.size(); ++k) gene.rows[0].groups.push_back(untested);
}

// A gene's result before its traits, and its one results row.
GeneResult geneResult(const std::string& geneID) {
    GeneResult gene;
    gene.id = geneID;
    gene.written = true;
    gene.rows.emplace_back();
    return gene;
}

// Without a burden: the counted allele's frequency among the subjects a test
// of trait `trait` analyses (those with the genotype and the trait), two
// alleles per subject; absent with a burden, whose score is no genotype, and
// without a table, the one file that shows it (a pass over the subjects per
// variant and trait that a scan need not pay for).
bool showsFrequency(const Settings& settings) { return !settings.burden() && settings.tableFile.has_value(); }

std::optional<double> alleleFrequency(double alleles, int subjects) {
    if (subjects == 0) return std::nullopt;
    return alleles / (2.0 * subjects);
}

std::optional<double> countedFrequency(const Settings& settings, const Study& study, int trait,
                                       const DVector& x_all) {
    if (!showsFrequency(settings)) return std::nullopt;
    double alleles = 0;
    int subjects = 0;
    for (int i = 0; i < study.pheno.n1; ++i) {
        if (std::isnan(x_all[i]) || (trait > 0 && std::isnan(study.pheno.sec[i][trait - 1]))) continue;
        alleles += x_all[i];
        ++subjects;
    }
    return alleleFrequency(alleles, subjects);
}

// The same from a scan's score of the trait's subjects.
std::optional<double> countedFrequency(const Settings& settings, const ScanScore& score) {
    if (!showsFrequency(settings)) return std::nullopt;
    return alleleFrequency(score.scoreSum(), score.subjects());
}

// -recessive sets the rule also where -dominant won over it for the score.
CarrierRule carrierRule(const Settings& settings) {
    return settings.recessiveOption ? CarrierRule::TwoOrMoreAlleles : CarrierRule::AnyAllele;
}

// The checks of secondary trait s before its tests. When some subjects lack
// the trait (counts.n < n1) the score is checked again on those left
// (`recheck()` gives the checks), whose counts then stand for the trait; a
// failure gives the trait's untested groups and returns false. Otherwise the
// checks over every subject stand.
template <class Recheck>
bool secondaryTraitChecked(const RunLayout& layout, int s, int n1, TraitSubjects& counts, Recheck&& recheck,
                           GeneResult& gene) {
    if (counts.n >= n1) return true;
    const ScoreChecks checks = recheck();
    counts.mac = checks.alleleCount;
    counts.carriers = checks.carriers;
    if (checks.passed()) return true;
    GroupResult failed = untestedGroup(GroupState::ChecksFailed, counts, checks.carriers);
    failed.checks = checks;
    addUntestedGroups(layout, s, failed, gene);
    return false;
}

// Statistics of one trait; `compute` gives its groups. A singular system or
// a non-integer recessive count is noted for this gene and the run goes on.
// `nullDesign` gives the trait's null design (a DMatrix, all of whose rows
// count) when a failure needs to know whether a column of it is all zero.
template <class Compute, class NullDesign>
void guardedTrait(const RunLayout& layout, int trait, const TraitSubjects& counts, Compute&& compute,
                  NullDesign&& nullDesign, GeneResult& gene) {
    std::vector<GroupResult> groups;
    try {
        compute(groups);
    } catch (const NumericalExit& e) {
        const auto& design = nullDesign();
        const GeneTrouble trouble = acceptedGeneTrouble(e, design, static_cast<int>(design.rows()));
        gene.notices.push_back({NoticeKind::Trouble, trouble});
        GroupResult failed = untestedGroup(GroupState::Trouble, counts, counts.carriers);
        failed.trouble = trouble;
        addUntestedGroups(layout, trait, failed, gene);
        return;
    }
    auto& row = gene.rows[0].groups;
    row.insert(row.end(), groups.begin(), groups.end());
}

// The subjects of a unit that have a score (study rows, file order).
std::vector<int> subjectsWithScore(const IVector& index_NAscore, int nAll) {
    std::vector<int> keep;
    keep.reserve(static_cast<std::size_t>(nAll));
    for (int i = 0; i < nAll; ++i)
        if (index_NAscore[i] == 0) keep.push_back(i);
    return keep;
}

// The null design of trait s (0 primary) over the subjects of `engine` that
// have a score, as the likelihood path lays it out (traitDesign).
DMatrix scanNullDesign(const Study& study, const LeastSquaresEngine& engine, const IVector& index_NAscore, int s) {
    std::vector<int> kept;
    for (int i : engine.rows())
        if (index_NAscore[i] == 0) kept.push_back(i);
    const int n = static_cast<int>(kept.size());
    const int p = study.pheno.p;
    DMatrix covariates = dmatrix(0, n - 1, 0, p - 1);
    for (int a = 0; a < n; ++a)
        for (int d = 0; d < p; ++d) covariates[a][d] = study.pheno.covariates[kept[static_cast<std::size_t>(a)]][d];
    return traitDesign(covariates, n, p, study.cov.uses, s);
}

// The rows of a unit whose statistics could not be computed at all (the
// burden score itself failed, or it failed the checks): every trait's groups
// as `failed` says, with the carrier count `carriers` in the log and the
// counts of each trait's subjects in the table.
void writeUncomputed(const Settings& settings, const Study& study, const RunLayout& layout,
                     const std::string& geneID, int carriers, const GroupResult& failed,
                     const std::vector<int>& subjects, const IVector& mac_all, const DVector& x_all, GeneRows& rows) {
    GeneResult gene = geneResult(geneID);
    for (const TraitLayout& trait : layout.traits) {
        GroupResult g = untestedGroup(
            failed.state, traitSubjects(settings, study, trait.trait, subjects, mac_all, x_all), carriers);
        g.checks = failed.checks;
        g.trouble = failed.trouble;
        addUntestedGroups(layout, trait.trait, g, gene);
    }
    writeGene(layout, gene, rows);
}

// The groups of a score that failed the checks over every subject.
GroupResult checksFailed(const ScoreChecks& checks) {
    GroupResult g;
    g.state = GroupState::ChecksFailed;
    g.checks = checks;
    return g;
}

// The single-score runner under least squares: the checks and tests of the
// unit's score from the run's engines, whose fixed sums and null fits serve
// every unit; the rows are those the straightforward computation writes.
void runLeastSquaresScore(const Settings& settings, const Study& study, const RunLayout& layout,
                          const std::string& geneID, const DVector& x_all, const IVector& mac_all,
                          const IVector& index_NAscore, const LeastSquaresEngines& engines, GeneRows& rows) {
    const PhenoSeq& ph = study.pheno;
    const CarrierRule rule = carrierRule(settings);
    const LeastSquaresEngine& everyone = settings.N_SEC == 0 ? engines.traits[0] : *engines.all;
    ScanScore all = everyone.scan(x_all, mac_all, index_NAscore);
    const int n1 = all.subjects();
    const ScoreChecks allChecks = all.checks(rule, settings.macLowerBound());
    const int carriers = allChecks.carriers;
    if (!allChecks.passed()) {
        writeUncomputed(settings, study, layout, geneID, carriers, checksFailed(allChecks),
                        subjectsWithScore(index_NAscore, ph.n1), mac_all, x_all, rows);
        return;
    }

    GeneResult gene = geneResult(geneID);
    const NoticesOnStop stop(layout, gene);

    if (settings.N_SEC == 0) {
        const TraitSubjects counts{n1, allChecks.alleleCount, carriers, countedFrequency(settings, all)};
        guardedTrait(
            layout, 0, counts,
            [&](std::vector<GroupResult>& groups) {
                groups.push_back(testedGroup(lsTest(everyone, all, LsModel::Primary), counts));
            },
            [&] { return scanNullDesign(study, everyone, index_NAscore, 0); }, gene);
        writeGene(layout, gene, rows);
        return;
    }

    const bool conditional = settings.design != Design::Random;
    for (int s = 1; s <= settings.N_SEC; ++s) {
        const LeastSquaresEngine& engine = engines.trait(s);
        ScanScore column = engine.scan(x_all, mac_all, index_NAscore);
        const int n2 = column.subjects();
        TraitSubjects counts{n2, allChecks.alleleCount, carriers, countedFrequency(settings, column)};
        if (!secondaryTraitChecked(layout, s, n1, counts,
                                   [&] { return column.checks(rule, settings.macLowerBound()); }, gene))
            continue;
        guardedTrait(
            layout, s, counts,
            [&](std::vector<GroupResult>& groups) {
                groups.push_back(testedGroup(lsTest(engine, column, LsModel::Marginal), counts));
                if (conditional) groups.push_back(testedGroup(lsTest(engine, column, LsModel::Conditional), counts));
            },
            [&] { return scanNullDesign(study, engine, index_NAscore, s); }, gene);
    }
    writeGene(layout, gene, rows);
}

}  // namespace

TraitSubjects traitSubjects(const Settings& settings, const Study& study, int trait,
                            const std::vector<int>& subjects, const IVector& mac_all, const DVector& x_all) {
    TraitSubjects out;
    out.frequency = countedFrequency(settings, study, trait, x_all);
    auto add = [&](int i) {
        out.mac += mac_all[i];
        if (settings.recessiveOption ? mac_all[i] >= 2 : mac_all[i] > 0) ++out.carriers;
    };
    if (trait == 0) {
        out.n = static_cast<int>(subjects.size());
        for (int i : subjects) add(i);
        return out;
    }
    const SecondaryOrder order = secondaryTraitOrder(study, trait, subjects);
    out.n = order.n2;
    for (int b = 0; b < order.n2; ++b) add(subjects[static_cast<std::size_t>(order.order[b])]);
    return out;
}

const RunLayout& runLayoutFor(const Settings& settings, const Study& study, SingleScoreCache& cache) {
    if (!cache.layout) cache.layout = std::make_shared<const RunLayout>(makeRunLayout(settings, study));
    return *cache.layout;
}

void writeUncomputedSingle(const Settings& settings, const Study& study, const RunLayout& layout, const std::string& geneID,
                           int carriers, const char* token, const std::vector<int>& subjects,
                           const IVector& mac_all, const DVector& x_all, GeneRows& rows) {
    if (std::string_view(token) != kTokenNonIntegerGenotype)
        throw std::logic_error("writeUncomputedSingle: a burden that could not be computed is a non-integer count");
    GroupResult failed;
    failed.state = GroupState::Trouble;
    failed.trouble = GeneTrouble::NonIntegerGenotype;
    writeUncomputed(settings, study, layout, geneID, carriers, failed, subjects, mac_all,
                    x_all, rows);
}

void runSingleScore(const Settings& settings, const Study& study, const std::string& geneID,
                    const DVector& x_all, const IVector& mac_all, const IVector& index_NAscore,
                    SingleScoreCache& cache, GeneRows& rows, SecondaryFitCovariates* fitCovariates) {
    const RunLayout& rowLayout = runLayoutFor(settings, study, cache);
    if (!settings.mleMode()) {
        if (!cache.ls) cache.ls = buildLeastSquaresEngines(settings, study);
        runLeastSquaresScore(settings, study, rowLayout, geneID, x_all, mac_all, index_NAscore, *cache.ls, rows);
        return;
    }

    // The likelihood tests under trait-dependent sampling.
    const PhenoSeq& ph = study.pheno;
    const int nAll = ph.n1;
    const int p = ph.p;
    const bool hasPrimary = static_cast<int>(ph.seq_prim.size()) == nAll;

    // Analysis subset: subjects with a score, in file order.
    const std::vector<int> keep = subjectsWithScore(index_NAscore, nAll);
    const int n1 = static_cast<int>(keep.size());

    DVector seq_prim2 = dvector(0, n1 - 1);
    DMatrix covariates2 = dmatrix(0, n1 - 1, 0, p - 1);
    DVector score2 = dvector(0, n1 - 1);
    IVector mac2 = ivector(0, n1 - 1);
    for (int a = 0; a < n1; ++a) {
        const int i = keep[a];
        seq_prim2[a] = hasPrimary ? ph.seq_prim[i] : 0.0;
        for (int d = 0; d < p; ++d) covariates2[a][d] = ph.covariates[i][d];
        score2[a] = x_all[i];
        mac2[a] = mac_all[i];
    }

    const ScoreChecks allChecks =
        checkScore(carrierRule(settings), n1, p, settings.macLowerBound(), mac2, score2, covariates2);
    const int carriers = allChecks.carriers;
    if (!allChecks.passed()) {
        writeUncomputed(settings, study, rowLayout, geneID, carriers, checksFailed(allChecks), keep, mac_all, x_all,
                        rows);
        return;
    }

    GeneResult gene = geneResult(geneID);
    const NoticesOnStop stop(rowLayout, gene);

    if (settings.N_SEC == 0) {
        if (!cache.primary) {
            const PrimaryScoreForms oneColumn{true, false};
            cache.primary = std::make_shared<const PrimaryLikelihoodEngine>(
                buildLikelihoodFrames(settings, study)->primary, 1, oneColumn);
        }
        const PrimaryLikelihoodEngine& engine = *cache.primary;
        // The sample: the frame's subjects less those without a score.
        SampleKey key;
        for (int i = 0; i < nAll; ++i)
            if (index_NAscore[i] != 0) key.leftOut.push_back(i);
        const DVector& x = score2;
        const TraitSubjects counts{n1, allChecks.alleleCount, carriers, countedFrequency(settings, study, 0, x_all)};
        guardedTrait(
            rowLayout, 0, counts,
            [&](std::vector<GroupResult>& groups) {
                // The full fit gives the effect estimate; its warning comes first.
                // Without estimates the score test with the null fit is all.
                std::optional<EffectEstimate> effect;
                if (settings.estimates()) {
                    const PrimaryFullFit full = engine.fullFit(x, key);
                    noteStatus(full.status, gene.notices);
                    effect = full.burdenEffect();
                }
                // The null fit is the engine's, shared by every gene of this sample.
                const ScoreTestResult score = engine.scoreOne(x, key);
                noteStatus(score.status, gene.notices);
                groups.push_back(testedGroup(mleResult(score, effect), counts));
            },
            [&] { return traitDesign(covariates2, n1, p, study.cov.uses, 0); }, gene);
        writeGene(rowLayout, gene, rows);
        return;
    }

    int n = 0, n10 = 0;
    DVector y10;
    IVector c10;
    initSampleLayout(settings, study, n1, n, n10, y10, c10);

    // Secondary traits.
    DVector x = dvector(0, n1 - 1);
    IVector mac = ivector(0, n1 - 1);
    DMatrix z = dmatrix(0, n1 - 1, 0, p - 1);
    for (int s = 1; s <= settings.N_SEC; ++s) {
        // Subjects with the trait first, then the others, each group in file order.
        const SecondaryOrder layout = secondaryTraitOrder(study, s, keep);
        const int n2 = layout.n2;
        DVector y2 = dvector(0, n2 - 1);
        for (int b = 0; b < n1; ++b) {
            const int a = layout.order[static_cast<std::size_t>(b)];
            y10[b] = seq_prim2[a];
            x[b] = score2[a];
            mac[b] = mac2[a];
            for (int d = 0; d < p; ++d) z[b][d] = covariates2[a][d];
            if (b < n2) y2[b] = ph.sec[keep[a]][s - 1];
        }

        TraitSubjects counts{n2, allChecks.alleleCount, carriers, countedFrequency(settings, study, s, x_all)};
        if (!secondaryTraitChecked(
                rowLayout, s, n1, counts,
                [&] { return checkScore(carrierRule(settings), n2, p, settings.macLowerBound(), mac, x, z); }, gene))
            continue;

        DMatrix z1 = traitDesign(z, n1, p, study.cov.uses, 0);
        DMatrix z2 = traitDesign(z, n2, p, study.cov.uses, s);
        const int pv0 = static_cast<int>(z1.cols());
        guardedTrait(
            rowLayout, s, counts,
            [&](std::vector<GroupResult>& groups) {
                const TdsSample primary{n, n10, n1, c10, y10, z1, pv0};
                const SecondaryLikelihoodEngine engine(
                    SecondaryLikelihoodSample{primary, n2, y2, z2, settings.secondaryVariance()}, cache.sharedSecNull);
                // The primary fit with the burden score, shared where the
                // score and the subjects' order agree (the gene's summary
                // statistics take it when it covers every subject).
                if (fitCovariates && n1 == nAll) fitCovariates->set(s, x);
                const auto fit = engine.fitGene(x);
                const SecondaryTestResult r = engine.scoreOne(*fit, x, x);
                noteStatus(r.score.status, gene.notices);
                // The primary full fit is part of the statistic; only the
                // secondary estimate is left out without estimates.
                const TestResult result =
                    mleResult(r.score, settings.estimates() ? std::optional<EffectEstimate>(r.effect) : std::nullopt);
                groups.push_back(testedGroup(result, counts));
            },
            [&]() -> const DMatrix& { return z2; }, gene);
    }
    writeGene(rowLayout, gene, rows);
}
