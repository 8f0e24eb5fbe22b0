// Run settings from the command line, after the option checks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "stats/genetic_model.h"
#include "stats/secondary_refit.h"
#include "study/test_registry.h"

// Sampling design of the study (-studytype).
enum class Design { TDS, CaseControl, Random };
// Score test of the primary trait under TDS (-method).
enum class Method { Likelihood, LeastSquares };
// The run's gene-level test (-burden) under its older name, which the tests
// and the fuzz harness still use.
using BurdenType = TestId;

// Part K of N consecutive parts of the units (-chunk K/N), 1 <= K <= N.
struct ChunkPart {
    int k = 1;
    int n = 1;
};

// The options as given (an option not given is absent) and the settings in
// force, which the accessors give: the option's value, else its default.
struct Settings {
    // Files named by options.
    std::optional<std::string> seqPhenoOption;     // -pfile_seq
    std::optional<std::string> nonseqPhenoOption;  // -pfile_nonseq
    std::optional<std::string> whichCovOption;     // -cov: covariates of each trait
    std::optional<std::string> scoreFileOption;    // -gfile
    std::optional<std::string> mapFileOption;      // -mfile
    std::optional<std::string> wfileOption;        // -wfile
    std::optional<std::string> outFileOption;      // -ofile
    std::optional<std::string> logFileOption;      // -msglog
    std::optional<std::string> geneListFile;       // -genes: analyse only these genes

    // Columns of the sequenced-subject phenotype file chosen by header name.
    // Once any of -primary, -secondary, -covariates is given, each role takes
    // exactly the columns named for it (the primary trait without -primary
    // stays the first column under TDS and CC).
    std::optional<std::string> primaryColumn;                  // -primary
    std::optional<std::vector<std::string>> secondaryColumns;  // -secondary
    std::optional<std::vector<std::string>> covariateColumns;  // -covariates
    std::optional<std::string> idColumn;                       // -id: subject IDs
    std::optional<std::string> vcfFile;                        // -vcf: VCF/BCF genotypes
    bool dosage = false;                                       // -dosage: DS instead of GT
    std::optional<std::string> regionsFile;                    // -regions: genes as regions
    std::optional<std::string> tableFile;                      // -table: results for machines
    std::optional<std::string> summaryFile;                    // -meta: summary statistics for meta-analysis
    // -secvar: the primary-fit variance term of the secondary likelihood scores.
    std::optional<SecondaryVariance> secondaryVarianceOption;
    // -estimates: the likelihood tests' effect estimates (per-gene full-model fit).
    std::optional<bool> estimatesOption;

    Design design = Design::TDS;                 // -sampling
    std::optional<Method> methodOption;          // -method
    std::optional<int> secondaryCountOption;     // -nsec
    // Secondary traits in force, derived by the option checks (not an option
    // of its own): those named with -secondary once columns go by name, else
    // -nsec.
    int N_SEC = 0;
    std::optional<long> roundingOption;          // -rounding: distinct primary values kept
    bool logOption = false;                      // -log
    std::optional<int> macOption;                // -MAC: least carriers (and, for VT, cumulative minor-allele count)
    std::optional<double> mafOption;             // -MAF
    std::optional<double> callRateOption;        // -CR
    TestId burdenType = TestId::None;            // -burden (every value is a burden)
    // -dominant or -recessive; dominant wins when both are given. The option
    // checks set it back to additive for MB and customized.
    GeneticModel model = GeneticModel::Additive;
    // -recessive was given (also when -dominant won over it). The single-score
    // tests count carriers by the recessive rule then, whatever the model.
    bool recessiveOption = false;
    std::optional<int> threadsOption;            // -threads
    std::optional<ChunkPart> chunk;              // -chunk K/N

    // The files in force: the name given, else the default name.
    const std::string& seqPheno() const {
        static const std::string name = "pheno_seq.txt";
        return seqPhenoOption ? *seqPhenoOption : name;
    }
    const std::string& nonseqPheno() const {
        static const std::string name = "pheno_nonseq.txt";
        return nonseqPhenoOption ? *nonseqPhenoOption : name;
    }
    const std::string& whichCov() const {
        static const std::string name = "cov.txt";
        return whichCovOption ? *whichCovOption : name;
    }
    const std::string& scoreFile() const {
        static const std::string name = "geno.txt";
        return scoreFileOption ? *scoreFileOption : name;
    }
    const std::string& mapFile() const {
        static const std::string name = "mapping.txt";
        return mapFileOption ? *mapFileOption : name;
    }
    const std::string& wfile() const {
        static const std::string name = "wfile.txt";
        return wfileOption ? *wfileOption : name;
    }
    const std::string& outFile() const {
        static const std::string name = "output.txt";
        return outFileOption ? *outFileOption : name;
    }
    const std::string& logFile() const {
        static const std::string name = "log.out";
        return logFileOption ? *logFileOption : name;
    }

    SecondaryVariance secondaryVariance() const { return secondaryVarianceOption.value_or(SecondaryVariance::Fixed); }
    bool estimates() const { return estimatesOption.value_or(true); }
    // Only TDS has a likelihood test; the other designs take least squares.
    Method method() const {
        return design == Design::TDS ? methodOption.value_or(Method::Likelihood) : Method::LeastSquares;
    }
    long roundingLimit() const { return roundingOption.value_or(500); }
    // The primary trait is rounded to roundingLimit() distinct values together
    // with the non-sequenced values, so only where those are used
    // (useNonseq); it is log-transformed (-log) under TDS only.
    bool logPrimary() const { return logOption && design == Design::TDS; }
    int macLowerBound() const { return macOption.value_or(1); }
    double mafUpperBound() const { return mafOption.value_or(0.05); }
    double callRateLowerBound() const { return callRateOption.value_or(0.0); }
    int threads() const { return threadsOption.value_or(1); }

    // Derived from the settings above; no option of their own.
    // The non-sequenced data are read and used only in MLE mode under TDS
    // (the likelihood test); the readers ask this.
    bool useNonseq() const { return design == Design::TDS && method() == Method::Likelihood; }
    // The same condition as the analysis asks it: the likelihood frameworks
    // (EM fits on the sequenced and non-sequenced subjects) are in force.
    bool mleMode() const { return useNonseq(); }
    // A gene-level test was chosen (-burden); without one, every variant is a unit.
    bool burden() const { return burdenType != TestId::None; }
    // Columns of the phenotype file go by header name (-primary, -secondary, -covariates).
    bool columnsByName() const { return primaryColumn || secondaryColumns || covariateColumns; }
    // The entry of the run's test (study/test_registry.h).
    const GeneTestEntry& test() const { return testSpec(burdenType); }
    // VT, SKAT, customized and the omnibus tests: a vector of scores per gene.
    bool multiScore() const { return test().multiScore(); }
    // SKAT-O, ACAT-V, ACAT-O: tests of SKAT's per-variant scores.
    bool omnibus() const { return test().omnibus; }
    // One score per variant, selected and coded as for SKAT.
    bool perVariantScores() const { return test().perVariantScores(); }
};
