// Genotypes the summary pass of a VCF/BCF file keeps in memory (without
// -dosage), so that genes read them without reading the file again: for each
// kept variant the genotype most subjects share and the subjects whose
// genotype differs, each with its genotype (a whole count of the counted
// allele, or missing). A rare variant costs a few entries; a variant with
// many such subjects, or one met when the memory set aside is used up, is
// not kept and is read from the file.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

struct KeptGenotypes {
    static constexpr std::uint8_t kMissing = 0xFF;

    struct Variant {
        std::uint64_t first = 0;  // its first entry
        std::uint32_t count = 0;  // its entries
        std::uint8_t common = 0;  // the genotype of every other subject
        bool kept = false;
    };
    std::vector<Variant> variants;        // per variant of the summary; empty when none is kept
    std::vector<std::uint32_t> subjects;  // per entry: the subject (phenotype-file order)
    std::vector<std::uint8_t> values;     // per entry: its genotype, kMissing when missing

    // The memory the entries take.
    std::size_t bytes() const { return subjects.size() * sizeof(std::uint32_t) + values.size(); }

    // The genotypes of variant `v` for all subjects, NaN where missing;
    // false, with nothing written, when the variant is not kept.
    bool read(int v, std::span<double> genotypes) const {
        const auto at = static_cast<std::size_t>(v);
        if (at >= variants.size() || !variants[at].kept) return false;
        const Variant& var = variants[at];
        const auto value = [](std::uint8_t g) {
            return g == kMissing ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(g);
        };
        const double common = value(var.common);
        for (double& g : genotypes) g = common;
        for (std::uint64_t k = var.first; k < var.first + var.count; ++k)
            genotypes[subjects[static_cast<std::size_t>(k)]] = value(values[static_cast<std::size_t>(k)]);
        return true;
    }
};
