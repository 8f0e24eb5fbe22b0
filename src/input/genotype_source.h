// The run's genotypes, whichever file holds them: the text genotype file
// (-gfile) or a VCF/BCF file (-vcf).
//
// The summary pass reads the file once and keeps, for every variant, where it
// lies in the file. A GenotypeSource then reads a variant's genotypes again
// by that position: a gene reads just its own variants, and the pass over
// every variant without a burden reads on from one variant to the next. A
// VCF/BCF file's rarer variants (without -dosage) are read from the
// genotypes the summary pass kept (GenoSummary::kept), without the file.
#pragma once

#include <memory>
#include <span>

#include "study/settings.h"
#include "study/study.h"

class GenotypeSource {
public:
    virtual ~GenotypeSource() = default;
    // The genotypes of variant `variant` (its index in the summary) for the
    // n1 sequenced subjects, in phenotype-file order, NaN where missing.
    // Throws FatalError when the file cannot be read again.
    virtual void read(int variant, std::span<double> genotypes) = 0;
};

// The summary pass over the text genotype file, or over the VCF/BCF file
// with -vcf (see genotype_summary.h and vcf_summary.h).
GenoSummary readGenotypes(const Settings& settings, const PhenoSeq& pheno);

// The genotypes of the summary's variants; the file is opened at the first
// read. Used from one thread.
std::unique_ptr<GenotypeSource> openGenotypeSource(const Settings& settings, const PhenoSeq& pheno,
                                                   const GenoSummary& geno);
