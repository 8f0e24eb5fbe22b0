#include "analysis/runner_single.h"

#include <cmath>
#include <optional>
#include <vector>

#include "base/console.h"
#include "analysis/trait_frames.h"
#include "study/settings.h"
#include "study/study.h"
#include "base/errors.h"
#include "stats/gene_tests.h"
#include "stats/checks.h"
#include "stats/em_tds.h"
#include "stats/least_squares_engine.h"
#include "stats/secondary_burden_score.h"
#include "stats/primary_burden_score.h"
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

// Results group and log tokens of a likelihood test.
void writeMleTest(const TestResult& r, std::string& results, std::string& log) {
    const bool converged = r.em && r.em->converged;
    if (!converged) log += kTokenNonConvergence;
    if (r.pvalue) {
        results += r.effect ? singleGroup(r.U, r.V, *r.pvalue, r.effect->estimate, r.effect->standardError)
                            : singleGroupWithoutEstimate(r.U, r.V, *r.pvalue);
        if (converged) log += kTokenOK;
    } else {
        results += r.effect ? singleGroupUndefined(r.effect->estimate, r.effect->standardError)
                            : singleGroupUndefinedWithoutEstimate();
        log += kTokenUndefinedV;
    }
}

// Results group and log tokens of a least-squares test; the conditional test
// never adds the full stop.
void writeLsTest(const TestResult& r, bool conditional, std::string& results, std::string& log) {
    if (r.pvalue) {
        results += singleGroup(r.U, r.V, *r.pvalue, r.effect->estimate, r.effect->standardError);
        if (!conditional) log += kTokenOK;
    } else {
        results += singleGroupUndefined(r.effect->estimate, r.effect->standardError);
        log += kTokenUndefinedV;
    }
}

