// Run settings from the command line, after the option checks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "stats/genetic_model.h"
#include "stats/secondary_refit.h"

// Sampling design of the study (-studytype).
enum class Design { TDS, CaseControl, Random };
// Score test of the primary trait under TDS (-method).
enum class Method { Likelihood, LeastSquares };
// How the variants of a gene are combined (-burden); None tests every
// variant of the genotype file by itself. SKATO, ACATV and ACATO are the
// omnibus tests of SKAT's per-variant scores.
enum class BurdenType { None, T1, T5, MB, VT, SKAT, Customized, SKATO, ACATV, ACATO };

struct Settings {
    std::string seqPheno = "pheno_seq.txt";
    std::string nonseqPheno = "pheno_nonseq.txt";
    std::string whichCov = "cov.txt";
    std::string scoreFile = "geno.txt";
    std::string mapFile = "mapping.txt";
    std::string wfile = "wfile.txt";
    std::string outFile = "output.txt";
    std::string logFile = "log.out";
    std::string geneListFile;  // -genes: analyse only these genes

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
    SecondaryVariance secondaryVariance = SecondaryVariance::Fixed;
    bool m_secvar = false;
    // -estimates: the likelihood tests' effect estimates (per-gene full-model fit).
    bool estimates = true;
    bool m_estimates = false;

    Design design = Design::TDS;
    Method method = Method::Likelihood;
    int N_SEC = 0;
    int DO_ROUND = 0;
    long NMAX = 500;
    int DO_LOG = 0;
    int macLowerBound = 1;  // -MAC: least carriers (and, for VT, cumulative minor-allele count)
    double MAF_UB = 0.05;
    double CR_LB = 0.0;
    BurdenType burdenType = BurdenType::None;
    bool dominant = false;   // -dominant (dropped for MB and customized)
    bool recessive = false;  // -recessive (dropped for MB and customized)
    int threads = 1;
    int chunkK = 1, chunkN = 1;  // -chunk K/N: part K of N consecutive parts

    // Whether the user gave the option.
    int m_p1file = 0, m_p2file = 0, m_cov = 0, m_round = 0, m_gfile = 0, m_ofile = 0,
        m_mslog = 0, m_MAC = 0, m_MAF = 0, m_method = 0, m_nsec = 0, m_mfile = 0, m_wf = 0,
        m_burden = 0, m_CR = 0, m_threads = 0, m_genes = 0, m_chunk = 0;

    // The non-sequenced data are read and used only in MLE mode under TDS.
    bool useNonseq() const { return design == Design::TDS && method == Method::Likelihood; }
    bool mleMode() const { return useNonseq(); }
    bool burden() const { return burdenType != BurdenType::None; }
    bool columnsByName() const { return primaryColumn || secondaryColumns || covariateColumns; }
    // VT, SKAT, customized and the omnibus tests: a vector of scores per gene.
    bool multiScore() const {
        return burdenType == BurdenType::VT || burdenType == BurdenType::SKAT ||
               burdenType == BurdenType::Customized || omnibus();
    }
    // SKAT-O, ACAT-V, ACAT-O: tests of SKAT's per-variant scores.
    bool omnibus() const {
        return burdenType == BurdenType::SKATO || burdenType == BurdenType::ACATV ||
               burdenType == BurdenType::ACATO;
    }
    // One score per variant, selected and coded as for SKAT.
    bool perVariantScores() const { return burdenType == BurdenType::SKAT || omnibus(); }
    // Dominant wins when both options are given.
    GeneticModel model() const {
        return dominant ? GeneticModel::Dominant
                        : (recessive ? GeneticModel::Recessive : GeneticModel::Additive);
    }
};
