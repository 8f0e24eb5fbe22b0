// Meta-analysis of score statistics: the per-variant scores U and their
// covariance V of independent studies, each valid under its own sampling
// design, add up to the scores of the combined data (the score of a sum of
// independent log-likelihoods is the sum of their scores, and so is its
// information). The gene-level tests then run on the summed scores exactly
// as on one study's.
//
// Matching: two studies' variants are one variant when both files give its
// site (chromosome, position and alleles; variantSite) and the sites agree,
// whatever their IDs; where one of them gives no site, when their IDs agree.
//
// Orientation: each variant is turned to the counted allele of the first
// study that has it. A study whose allele columns name the same two alleles
// but count the other one has the signs of its scores (and of the covariance
// entries of that variant with the others) flipped, its frequency f turned
// into 1 - f and its carriers taken from the other allele's; other allele
// mismatches leave the variant out with a warning. Studies without allele
// columns are taken to count the same allele.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "numeric/containers.h"
#include "stats/gene_tests.h"
#include "stats/summary_block.h"
#include "stats/variant_weights.h"

// One study's block of a gene, with what the study says of itself.
struct MetaStudyBlock {
    const SummaryBlock* block = nullptr;
    int subjects = 0;                // analysed for the trait
    bool observedFrequency = true;   // frequencies observed, not from a mapping file
    // Factor on the study's covariance before summing (another estimate of
    // the error variance of a least-squares study); 1 otherwise.
    double varianceScale = 1.0;
    int study = 0;  // the study's number, for the notes
};

// A note on a variant of a study, for the warnings.
struct MetaVariantNote {
    std::string id;       // the variant's ID in the study
    std::string otherId;  // renamed: its ID in the first study with it
    int study = 0;
};

struct MetaGene {
    // Variants with a positive pooled score variance, in order of first
    // appearance; frequency: the pooled one (mean weighted by the subjects
    // with a call), below or at 0.5; carriers (of the allele counted after
    // the orientation and the turn), other carriers (absent unless every
    // study gives them) and called: summed.
    std::vector<SummaryVariant> variants;
    DVector U;
    DMatrix V;
    int subjects = 0;                 // summed over the studies with the gene
    bool observedFrequency = true;    // every study's frequencies observed
    bool flagged = true;              // every variant carries a VT flag
    std::vector<std::string> warnings;  // one per variant left out for its alleles
    // Variants matched by their site under another ID than the first study's.
    std::vector<MetaVariantNote> renamed;
    // IDs that name a variant of another site than in an earlier study (the
    // two are different variants).
    std::vector<MetaVariantNote> sharedIds;
    // Variants whose carriers are needed of the allele a study does not
    // count, where its file (format 1) does not give them: the carriers of
    // its counted allele stand in.
    std::vector<MetaVariantNote> carrierGaps;
};

MetaGene combineStudies(const std::vector<MetaStudyBlock>& studies);

// How a test is formed from the pooled scores: one weighted burden of the
// variants (T1, T5, MB: its weight rule), the VT thresholds, or a test of
// the per-variant scores.
struct MetaBurden {
    WeightRule rule;
};
struct MetaThresholds {};
struct MetaVariantTest {
    GeneTestFunction test;
};
using MetaTest = std::variant<MetaBurden, MetaThresholds, MetaVariantTest>;

// The options of the tests: largest frequency of a variant used, and the
// least carrier count (-MAC): of a variant of the per-variant tests, of a
// VT column and of a T1, T5 or MB burden (pooled carriers summed over the
// variants), and the least cumulative minor-allele count of a VT threshold.
struct MetaTestOptions {
    double mafBound = 0.05;
    int macLowerBound = 1;
};

struct MetaTestResult {
    // T1, T5, MB: the burden's score and variance (absent when no variant
    // enters the burden, or its variance is not positive).
    std::optional<double> U, V;
    GeneTestResult test;
    int variantsUsed = 0;
    double minorAlleles = 0;  // pooled minor-allele count 2 N f over the variants used
    bool tested = false;  // false: no variant for this test (no threshold, no weight)
};

MetaTestResult metaGeneTest(MetaTest test, const MetaGene& gene, const MetaTestOptions& options);