// The table's record of a test of `counts`' subjects, without its results.
TableTest untestedRecord(const std::string& trait, TableMethod method, const TraitSubjects& counts) {
    TableTest t{trait, method, counts.n, counts.mac, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    t.carriers = counts.carriers;
    t.frequency = counts.frequency;
    return t;
}

// The table's view of a test that ran: U / sqrt(V) where the p-value is
// defined, the effect estimate and its standard error always.
TableTest testRecord(const TestResult& r, const std::string& trait, TableMethod method, const TraitSubjects& counts) {
    TableTest t = untestedRecord(trait, method, counts);
    t.pvalue = r.pvalue;
    if (r.effect) {
        t.beta = r.effect->estimate;
        t.se = r.effect->standardError;
    }
    if (r.pvalue) t.statistic = r.U / std::sqrt(r.V);
    return t;
}

// The table's records of a trait whose tests did not run.
void addUntestedRecords(const Settings& settings, const Study& study, int trait, const TraitSubjects& counts,
                        std::vector<TableTest>& tests) {
    for (TableMethod method : singleTestMethods(settings))
        tests.push_back(untestedRecord(study.pheno.traitHeader[static_cast<std::size_t>(trait)], method, counts));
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

std::string warningTokens(const ScoreChecks& checks) {
    std::string tokens;
    if (checks.tooFewCarriers) tokens += kTokenLowMAC;
    if (checks.singleValued) tokens += kTokenSingularScore;
    if (checks.collinear) tokens += kTokenSingularCovariates;
    return tokens;
}

// -recessive sets the rule also where -dominant won over it for the score.
CarrierRule carrierRule(const Settings& settings) {
    return settings.recessiveOption ? CarrierRule::TwoOrMoreAlleles : CarrierRule::AnyAllele;
}

// The log count and checks of secondary trait s before its tests. When some
// subjects lack the trait (counts.n < n1) the score is checked again on
// those left (`recheck()` gives the checks); a failure writes the trait's NA
// fields, warning tokens and untested table records and returns false.
// Otherwise the checks over every subject stand (their `carriers`).
template <class Recheck>
bool secondaryTraitChecked(const Settings& settings, const Study& study, int s, int n1, int carriers,
                           TraitSubjects& counts, Recheck&& recheck, GeneRows& rows) {
    if (counts.n >= n1) {
        rows.log += logCount(carriers);
        return true;
    }
    const ScoreChecks checks = recheck();
    counts.mac = checks.alleleCount;
    counts.carriers = checks.carriers;
    rows.log += logCount(checks.carriers);
    if (checks.passed()) return true;
    rows.results += naFields(singleGroupWidth(settings));
    rows.log += warningTokens(checks);
    addUntestedRecords(settings, study, s, counts, rows.tests);
    return false;
}

// Statistics of one trait; a singular system or a non-integer recessive
// count is reported for this gene and the run goes on. `nullDesign` gives
// the trait's null design (a DMatrix, all of whose rows count) when a
// failure needs to know whether a column of it is all zero.
template <class Compute, class NullDesign>
void guardedTrait(const Settings& settings, const Study& study, const std::string& geneID, int naWidth,
                  int trait, const TraitSubjects& counts, Compute&& compute, NullDesign&& nullDesign,
                  GeneRows& rows) {
    std::string groupText, logText;
    std::vector<TableTest> tests;
    try {
        compute(groupText, logText, tests);
    } catch (const NumericalExit& e) {
        const auto& design = nullDesign();
        const GeneTrouble trouble = acceptGeneTrouble(e, design, static_cast<int>(design.rows()), geneID);
        groupText = naFields(naWidth);
        logText = trouble == GeneTrouble::SingularMatrix ? kTokenSingularMatrix : kTokenNonIntegerGenotype;
        tests.clear();
        addUntestedRecords(settings, study, trait, counts, tests);
    }
    rows.results += groupText;
    rows.log += logText;
    rows.tests.insert(rows.tests.end(), tests.begin(), tests.end());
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

// The single-score runner under least squares: the checks and tests of the
// unit's score from the run's engines, whose fixed sums and null fits serve
// every unit; the rows are those the straightforward computation writes.
void runLeastSquaresScore(const Settings& settings, const Study& study, const std::string& geneID,
                          const DVector& x_all, const IVector& mac_all, const IVector& index_NAscore,
                          const LeastSquaresEngines& engines, GeneRows& rows) {
    const PhenoSeq& ph = study.pheno;
    const CarrierRule rule = carrierRule(settings);
    const LeastSquaresEngine& everyone = settings.N_SEC == 0 ? engines.traits[0] : *engines.all;
    ScanScore all = everyone.scan(x_all, mac_all, index_NAscore);
    const int n1 = all.subjects();
    const ScoreChecks allChecks = all.checks(rule, settings.macLowerBound());
    const int carriers = allChecks.carriers;
    if (!allChecks.passed()) {
        writeUncomputedSingle(settings, study, geneID, carriers, warningTokens(allChecks).c_str(),
                              subjectsWithScore(index_NAscore, ph.n1), mac_all, x_all, rows);
        return;
    }

    rows.results += geneID;
    rows.log += geneID;

    if (settings.N_SEC == 0) {
        const TraitSubjects counts{n1, allChecks.alleleCount, carriers, countedFrequency(settings, all)};
        const std::string& trait = ph.traitHeader[0];
        rows.log += logCount(carriers);
        guardedTrait(
            settings, study, geneID, 5, 0, counts,
            [&](std::string& results, std::string& log, std::vector<TableTest>& tests) {
                const TestResult r = lsTest(everyone, all, LsModel::Primary);
                writeLsTest(r, false, results, log);
                tests.push_back(testRecord(r, trait, TableMethod::LS, counts));
            },
            [&] { return scanNullDesign(study, everyone, index_NAscore, 0); }, rows);
        rows.results += "\n";
        rows.log += "\n";
        return;
    }

    const bool conditional = settings.design != Design::Random;
    for (int s = 1; s <= settings.N_SEC; ++s) {
        const LeastSquaresEngine& engine = engines.trait(s);
        ScanScore column = engine.scan(x_all, mac_all, index_NAscore);
        const int n2 = column.subjects();
        const std::string& trait = ph.traitHeader[static_cast<std::size_t>(s)];
        TraitSubjects counts{n2, allChecks.alleleCount, carriers, countedFrequency(settings, column)};
        if (!secondaryTraitChecked(settings, study, s, n1, carriers, counts,
                                   [&] { return column.checks(rule, settings.macLowerBound()); }, rows))
            continue;
        guardedTrait(
            settings, study, geneID, singleGroupWidth(settings), s, counts,
            [&](std::string& results, std::string& log, std::vector<TableTest>& tests) {
                const TestResult marginal = lsTest(engine, column, LsModel::Marginal);
                writeLsTest(marginal, false, results, log);
                tests.push_back(testRecord(marginal, trait, TableMethod::LSMarginal, counts));
                if (conditional) {
                    const TestResult given = lsTest(engine, column, LsModel::Conditional);
                    writeLsTest(given, true, results, log);
                    tests.push_back(testRecord(given, trait, TableMethod::LSConditional, counts));
                }
            },
            [&] { return scanNullDesign(study, engine, index_NAscore, s); }, rows);
    }
    rows.results += "\n";
    rows.log += "\n";
}

}  // namespace

int singleGroupWidth(const Settings& settings) {
    return (!settings.mleMode() && settings.design != Design::Random) ? 10 : 5;
}

std::vector<TableMethod> singleTestMethods(const Settings& settings) {
    if (settings.mleMode()) return {TableMethod::MLE};
    if (settings.N_SEC == 0) return {TableMethod::LS};
    if (settings.design == Design::Random) return {TableMethod::LSMarginal};
    return {TableMethod::LSMarginal, TableMethod::LSConditional};
}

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

void writeUncomputedSingle(const Settings& settings, const Study& study, const std::string& geneID,
                           int carriers, const char* token, const std::vector<int>& subjects,
                           const IVector& mac_all, const DVector& x_all, GeneRows& rows) {
    rows.results += geneID;
    rows.log += geneID;
    if (settings.N_SEC == 0) {
        rows.results += naFields(5);
        rows.log += logCount(carriers) + token;
        addUntestedRecords(settings, study, 0, traitSubjects(settings, study, 0, subjects, mac_all, x_all), rows.tests);
    } else {
        for (int s = 1; s <= settings.N_SEC; ++s) {
            rows.results += naFields(singleGroupWidth(settings));
            rows.log += logCount(carriers) + token;
            addUntestedRecords(settings, study, s, traitSubjects(settings, study, s, subjects, mac_all, x_all),
                               rows.tests);
        }
    }
    rows.results += "\n";
    rows.log += "\n";
}

void runSingleScore(const Settings& settings, const Study& study, const std::string& geneID,
                    const DVector& x_all, const IVector& mac_all, const IVector& index_NAscore,
                    SingleScoreCache& cache, GeneRows& rows) {
    if (!settings.mleMode()) {
        if (!cache.ls) cache.ls = buildLeastSquaresEngines(settings, study);
        runLeastSquaresScore(settings, study, geneID, x_all, mac_all, index_NAscore, *cache.ls, rows);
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
        writeUncomputedSingle(settings, study, geneID, carriers, warningTokens(allChecks).c_str(), keep,
                              mac_all, x_all, rows);
        return;
    }

    rows.results += geneID;
    rows.log += geneID;

    int n = 0, n10 = 0;
    DVector y10;
    IVector c10;
    initSampleLayout(settings, study, n1, n, n10, y10, c10);

    if (settings.N_SEC == 0) {
        for (int i = 0; i < n1; ++i) y10[i] = seq_prim2[i];
        const DVector& x = score2;
        DMatrix z1 = traitDesign(covariates2, n1, p, study.cov.uses, 0);
        const int pv0 = static_cast<int>(z1.cols());
        const TraitSubjects counts{n1, allChecks.alleleCount, carriers, countedFrequency(settings, study, 0, x_all)};
        const std::string& trait = ph.traitHeader[0];
        rows.log += logCount(carriers);
        guardedTrait(
            settings, study, geneID, 5, 0, counts,
            [&](std::string& results, std::string& log, std::vector<TableTest>& tests) {
                const TdsSample sample{n, n10, n1, c10, y10, z1, pv0};
                // The full fit gives the effect estimate; its warning comes first.
                // Without estimates the score test with the null fit is all.
                std::optional<EffectEstimate> effect;
                if (settings.estimates()) {
                    const PrimaryFullFit full = fitPrimaryWithBurden(sample, x);
                    reportStatus(full.status);
                    effect = full.burdenEffect();
                }
                // The null fit is the same for every gene of this sample.
                if (!cache.primNull || !primaryNullModelMatches(*cache.primNull, sample))
                    cache.primNull = primaryNullModelFor(sample, cache.sharedPrimNull);
                const ScoreTestResult score = primaryScoreTestFromNull(*cache.primNull, x);
                reportStatus(score.status);
                const TestResult r = mleResult(score, effect);
                writeMleTest(r, results, log);
                tests.push_back(testRecord(r, trait, TableMethod::MLE, counts));
            },
            [&]() -> const DMatrix& { return z1; }, rows);
        rows.results += "\n";
        rows.log += "\n";
        return;
    }

    // Secondary traits.
    DVector x = dvector(0, n1 - 1);
    IVector mac = ivector(0, n1 - 1);
    DMatrix z = dmatrix(0, n1 - 1, 0, p - 1);
    for (int s = 1; s <= settings.N_SEC; ++s) {
        // Subjects with the trait first, then the others, each group in file order.
        const SecondaryOrder layout = secondaryTraitOrder(study, s, keep);
        const int n2 = layout.n2;
        const std::string& trait = ph.traitHeader[static_cast<std::size_t>(s)];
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
                settings, study, s, n1, carriers, counts,
                [&] { return checkScore(carrierRule(settings), n2, p, settings.macLowerBound(), mac, x, z); }, rows))
            continue;

        DMatrix z1 = traitDesign(z, n1, p, study.cov.uses, 0);
        DMatrix z2 = traitDesign(z, n2, p, study.cov.uses, s);
        const int pv0 = static_cast<int>(z1.cols());
        const int pvs = static_cast<int>(z2.cols());
        guardedTrait(
            settings, study, geneID, singleGroupWidth(settings), s, counts,
            [&](std::string& results, std::string& log, std::vector<TableTest>& tests) {
                const TdsSample primary{n, n10, n1, c10, y10, z1, pv0};
                const SecondarySample secondary{n2, y2, z2, pvs};
                // The primary fit with the burden score, shared where the
                // score and the subjects' order agree.
                const auto fit = primaryFullFitFor(primary, x, cache.sharedSecNull);
                const SecondaryTestResult r =
                    secondaryScoreTestFromPrimary(*fit, primary, x, secondary, x, settings.secondaryVariance());
                reportStatus(r.score.status);
                // The primary full fit is part of the statistic; only the
                // secondary estimate is left out without estimates.
                const TestResult result =
                    mleResult(r.score, settings.estimates() ? std::optional<EffectEstimate>(r.effect) : std::nullopt);
                writeMleTest(result, results, log);
                tests.push_back(testRecord(result, trait, TableMethod::MLE, counts));
            },
            [&]() -> const DMatrix& { return z2; }, rows);
    }
    rows.results += "\n";
    rows.log += "\n";
}
