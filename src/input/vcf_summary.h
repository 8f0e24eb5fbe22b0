// The summary pass over a VCF or BCF genotype file (-vcf): the samples
// matched to the sequenced subjects by ID, every ALT allele of every record
// a variant of its own, with the same per-variant summaries as a text
// genotype file (called genotypes, minor-allele count and frequency,
// constancy, ID) plus its chromosome, position, ALT allele and the position
// of its record in the file.
//
// A variant's genotype is the subject's count of its ALT allele (GT, or DS
// with -dosage). When the ALT allele's frequency among the sequenced
// subjects (copies over called alleles) is above 0.5, the count of the other
// alleles (the call's ploidy minus it: 2 minus it for a diploid call, 1 minus
// it for a haploid one) is used instead, so that the minor allele is
// counted; exactly 0.5 keeps the ALT allele. The counted allele's frequency
// is its count over the called alleles (one per haploid call).
//
// An ALT allele that is no variant ("*", a symbolic allele or breakend, REF
// again) is left out, counted on the console. A variant that repeats the
// CHROM, POS, REF and ALT of an earlier one is left out with a warning. A
// record ID that several variants share is replaced by each variant's
// CHROM:POS:REF:ALT, and kept in GenoSummary::sharedIDs with them.
#pragma once

#include "input/vcf_file.h"
#include "study/settings.h"
#include "study/study.h"

// Prints the stage heading, reads `settings.vcfFile` once and prints
// "successful". `pheno.subjectIDs` names the sequenced subjects (-id).
// Throws FatalError with the program's message on a bad file (a GT allele
// beyond the record's ALT alleles, a DS value outside [0, ploidy] among
// them), on subjects missing from the file and when the file holds no
// variant. Prints the count of samples without a subject.
GenoSummary readVcfSummary(const Settings& settings, const PhenoSeq& pheno);
