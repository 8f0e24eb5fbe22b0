// The per-gene arrays of one gene's selected variants (columns in genotype
// file order), as the gene loop extracts them for the runners.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "numeric/containers.h"
#include "numeric/matrix.h"
#include "study/study.h"

struct GeneData {
    std::string geneID;
    // Where the gene lies: its region (-regions) or the span of its variants
    // in a VCF/BCF file; absent for text genotypes.
    std::optional<GenomicRegion> region;
    int N_SNP = 0;
    std::vector<std::string> snpID;
    // The gene's genotype lines, read once and shared with its summary
    // statistics (n1 x lines, column-major), and per selected variant its
    // column there: n1 genotypes, NaN where missing.
    std::shared_ptr<const ColumnMatrix> lines;
    std::vector<const double*> snp;
    DVector maf;      // frequency used for thresholds and weights
    DVector snp_q;    // 1 - observed frequency
    DVector snp_mac;  // observed minor-allele count
    DVector snp_avc;  // called genotypes
    // VT with external thresholds: the flagged variants' frequencies.
    DVector thresh;
    int n_thresh = 0;
    // Customized test: n_weight x N_SNP weights.
    DMatrix customized_wt;
    int n_weight = 0;
};
