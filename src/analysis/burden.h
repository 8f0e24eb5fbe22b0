// Burden scores of the T1, T5 and MB tests: one score per sequenced subject
// from the gene's variant matrix, under the additive, dominant or recessive
// model, with missing genotypes replaced by their expected values.
#pragma once

#include <span>

#include "numeric/containers.h"
#include "study/settings.h"
#include "study/study.h"

struct BurdenInput {
    TestId burdenType = TestId::T1;  // T1, T5 or MB
    GeneticModel model = GeneticModel::Additive;  // MB takes the additive model
    // Observed: a two-column mapping file or regions (MB weights from the counts).
    FrequencySource frequencies = FrequencySource::Mapping;
    double MAF_UB = 0.05;
};

// A gene's variants: snp (per variant its n1 genotypes, NaN where missing), and per variant maf,
// snp_q (1 - frequency), snp_mac and snp_avc (minor alleles observed and
// genotypes called, for the MB weights of a two-column mapping file).
struct BurdenVariants {
    int n1 = 0;
    int N_SNP = 0;
    std::span<const double* const> snp;
    const DVector& maf;
    const DVector& snp_q;
    const DVector& snp_mac;
    const DVector& snp_avc;
};

// Writes x_all (score), mac_all (rare minor alleles carried) and wt (additive
// weights). Returns false when the additive weights sum to zero (the gene is
// not tested). A recessive score that meets a non-integer count of rare
// alleles throws NumericalExit (from recessiveScore).
// mac_all is complete before the score is formed, so a caller that catches
// the recessive failure can still count the carriers.
bool burdenScores(const BurdenInput& in, const BurdenVariants& variants, DVector& x_all,
                  IVector& mac_all, DVector& wt);

// Number of the gene's variants that enter the T1, T5 or MB burden (the
// variants whose alleles mac_all counts).
int burdenVariantCount(TestId type, int N_SNP, const DVector& maf);

// Allele count of one genotype in the analysis without a burden: the integer
// part of a genotype of at least 1, else 0 (so the recessive carrier rule,
// two or more alleles, counts homozygous carriers).
inline int singleVariantAlleleCount(double genotype) { return genotype >= 1.0 ? static_cast<int>(genotype) : 0; }

// Carrier count of checkScore: mac >= 2 under the recessive rule, else mac > 0.
int carrierCount(bool recessive, int n, const IVector& mac);
