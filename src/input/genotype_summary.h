// The summary pass over the genotype file: shape checks, validation of every
// genotype field and per-variant summaries (called genotypes, minor-allele
// count and frequency, constancy, ID, byte offset of the line). The genotype
// matrix itself is never held; a gene reads its own lines by their offsets.
#pragma once

#include "study/settings.h"
#include "study/study.h"

// Prints the stage heading, reads `settings.scoreFile()` once and prints
// "successful". Every line must have n1 + 1 fields: the variant ID and one
// genotype per sequenced subject, each a number in [0, 2] or a missing code
// ("NA..." or -999). Throws FatalError with the program's message on a bad
// file. With -id, notes on the console that the columns follow the subjects
// by position (the file carries no IDs).
GenoSummary readGenotypeSummary(const Settings& settings, const PhenoSeq& pheno);
