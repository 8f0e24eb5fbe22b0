#include "input/vcf_summary.h"

#include <cmath>

#include "base/console.h"
#include "base/errors.h"

void alleleGenotypes(VcfFile& file, int alt, bool dosage, std::span<const int> columns, bool otherAllele,
                     std::span<double> genotypes, std::vector<int>& ploidy) {
    ploidy.resize(columns.size());
    file.alleleCounts(alt, dosage, columns, genotypes, ploidy);
    if (!otherAllele) return;
    for (std::size_t i = 0; i < genotypes.size(); ++i) genotypes[i] = ploidy[i] - genotypes[i];
}

GenoSummary readVcfSummary(const Settings& settings, const PhenoSeq& pheno) {
    printMessage("\nGENOTYPE FILE ..........");
    const std::string& path = *settings.vcfFile;
    VcfFile file(path);
    // htslib could parse only these samples (bcf_hdr_set_samples), but its
    // parser (1.16) then overruns a buffer on some malformed records; every
    // sample is parsed.
    const std::vector<int> columns =
        matchSubjectsToSamples(pheno.subjectIDs, file.samples(), settings.seqPheno, path);
    const std::size_t n1 = columns.size();

    GenoSummary gs;
    std::vector<double> genotypes(n1);
    std::vector<int> ploidy(n1);
    for (;;) {
        const std::int64_t position = file.tell();
        if (!file.next()) break;
        for (int alt = 1; alt <= file.altCount(); ++alt) {
            file.alleleCounts(alt, settings.dosage, columns, genotypes, ploidy);
            double copies = 0.0;
            double alleles = 0.0;
            for (std::size_t i = 0; i < n1; ++i) {
                if (std::isnan(genotypes[i])) continue;
                copies += genotypes[i];
                alleles += ploidy[i];
            }
            const bool other = 2.0 * copies > alleles;
            if (other)
                for (std::size_t i = 0; i < n1; ++i) genotypes[i] = ploidy[i] - genotypes[i];

            // The summaries of a text genotype line with these genotypes.
            double called = 0.0;
            double mac = 0.0;
            double lo = 0.0;
            double hi = 0.0;
            for (double g : genotypes) {
                if (std::isnan(g)) continue;
                if (called == 0.0) {
                    lo = g;
                    hi = g;
                } else {
                    if (g < lo) lo = g;
                    if (g > hi) hi = g;
                }
                called += 1.0;
                mac += g;
            }
            gs.lineOffset.push_back(position);
            gs.geno_snpID.push_back(file.variantID(alt));
            gs.geno_AVC.push_back(called);
            gs.geno_MAC.push_back(mac);
            gs.geno_maf.push_back(called > 0.0 ? mac / (2.0 * called) : 0.0);
            gs.geno_singular.push_back(called == 0.0 || lo == hi ? 1 : 0);
            gs.chrom.push_back(file.chrom());
            gs.pos.push_back(file.pos());
            gs.altAllele.push_back(alt);
            gs.ref.push_back(file.allele(0));
            gs.alt.push_back(file.allele(alt));
            gs.alleleCount.push_back(file.altCount() + 1);
            gs.otherAllele.push_back(other ? 1 : 0);
            if (other) ++gs.countedOnOther;
        }
    }
    if (!file.endMarkerPresent())
        throw FatalError(
            formatText("fail\nError: '%s' is cut short: its bgzip end-of-file block is missing.", path.c_str()));
    gs.N_SNP_ALL = static_cast<int>(gs.geno_AVC.size());
    if (gs.N_SNP_ALL == 0)
        throw FatalError(formatText("fail\nError: '%s' holds no variant (no record with an ALT allele).", path.c_str()));
    printMessage("successful");
    return gs;
}
