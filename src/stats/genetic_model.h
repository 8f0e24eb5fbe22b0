// How a subject's genotypes at a variant are coded into a score.
#pragma once

enum class GeneticModel {
    Additive,   // minor-allele count 0, 1, 2
    Dominant,   // 1 when the subject carries a minor allele
    Recessive,  // 1 when the subject carries two minor alleles
};

// The integer model code the multi-column score routines still take:
// 1 additive, 2 dominant, 3 recessive.
inline int modelCode(GeneticModel model) {
    switch (model) {
    case GeneticModel::Dominant: return 2;
    case GeneticModel::Recessive: return 3;
    case GeneticModel::Additive: break;
    }
    return 1;
}
