// The summary statistics of one gene in one study, for one trait and method:
// per variant of the gene its description (ID, position and alleles when the
// genotypes name them, the counted allele, the VT threshold flag), the
// counted allele's frequency, the carriers of either allele, the calls, and
// the per-variant additive scores U with their covariance V. Written by a run
// with -meta and read back by the meta-analysis, which sums U and V over
// studies: score statistics of independent studies add up to those of the
// combined data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numeric/containers.h"

// Which allele of the variant a study counts.
enum class CountedAllele { Ref, Alt };

struct SummaryVariant {
    std::string id;
    std::optional<std::string> chrom;
    std::optional<std::int64_t> pos;
    std::optional<std::string> ref, alt;
    std::optional<CountedAllele> counted;
    std::optional<int> vtFlag;  // 0/1 from a four-column mapping file
    double frequency = 0;       // of the counted allele, as the study's tests use it
    int carriers = 0;           // subjects analysed with at least one counted allele
    // Subjects analysed with at least one copy of the other allele (a call
    // of at most one counted allele); absent in a file of format 1.
    std::optional<int> otherCarriers;
    int called = 0;             // sequenced subjects with a call
};

struct SummaryBlock {
    std::string gene;
    std::vector<SummaryVariant> variants;
    DVector U;  // one score per variant, 0-based
    DMatrix V;  // their covariance, symmetric, 0-based
};

// A chromosome's name without a leading "chr" (in any case): "chr1", "Chr1"
// and "1" name one chromosome.
std::string_view withoutChr(std::string_view chrom);

// The variant's site, by which the meta-analysis matches the studies'
// variants: its chromosome without a leading "chr" (in any case), its
// position and its two alleles in sorted order ("1:12345:A:G" for chr1,
// 12345, REF G, ALT A); absent unless the file gives all four.
std::optional<std::string> variantSite(const SummaryVariant& v);
