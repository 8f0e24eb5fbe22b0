/*
 * Builds the key that matches studies' variants: the chromosome without a leading "chr", the
 * position, and both alleles sorted so that a swapped REF and ALT give one key.
 */
#include "stats/summary_block.h"

#include <algorithm>

std::string_view withoutChr(std::string_view chrom) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The size above 3 leaves a bare "chr" as it is instead of emptying it.
    if (chrom.size() > 3 && lower(chrom[0]) == 'c' && lower(chrom[1]) == 'h' && lower(chrom[2]) == 'r')
        chrom.remove_prefix(3);
    return chrom;
}

std::optional<std::string> variantSite(const SummaryVariant& v) {
    if (!v.chrom || !v.pos || !v.ref || !v.alt) return std::nullopt;
    const std::string_view chrom = withoutChr(*v.chrom);
    const std::string& a = std::min(*v.ref, *v.alt);
    const std::string& b = std::max(*v.ref, *v.alt);
    std::string site(chrom);
    site += ':';
    site += std::to_string(*v.pos);
    site += ':';
    site += a;
    site += ':';
    site += b;
    return site;
}
