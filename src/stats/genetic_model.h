// How a subject's genotypes at a variant are coded into a score.
#pragma once

// A missing genotype is NaN (std::isnan), and nothing else is: the readers
// map the files' missing codes to NaN and refuse any other value outside
// [0, 2] (a dosage outside [0, ploidy]).

enum class GeneticModel {
    Additive,   // minor-allele count 0, 1, 2
    Dominant,   // 1 when the subject carries a minor allele
    Recessive,  // 1 when the subject carries two minor alleles
};
