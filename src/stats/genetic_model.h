// How a subject's genotypes at a variant are coded into a score.
#pragma once

enum class GeneticModel {
    Additive,   // minor-allele count 0, 1, 2
    Dominant,   // 1 when the subject carries a minor allele
    Recessive,  // 1 when the subject carries two minor alleles
};
