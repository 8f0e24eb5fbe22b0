// The study record: everything the readers produce, held once for the run.
// After the readers (and the covariate preprocessing and log transformation
// that follow the data summary) nothing writes to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "numeric/containers.h"
#include "study/kept_genotypes.h"

struct PhenoSeq {
    int n1 = 0;                           // sequenced subjects
    int p = 0;                            // covariates including the intercept
    std::vector<std::string> traitHeader; // N_SEC + 1 names; [0] primary (empty under random)
    std::vector<std::string> covariateNames; // p - 1 header names of the covariate columns
    std::vector<std::string> subjectIDs;  // -id: n1 IDs in file order; empty without -id
    DVector seq_prim;                     // n1 primary trait values (not under random)
    DMatrix sec;                          // n1 x N_SEC, NaN where missing
    DMatrix covariates;                   // n1 x p, column 0 = 1.0, NaN where missing
    double CRC_LB = 0;                    // n1 * the call-rate lower bound (-CR)
};

struct CovSelection {
    IVector pv;  // 0..N_SEC: covariates (intercept included) of each trait
    // (N_SEC + 1) x (p - 1): uses[trait][k] is 1 when the trait takes
    // covariate column k (the design's column k + 1).
    std::vector<std::vector<char>> uses;
};

struct NonSeq {
    int N0 = 0;                 // non-sequenced subjects
    DVector nonseq_prim;        // N0 values (rounded)
    DVector nonseq_prim_unique; // n0 distinct values, ascending
    int n0 = 0;
    IVector c0;                 // n0 counts
};

// A stretch of a chromosome, 1-based and inclusive.
struct GenomicRegion {
    std::string chrom;
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// An ID that a VCF/BCF file gives to several variants (the records of a
// split multi-allelic site): the variants, in file order, now named
// CHROM:POS:REF:ALT.
struct SharedVariantID {
    std::string id;
    std::vector<int> variants;
};

struct GenoSummary {
    int N_SNP_ALL = 0;
    int ncolFirstLine = 0;
    std::vector<double> geno_AVC;          // called genotypes per variant line
    std::vector<double> geno_MAC;          // with a burden: sum of called values
    std::vector<double> geno_maf;          // MAC / (2 AVC) (VCF: MAC over the called alleles); 0 when AVC = 0
    std::vector<int> geno_singular;        // with a burden: 1 when constant (or no call)
    std::vector<std::string> geno_snpID;   // with a burden: variant IDs
    std::vector<std::int64_t> lineOffset;  // byte offset of each variant line in the file
    // VCF/BCF genotypes: each variant's chromosome and position; empty for text.
    std::vector<std::string> chrom;
    std::vector<std::int64_t> pos;
    // VCF/BCF genotypes: which ALT allele of its record (1-based) each variant
    // is, and 1 where it is counted on the other alleles (its ALT frequency
    // among the sequenced subjects is above 0.5); empty for text. lineOffset
    // then holds the position of each variant's record.
    std::vector<int> altAllele;
    // VCF/BCF genotypes: each variant's REF and ALT allele and the number of
    // alleles of its record (2 for a biallelic record); empty for text.
    std::vector<std::string> ref, alt;
    std::vector<int> alleleCount;
    std::vector<char> otherAllele;
    int countedOnOther = 0;  // variants with otherAllele 1
    // VCF/BCF genotypes: the record IDs that name several variants.
    std::vector<SharedVariantID> sharedIDs;
    // VCF/BCF genotypes without -dosage: the rarer variants' genotypes, kept
    // by the summary pass for the genes (see kept_genotypes.h).
    KeptGenotypes kept;
};

// Where a gene's variant frequencies come from: the genotypes observed (a
// two-column mapping file, or regions) or the mapping file's own column.
enum class FrequencySource { Observed, Mapping };

struct Mapping {
    int map_NROW = 0;
    int ncol = 0;                          // 2, 3 or 4
    std::vector<std::string> map_geneID;   // sorted by gene ID (stable, byte-wise)
    std::vector<std::string> map_snpID;
    std::vector<double> map_maf;           // 3 or 4 columns
    std::vector<char> map_thresh;          // 4 columns: 1 where the row's frequency is a VT threshold
    std::vector<int> map_line;             // line of each row in the file (1-based)
    FrequencySource frequencies = FrequencySource::Mapping;  // Observed with exactly 2 columns
    bool vtFlags = false;                  // 4 columns: the VT thresholds are the mapping file's
    int N_GENE = 0;
    // -regions: the variant each row names by its index in the genotype
    // summary (-1 for a gene whose regions hold none); empty with a mapping
    // file, whose rows name their variants by ID.
    std::vector<int> map_variant;
    // -regions: each gene's region, in gene order; a gene given on several
    // lines takes their span when they lie on one chromosome, none otherwise.
    std::vector<std::optional<GenomicRegion>> geneRegion;
};

struct Study {
    PhenoSeq pheno;
    CovSelection cov;
    NonSeq nonseq;
    GenoSummary geno;
    Mapping map;
    // The units analysed (genes in sorted order with a burden, else variant
    // lines): 1 per unit analysed; empty when every unit is.
    std::vector<char> analyse;
    bool analyses(int unit) const { return analyse.empty() || analyse[static_cast<std::size_t>(unit)]; }
};
