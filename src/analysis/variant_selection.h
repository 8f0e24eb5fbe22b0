// The variants a gene analyses: the selection rules applied to its mapping
// rows (frequency bound, call rate, variation), for the test and for the
// summary statistics, and where the gene lies.
#pragma once

#include <optional>
#include <vector>

#include "study/settings.h"
#include "study/study.h"

class VariantIndex;

// A genotype line chosen for a gene: its frequency (the gene's `maf`) and,
// with external VT thresholds, the flag of the mapping row that chose it.
struct SelectedVariant {
    int line = 0;
    double genek = 0;
    bool thresh_flag = false;
};
// Applies the variant selection rule to the mapping rows [rowBegin, rowEnd)
// of one gene; the result is in genotype-file order, each line once (a later
// row naming the same line overrides its frequency and flag).
std::vector<SelectedVariant> selectGeneVariants(const Settings& settings, const Study& study,
                                                const VariantIndex& index, int rowBegin,
                                                int rowEnd);
// The variants of the summary statistics (-meta): the selection rule
// without the frequency bound -MAF (call rate, at least one minor allele,
// more than one genotype value; a mapping-file frequency above 0), in
// genotype-file order; genek is the mapping file's frequency, or the observed
// one with a two-column mapping file or regions.
std::vector<SelectedVariant> selectSummaryVariants(const Study& study, const VariantIndex& index, int rowBegin,
                                                   int rowEnd);
// Where gene `gene` (its index in gene order) lies: its region with a
// regions file; else, for VCF/BCF genotypes, from the first to the last
// position of its selected variants when they share one chromosome; none
// otherwise (text genotypes have no positions).
std::optional<GenomicRegion> geneRegion(const Study& study, int gene,
                                        const std::vector<SelectedVariant>& selected);
