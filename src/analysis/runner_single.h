// The single-score test runner (T1, T5, MB and the analysis without a
// burden): carrier, variation and collinearity checks, the likelihood or
// least-squares score test of the primary trait or of each secondary trait,
// chi-square p-values, and the gene's results and log rows.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/output_files.h"
#include "study/run_layout.h"
#include "numeric/containers.h"
#include "analysis/gene_trouble.h"
#include "analysis/secondary_fit_covariates.h"
#include "stats/secondary_likelihood_engine.h"
#include "analysis/trait_frames.h"
#include "stats/primary_likelihood_engine.h"

struct Settings;
struct Study;

// Fits that do not depend on the gene, kept from one gene to the next and
// reused while the analysis sample is the same (same subjects, same order).
struct SingleScoreCache {
    // The run's likelihood engine of the primary trait, whose null fits its
    // workers share (absent: built here on first use).
    std::shared_ptr<const PrimaryLikelihoodEngine> primary;
    // The run's secondary traits' null fits (the primary fit with the gene's
    // burden score) shared by its workers (absent: built here alone).
    SecondaryNullFits* sharedSecNull = nullptr;
    // The run's least-squares engines (absent: built here on first use).
    std::shared_ptr<const LeastSquaresEngines> ls;
    std::shared_ptr<const RunLayout> layout;  // the run's rows (absent: built here on first use)
};

// One unit's score over all sequenced subjects (file order): x_all, mac_all,
// and index_NAscore (1 = subject left out). Appends the row texts to `rows`
// (results and log rows, row identifier first, ending in "\n").
// `fitCovariates` (when given) receives the secondary traits' likelihood fit
// covariates.
void runSingleScore(const Settings& settings, const Study& study, const std::string& geneID,
                    const DVector& x_all, const IVector& mac_all, const IVector& index_NAscore,
                    SingleScoreCache& cache, GeneRows& rows, SecondaryFitCovariates* fitCovariates = nullptr);

// The subjects a test of trait `trait` (0 primary, s secondary) analyses
// among `subjects` (study rows), the minor alleles they carry (mac_all, by
// study row), how many of them count as carriers (as -MAC counts them) and,
// without a burden, the counted allele's frequency among them (x_all is then
// the variant's genotypes): the n, mac, carriers and freq of the results
// table.
struct TraitSubjects {
    int n = 0;
    int mac = 0;
    int carriers = 0;
    std::optional<double> frequency;
};
TraitSubjects traitSubjects(const Settings& settings, const Study& study, int trait,
                            const std::vector<int>& subjects, const IVector& mac_all, const DVector& x_all);

// The rows of a gene whose burden score could not be computed (a
// non-integer count under the recessive model; `token` is
// kTokenNonIntegerGenotype): every trait's NA groups and the token in the
// log after the carrier count `carriers`, and the table's records without
// statistics. `subjects` are the analysed subjects
// (study rows), mac_all their minor alleles by study row and x_all their
// scores (without a burden, the genotypes).
// The run's layout of the cache, else one built here.
const RunLayout& runLayoutFor(const Settings& settings, const Study& study, SingleScoreCache& cache);

void writeUncomputedSingle(const Settings& settings, const Study& study, const RunLayout& layout, const std::string& geneID,
                           int carriers, const char* token, const std::vector<int>& subjects,
                           const IVector& mac_all, const DVector& x_all, GeneRows& rows);

