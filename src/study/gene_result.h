// What the analysis of one gene (or, without a gene-level test, one variant)
// found, as numbers, statuses and warnings: no text. The writers format it
// with the run's layout (study/run_layout.h, output/gene_output.h) into the
// results, log, detail, table and summary rows and the console notices.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stats/checks.h"
#include "stats/gene_tests.h"
#include "stats/score_set.h"
#include "stats/summary_block.h"
#include "study/study.h"

// Failures reported per gene: a singular matrix, or a non-integer count of
// rare alleles met by the recessive score. The gene's groups get NA and the
// run goes on.
enum class GeneTrouble { SingularMatrix, NonIntegerGenotype };

// A variant's alleles as its VCF/BCF record names them, and the one its
// genotypes count: REF or the ALT allele; absent where a record with several
// ALT alleles counts the other alleles (no single allele).
struct TableAlleles {
    std::string ref, alt;
    std::optional<std::string> counted;
};

enum class GroupState {
    Tested,        // the test ran (its p-value may still be undefined)
    ChecksFailed,  // the score failed the carrier, variation or collinearity checks
    Trouble,       // a per-gene numerical failure (GeneTrouble)
};

// One test group of a results row. The groups of one trait share their
// state, checks, trouble and logged carrier count.
struct GroupResult {
    GroupState state = GroupState::Tested;
    ScoreChecks checks;                  // ChecksFailed: the checks that failed
    std::optional<GeneTrouble> trouble;  // Trouble: which
    // The subjects the test analyses, the minor alleles and the carriers
    // (as -MAC counts them) among them: the n, mac and carriers of the
    // results table.
    int subjects = 0;
    int minorAlleles = 0;
    int carriers = 0;
    // The carrier count of the trait's log field (the single-score tests):
    // the checks' count, which for an untested trait may differ from the
    // table's.
    int carriersLogged = 0;
    // A variant row with -table: the counted allele's frequency among the subjects.
    std::optional<double> frequency;

    // Single-score tests: U and V, the p-value (absent: V not positive,
    // the statistic undefined), the effect estimate (absent with
    // -estimates none) and the likelihood fit's EM outcome.
    double U = 0, V = 0;
    std::optional<double> pvalue;
    std::optional<EffectEstimate> effect;
    std::optional<EmOutcome> em;

    // Multi-score tests: the test of the score set, and the score set
    // itself, whose scores, covariance and counts the detail lines show.
    std::optional<GeneTestResult> test;
    std::shared_ptr<const ScoreSet> scores;
};

// Which mask and frequency bin a row belongs to (a row of a mask analysis);
// no row carries one yet.
struct RowLabel {
    std::string mask;
    std::optional<double> maxFrequency;
};

// One results row: one group per group of the run's layout, left to right.
struct ResultRow {
    std::optional<RowLabel> label;  // absent: the gene's one row
    std::vector<GroupResult> groups;
};

// What a detail line of a multi-score test says of its column besides its
// counts and scores: the VT threshold (a frequency), or the variant's ID and
// frequency (SKAT and the omnibus tests); nothing for a weight column.
struct ColumnLabel {
    std::string variant;
    double frequency = 0;
};

// A console notice, in the order the gene's computation met it.
enum class NoticeKind {
    EmNotConverged,        // an EM fit did not converge
    NoPositiveEigenvalue,  // the SKAT covariance had no positive eigenvalue
    InaccuratePvalue,      // the asymptotic p-value of the run's test may not be accurate
    Trouble,               // the gene's statistics could not be computed
};
struct Notice {
    NoticeKind kind = NoticeKind::EmNotConverged;
    GeneTrouble trouble = GeneTrouble::SingularMatrix;  // NoticeKind::Trouble
};

// One block of the summary file: the group of the layout's summaryGroups
// and the block's variants, scores and covariance.
struct SummaryScores {
    std::size_t group = 0;
    SummaryBlock block;
};

struct GeneResult {
    std::string id;                        // gene ID, or variant ID without a gene-level test
    std::optional<GenomicRegion> region;  // for the table
    int variantsUsed = 0;                  // the table's n_variants
    std::optional<TableAlleles> alleles;   // a variant row of VCF/BCF genotypes
    // False: the gene had nothing to test and leaves no row anywhere (its
    // summary blocks and notices still count).
    bool written = false;
    std::vector<ResultRow> rows;           // one row without masks
    std::vector<ColumnLabel> columns;      // multi-score tests: one per column of the score sets
    std::vector<Notice> notices;
    std::vector<SummaryScores> summary;    // -meta
};
