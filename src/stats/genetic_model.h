// How a subject's genotypes at a variant are coded into a score.
#pragma once

// A genotype is missing when it is not a number (the readers' code for a
// missing value) or below -0.1.
inline bool isMissingGenotype(double x) { return !(x >= -0.1); }

enum class GeneticModel {
    Additive,   // minor-allele count 0, 1, 2
    Dominant,   // 1 when the subject carries a minor allele
    Recessive,  // 1 when the subject carries two minor alleles
};
